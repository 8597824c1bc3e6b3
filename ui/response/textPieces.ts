// A long text kept as the pieces it was decoded in. Joining a hundred
// megabytes, or reading a rope of them, copies it all in one go and holds the
// page's thread for the best part of a second; the worker and the editor take
// the pieces as they are.
import { firstNonBlank } from './bodyFormat';

export interface TextPieces {
  pieces: string[];
  length: number;
}

export function isTextPieces(value: unknown): value is TextPieces {
  return typeof value === 'object' && value !== null && Array.isArray((value as TextPieces).pieces);
}

/** The text itself (joined, for the few uses that need one string). */
export function piecesText(value: string | TextPieces): string {
  return typeof value === 'string' ? value : value.pieces.join('');
}

/** Pieces that are one text; an empty piece is left out. */
export function textPiecesOf(pieces: readonly string[]): TextPieces {
  const kept = pieces.filter((piece) => piece.length > 0);
  return { pieces: kept, length: kept.reduce((n, piece) => n + piece.length, 0) };
}

/** As firstNonBlank, over the pieces in turn. */
export function firstNonBlankOf(value: string | TextPieces): string {
  if (typeof value === 'string') return firstNonBlank(value);
  for (const piece of value.pieces) {
    const first = firstNonBlank(piece);
    if (first) return first;
  }
  return '';
}
