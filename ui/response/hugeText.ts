// Lines and search over a text far too long to hold as one string per line.
// Fourteen million short strings (one per line of a pretty-printed hundred
// megabytes) keep the garbage collector busy for long pauses of its own; here
// a line is only a pair of offsets in typed arrays, and a line's text is cut
// from the pieces when it is drawn.
import { compileQuery } from '../editor/codeSearch';

/** Entries per block of the line-start table; blocks are never copied as the table grows. */
const BLOCK_BITS = 16;
const BLOCK_SIZE = 1 << BLOCK_BITS;
const BLOCK_MASK = BLOCK_SIZE - 1;

const LF = 0x0a;
const CR = 0x0d;

/** A growing list of numbers in fixed-size blocks. */
class NumberTable {
  private blocks: Float64Array[] = [];
  length = 0;

  push(value: number): void {
    const block = this.length >> BLOCK_BITS;
    if (block === this.blocks.length) this.blocks.push(new Float64Array(BLOCK_SIZE));
    this.blocks[block][this.length & BLOCK_MASK] = value;
    this.length++;
  }

  get(index: number): number {
    return this.blocks[index >> BLOCK_BITS][index & BLOCK_MASK];
  }

  /** The last index whose value is at most `value` (the values rise), or -1. */
  lastAtMost(value: number): number {
    let lo = 0;
    let hi = this.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.get(mid) <= value) lo = mid + 1;
      else hi = mid;
    }
    return lo - 1;
  }

  /** The first index whose value is at least `value`; `length` when there is none. */
  firstAtLeast(value: number): number {
    let lo = 0;
    let hi = this.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.get(mid) < value) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
}

/** Read access to a text held as pieces, by offsets into the whole. */
export class PieceText {
  readonly pieces: readonly string[];
  readonly length: number;
  private readonly starts: Float64Array;

  constructor(pieces: readonly string[]) {
    this.pieces = pieces;
    this.starts = new Float64Array(pieces.length + 1);
    let at = 0;
    pieces.forEach((piece, i) => {
      this.starts[i] = at;
      at += piece.length;
    });
    this.starts[pieces.length] = at;
    this.length = at;
  }

  /** Offset of the first character of piece `index` in the whole. */
  pieceStart(index: number): number {
    return this.starts[index];
  }

  /** The piece holding offset `at` (the last non-empty one at the end). */
  pieceAt(at: number): number {
    let lo = 0;
    let hi = this.pieces.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.starts[mid + 1] <= at) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  charCodeAt(at: number): number {
    if (at < 0 || at >= this.length) return NaN;
    const piece = this.pieceAt(at);
    return this.pieces[piece].charCodeAt(at - this.starts[piece]);
  }

  /** The characters from `from` up to `to`, across pieces. */
  slice(from: number, to: number): string {
    from = Math.max(0, from);
    to = Math.min(this.length, to);
    if (to <= from) return '';
    let piece = this.pieceAt(from);
    let out = '';
    while (piece < this.pieces.length && this.starts[piece] < to) {
      const start = this.starts[piece];
      out += this.pieces[piece].slice(Math.max(0, from - start), to - start);
      piece++;
    }
    return out;
  }
}

/** Lines between two kept line starts; the starts between are found again when asked for. */
const LINE_STEP_BITS = 6;
const LINE_STEP = 1 << LINE_STEP_BITS;

/**
 * Where the lines of a piece text start, built a bounded number of
 * characters at a time. Lines end at "\n", "\r\n" or a lone "\r", as in the
 * code editor; a "\r\n" split between two pieces is one line end. Only every
 * LINE_STEP-th line's start is kept (tens of millions of lines would cost
 * hundreds of megabytes otherwise); a line's start is found from the kept one
 * before it by a scan of at most that many lines.
 */
export class LineIndex {
  readonly text: PieceText;
  private readonly starts = new NumberTable();
  private lines = 1;
  /** Per piece: whether it holds a "\r" (0 no, 1 yes, undefined not looked at yet). */
  private readonly hasCR: Array<0 | 1 | undefined> = [];
  private piece = 0;
  private inPiece = 0;
  /** Characters looked at so far. */
  private scanned = 0;
  /** A "\r" ended the characters looked at: its line ends after the "\n" that may follow. */
  private pendingCR = false;
  /** Offset in the current piece of its next "\r": -1 for none, -2 before it is looked up. */
  private nextCR = -2;

