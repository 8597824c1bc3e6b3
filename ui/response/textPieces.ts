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
 * `length` counts bytes (of the indented text, for one without its indentation).
 */
export interface Utf8Pieces {
  bytes: Uint8Array[];
  length: number;
  /**
   * Where its lines start, noted as it was written: the starts of lines
   * 2^LINE_MARK_BITS, twice that, … (see JsonFormatStream), and the line
   * count. With `indentedLength`, the lines were written without their
   * indentation (JsonFormatStream's stripIndent) and the marks are its.
   */
  lines?: { marks: Float64Array[]; count: number; indentedLength?: number };
}

/** Bytes put back at a time. */
const REINDENT_PIECE = 1 << 20;

/**
 * Formatted JSON written without its indentation (see JsonFormatStream's
 * stripIndent), with it again, in pieces: a line is one level deeper after a
 * line that ends opening an object or a list, and one less deep when it
 * starts closing one.
 */
export function* withIndentation(pieces: readonly Uint8Array[], indent = 2): Generator<Uint8Array> {
  let out = new Uint8Array(REINDENT_PIECE);
  let w = 0;
  let depth = 0;
  let lineStart = true;
  let last = -1;
  for (const piece of pieces) {
    for (let i = 0; i < piece.length; i++) {
      const c = piece[i];
      if (lineStart) {
        if (c === 0x7d || c === 0x5d) depth = Math.max(0, depth - 1);
        const pad = depth * indent;
        if (w + pad + 1 > out.length) {
          yield out.subarray(0, w);
          out = new Uint8Array(Math.max(REINDENT_PIECE, pad + 1));
          w = 0;
        }
        out.fill(0x20, w, w + pad);
        w += pad;
        lineStart = false;
      } else if (w === out.length) {
        yield out;
        out = new Uint8Array(REINDENT_PIECE);
        w = 0;
      }
      out[w++] = c;
      if (c === 0x0a) {
        if (last === 0x7b || last === 0x5b) depth++;
        lineStart = true;
      }
      last = c;
    }
  }
  if (w > 0) yield out.subarray(0, w);
}

/** The UTF-8 pieces of the text as it reads, indentation and all. */
export function utf8PiecesOf(value: Utf8Pieces): Iterable<Uint8Array> {
  return value.lines?.indentedLength === undefined ? value.bytes : withIndentation(value.bytes);
}

/**
 * A huge raw body the page does not hold, nor the formatter worker: the
 * worker formats it and reads its path suggestions as its slices come, and a
 * call that needs the bytes later (a filter, Format again) reads them again
 * from the artifact store. Holding the decoded text, or the raw bytes in the
 * worker, cost as much memory again as the body's size each.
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
  for (const bytes of utf8PiecesOf(value)) text += decoder.decode(bytes, { stream: true });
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
