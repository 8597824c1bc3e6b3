// A long text kept as the pieces it was decoded in. Joining a hundred
// megabytes, or reading a rope of them, copies it all in one go and holds the
// page's thread for the best part of a second; the worker and the editor take
// the pieces as they are.
import { firstNonBlank } from './bodyFormat';

export interface TextPieces {
  pieces: string[];
  length: number;
}

/**
 * A formatted text too long for the code editor, kept as the UTF-8 bytes the
 * worker wrote it in: decoding it whole cost the page's thread a second per
 * hundred megabytes, and the light view decodes only the lines it draws.
 * `length` counts bytes.
 */
export interface Utf8Pieces {
  bytes: Uint8Array[];
  length: number;
  /**
   * Where its lines start, noted as it was written: the starts of lines
   * 2^LINE_MARK_BITS, twice that, … (see JsonFormatStream), and the line count.
   */
  lines?: { marks: Float64Array[]; count: number };
}

/**
 * A huge raw body the page does not hold: the formatter worker keeps its
 * bytes (it formats, suggests and filters from them), and they are read again
 * from the artifact store should the worker lose them. Holding the decoded
 * text here too cost the page as much memory again as the body's size.
 * Only made for valid UTF-8 bodies the worker formats as JSON.
 */
export interface StoredText {
  stored: true;
  /** In bytes. */
  length: number;
  /** Its first non-blank character. */
  first: string;
  /** The body's bytes read again, in pieces. */
  readBytes: () => Promise<ArrayBuffer[]>;
}

export function isStoredText(value: unknown): value is StoredText {
  return typeof value === 'object' && value !== null && (value as StoredText).stored === true;
}

/** Texts from this length on are shown read-only in the light view rather than the code editor. */
export const HUGE_TEXT_MIN_CHARS = 32 << 20;

/** A text as it is shown: one string, string pieces, or (huge) UTF-8 pieces. */
export type ShownText = string | TextPieces | Utf8Pieces;

export function isTextPieces(value: unknown): value is TextPieces {
  return typeof value === 'object' && value !== null && Array.isArray((value as TextPieces).pieces);
}

export function isUtf8Pieces(value: unknown): value is Utf8Pieces {
  return typeof value === 'object' && value !== null && Array.isArray((value as Utf8Pieces).bytes);
}

/** The text itself (joined, or decoded whole, for the few uses that need one string). */
export function piecesText(value: ShownText): string {
  if (typeof value === 'string') return value;
  if (isTextPieces(value)) return value.pieces.join('');
  const decoder = new TextDecoder();
  let text = '';
  for (const bytes of value.bytes) text += decoder.decode(bytes, { stream: true });
  return text + decoder.decode();
}

/** Pieces that are one text; an empty piece is left out. */
export function textPiecesOf(pieces: readonly string[]): TextPieces {
  const kept = pieces.filter((piece) => piece.length > 0);
  return { pieces: kept, length: kept.reduce((n, piece) => n + piece.length, 0) };
}

/** As firstNonBlank, over the pieces in turn. */
export function firstNonBlankOf(value: string | TextPieces | StoredText): string {
  if (typeof value === 'string') return firstNonBlank(value);
  if (isStoredText(value)) return value.first;
  for (const piece of value.pieces) {
    const first = firstNonBlank(piece);
    if (first) return first;
  }
  return '';
}