  constructor(text: PieceText) {
    this.text = text;
    this.starts.push(0);
  }

  get done(): boolean {
    return this.scanned >= this.text.length && !this.pendingCR;
  }

  /** Characters of the text whose lines are known. */
  get indexedChars(): number {
    return this.done ? this.text.length : this.pendingCR ? this.scanned - 1 : this.scanned;
  }

  /** Lines known so far; once done, the text's line count (a final line end starts one empty line). */
  get lineCount(): number {
    return this.lines;
  }

  private addLine(start: number): void {
    if ((this.lines & (LINE_STEP - 1)) === 0) this.starts.push(start);
    this.lines++;
  }

  /** Looks at up to `budget` more characters; returns whether the whole text is indexed. */
  advance(budget: number): boolean {
    const { pieces } = this.text;
    while (budget > 0 && this.piece < pieces.length) {
      const piece = pieces[this.piece];
      const base = this.text.pieceStart(this.piece);
      let at = this.inPiece;
      if (this.pendingCR && at < piece.length) {
        // The line after a "\r" starts past a "\n" that follows it, even one in the next piece.
        this.addLine(base + at + (piece.charCodeAt(at) === LF ? 1 : 0));
        if (piece.charCodeAt(at) === LF) at++;
        this.pendingCR = false;
      }
      const end = Math.min(piece.length, at + budget);
      budget -= end - at;
      // Where the piece's next "\r" is, looked up once per piece rather than once per step.
      if (this.nextCR !== -1 && this.nextCR < at) this.nextCR = piece.indexOf('\r', at);
      if (this.nextCR === -1 || this.nextCR >= end) {
        for (let nl = piece.indexOf('\n', at); nl !== -1 && nl < end; nl = piece.indexOf('\n', nl + 1)) {
          this.addLine(base + nl + 1);
        }
        at = end;
      } else {
        for (; at < end; at++) {
          const code = piece.charCodeAt(at);
          if (code === LF) this.addLine(base + at + 1);
          else if (code === CR) {
            if (at + 1 < piece.length) {
              const crlf = piece.charCodeAt(at + 1) === LF;
              this.addLine(base + at + (crlf ? 2 : 1));
              if (crlf) at++;
            } else {
              this.pendingCR = true;
            }
          }
        }
        at = Math.min(at, piece.length);
      }
      this.scanned = base + at;
      this.inPiece = at;
      if (at >= piece.length) {
        this.piece++;
        this.inPiece = 0;
        this.nextCR = -2;
      }
    }
    if (this.piece >= pieces.length && this.pendingCR) {
      // The text ends with "\r": one more, empty, line.
      this.addLine(this.text.length);
      this.pendingCR = false;
    }
    return this.done;
  }

  /** Offset where line `line` (from 0) starts. */
  lineStart(line: number): number {
    let at = this.starts.get(line >> LINE_STEP_BITS);
    for (let i = line & ~(LINE_STEP - 1); i < line; i++) at = this.nextLineStart(at);
    return at;
  }

  /** Offset just past line `line`'s text, before its line end. */
  lineEnd(line: number): number {
    return this.textEnd(this.lineStart(line), line);
  }

  /** The line (from 0) holding offset `at`. */
  lineAt(at: number): number {
    const step = Math.max(0, this.starts.lastAtMost(at));
    let line = step << LINE_STEP_BITS;
    let start = this.starts.get(step);
    while (line + 1 < this.lines) {
      const next = this.nextLineStart(start);
      if (next > at) break;
      start = next;
      line++;
    }
    return line;
  }

  /** Where the text of the line starting at `start` ends (the last known line ends where indexing stands). */
  private textEnd(start: number, line: number): number {
    if (line + 1 >= this.lines) return this.done ? this.text.length : this.indexedChars;
    const next = this.nextLineStart(start);
    const last = this.text.charCodeAt(next - 1);
    if (last === LF && next - 2 >= start && this.text.charCodeAt(next - 2) === CR) return next - 2;
    return next - 1;
  }

  /** The start of the line after the one holding `from`; only asked of lines known to end. */
  private nextLineStart(from: number): number {
    const { pieces } = this.text;
    let piece = this.text.pieceAt(from);
    let at = from - this.text.pieceStart(piece);
    for (; piece < pieces.length; piece++, at = 0) {
      const text = pieces[piece];
      const base = this.text.pieceStart(piece);
      if (this.pieceHasCR(piece)) {
        for (; at < text.length; at++) {
          const code = text.charCodeAt(at);
          if (code === LF) return base + at + 1;
          if (code === CR) return base + at + 1 + (this.text.charCodeAt(base + at + 1) === LF ? 1 : 0);
        }
      } else {
        const nl = text.indexOf('\n', at);
        if (nl !== -1) return base + nl + 1;
      }
    }
    return this.text.length;
  }

  private pieceHasCR(piece: number): boolean {
    let known = this.hasCR[piece];
    if (known === undefined) known = this.hasCR[piece] = this.text.pieces[piece].includes('\r') ? 1 : 0;
    return known === 1;
  }

  /** Line `line`'s text, at most `maxChars` of it. */
  lineText(line: number, maxChars = Infinity): string {
    const from = this.lineStart(line);
    return this.text.slice(from, Math.min(this.textEnd(from, line), from + maxChars));
  }
}

// ------------------------------------------------------------------ search

/** Matches as pairs of offsets, kept in typed arrays: a search for a common character can find millions. */
export class MatchList {
  private readonly from = new NumberTable();
  private readonly to = new NumberTable();

  get length(): number {
    return this.from.length;
  }

  push(from: number, to: number): void {
    this.from.push(from);
    this.to.push(to);
  }

  fromAt(index: number): number {
    return this.from.get(index);
  }

  toAt(index: number): number {
    return this.to.get(index);
  }

  /** The first match that ends after `offset`. */
  firstEndingAfter(offset: number): number {
    let lo = 0;
    let hi = this.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.to.get(mid) <= offset) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
}

/**
 * Characters before a piece boundary searched again with the next piece. A
 * pattern match across a boundary that begins further back than this may be
 * missed; a plain text match never is (it carries exactly what it needs).
 */
export const SEARCH_CARRY_MAX = 16 << 10;

/**
 * Every non-empty match of a plain or regular expression query, in order,
 * over the pieces without joining them. Each piece is searched together with
 * the end of the one before that no match took, so a match across a boundary
 * is found whole; for a pattern that end is at most SEARCH_CARRY_MAX long.
 * An empty query or an invalid pattern finds nothing.
 */
export function findInPieces(text: PieceText, query: string, regex = false): MatchList {
  const search = new PieceSearch(text, query, regex);
  while (!search.advance(Infinity));
  return search.matches;
}

/**
 * The search of findInPieces in steps, so that a long text is searched with
 * turns of the event loop between them. `matches` holds what was found so far,
 * in order; it only grows.
 */
export class PieceSearch {
  readonly matches = new MatchList();
  private readonly pattern: RegExp | null;
  private piece = 0;
  private carry = '';
  private carryStart = 0;
  private nextFrom = 0;

  constructor(
    private readonly text: PieceText,
    private readonly query: string,
    private readonly regex = false,
  ) {
    this.pattern = compileQuery({ text: query, regex });
  }

  /** Whether every piece has been searched. */
  get done(): boolean {
    return !this.pattern || this.piece >= this.text.pieces.length;
  }

  /** How far into the text the search has come. */
  get searchedChars(): number {
    return this.done ? this.text.length : this.carryStart + this.carry.length;
  }

  /** Searches whole pieces until about `budgetChars` characters are done; answers whether all are. */
  advance(budgetChars: number): boolean {
    const pattern = this.pattern;
    if (!pattern) return true;
    const pieces = this.text.pieces;
    let spent = 0;
    while (this.piece < pieces.length && spent < budgetChars) {
      const p = this.piece++;
      if (pieces[p].length === 0 && p < pieces.length - 1) continue;
      const chunk = this.carry + pieces[p];
      spent += chunk.length;
      const base = this.carryStart;
      const chunkEnd = base + chunk.length;
      const last = p === pieces.length - 1;
      let resume = chunkEnd;
      pattern.lastIndex = 0;
      let match: RegExpExecArray | null;
      while ((match = pattern.exec(chunk)) !== null) {
        const length = match[0].length;
        if (length === 0) {
          pattern.lastIndex = match.index + 1;
          continue;
        }
        const from = base + match.index;
        // A match that reaches the end of the chunk might go on in the next piece: search it again there.
        if (!last && match.index + length >= chunk.length) {
          resume = from;
          break;
        }
        if (from >= this.nextFrom) {
          this.matches.push(from, from + length);
          this.nextFrom = from + length;
        }
      }
      if (last) {
        this.carry = '';
        break;
      }
      // What the next piece is searched with: the unfinished tail of this chunk.
      let tailStart = this.regex ? chunkEnd - SEARCH_CARRY_MAX : chunkEnd - (this.query.length - 1);
      tailStart = Math.max(base, this.nextFrom, Math.min(tailStart, resume));
      this.carry = chunk.slice(tailStart - base);
      this.carryStart = tailStart;
    }
    return this.done;
  }
}

// ------------------------------------------------------------------ scrolling

/** Tallest scroll height given to the web view; WebKit stops laying out elements near 2^25 px. */
export const MAX_SCROLL_HEIGHT_PX = 1 << 24;

export interface WindowInput {
  lineCount: number;
  lineHeight: number;
  scrollTop: number;
  viewportHeight: number;
  /** Lines drawn beyond each edge of the viewport. */
  overscan: number;
  maxHeight?: number;
}

export interface VisibleWindow {
  /** First line drawn (from 0). */
  first: number;
  /** One past the last line drawn. */
  end: number;
  /** Where, in the scrolled content, the first drawn line is placed. */
  top: number;
  /** Height of the scrolled content. */
  scrollHeight: number;
}

function scrollGeometry(lineCount: number, lineHeight: number, viewportHeight: number, maxHeight: number) {
  const fullHeight = lineCount * lineHeight;
  const scrollHeight = Math.min(fullHeight, maxHeight);
  // Past the cap, the scroll range maps proportionally onto the full range.
  const scrollRange = Math.max(0, scrollHeight - viewportHeight);
  const fullRange = Math.max(0, fullHeight - viewportHeight);
  return { fullHeight, scrollHeight, scrollRange, fullRange };
}

/** The lines to draw for a scroll position, and where they go. */
export function visibleWindow({
  lineCount,
  lineHeight,
  scrollTop,
  viewportHeight,
  overscan,
  maxHeight = MAX_SCROLL_HEIGHT_PX,
}: WindowInput): VisibleWindow {
  const { scrollHeight, scrollRange, fullRange } = scrollGeometry(lineCount, lineHeight, viewportHeight, maxHeight);
  const clamped = Math.min(Math.max(0, scrollTop), scrollRange);
  const virtualTop = scrollRange > 0 && fullRange !== scrollRange ? (clamped / scrollRange) * fullRange : clamped;
  const firstVisible = Math.floor(virtualTop / lineHeight);
  const first = Math.max(0, firstVisible - overscan);
  const end = Math.min(lineCount, Math.ceil((virtualTop + viewportHeight) / lineHeight) + overscan);
  // The first drawn line sits as far above the viewport's top as it is above the virtual top.
  const top = clamped - (virtualTop - first * lineHeight);
  return { first, end: Math.max(first, end), top, scrollHeight };
}

/** The scroll position that shows line `line` with `margin` pixels above it. */
export function scrollTopForLine(
  line: number,
  lineCount: number,
  lineHeight: number,
  viewportHeight: number,
  margin = 0,
  maxHeight = MAX_SCROLL_HEIGHT_PX,
): number {
  const { scrollRange, fullRange } = scrollGeometry(lineCount, lineHeight, viewportHeight, maxHeight);
  const virtualTop = Math.min(Math.max(0, line * lineHeight - margin), fullRange);
  return fullRange > 0 && fullRange !== scrollRange ? (virtualTop / fullRange) * scrollRange : virtualTop;
}
