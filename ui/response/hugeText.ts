// Lines and search over a text far too long to hold as one string per line.
// Fourteen million short strings (one per line of a pretty-printed hundred
// megabytes) keep the garbage collector busy for long pauses of its own; here
// a line is only a pair of offsets in typed arrays, and a line's text is cut
// from the pieces when it is drawn.
import { compileQuery } from '../editor/codeSearch';
import { LINE_MARK_BITS, STRIPPED_MARK_SIZE } from './jsonStream';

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

  /** Appends all of `values`, a block's worth at a time. */
  pushAll(values: Float64Array): void {
    for (let at = 0; at < values.length; ) {
      const block = this.length >> BLOCK_BITS;
      if (block === this.blocks.length) this.blocks.push(new Float64Array(BLOCK_SIZE));
      const into = this.length & BLOCK_MASK;
      const count = Math.min(BLOCK_SIZE - into, values.length - at);
      this.blocks[block].set(values.subarray(at, at + count), into);
      this.length += count;
      at += count;
    }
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

const utf8 = new TextDecoder();

/** UTF-8 bytes of the character at `i` of `text` (4 for a surrogate pair, which takes two units). */
function utf8Width(text: string, i: number, end: number): number {
  const code = text.charCodeAt(i);
  if (code < 0x80) return 1;
  if (code < 0x800) return 2;
  // A lone surrogate takes the three of U+FFFD.
  return code >= 0xd800 && code < 0xdc00 && i + 1 < end && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00 ? 4 : 3;
}

/** UTF-8 bytes of UTF-16 units `from` to `to` of `text`. */
export function utf8Length(text: string, from = 0, to = text.length): number {
  let n = 0;
  for (let i = from; i < to; ) {
    const width = utf8Width(text, i, to);
    n += width;
    i += width === 4 ? 2 : 1;
  }
  return n;
}

/** Where in `text` the `bytes` UTF-8 bytes from its UTF-16 unit `from` on end. */
export function unitsForUtf8(text: string, bytes: number, from = 0): number {
  let i = from;
  for (let n = 0; n < bytes && i < text.length; ) {
    const width = utf8Width(text, i, text.length);
    n += width;
    i += width === 4 ? 2 : 1;
  }
  return i;
}

/** What a search and the light view read of a text: its units, in pieces searched one at a time. */
export interface TextUnits {
  /** In units: UTF-16 units for strings, bytes for UTF-8. */
  readonly length: number;
  readonly utf8: boolean;
  /** Pieces the search takes one at a time. */
  readonly pieceCount: number;
  /** Offset of the first unit of piece `index` in the whole. */
  pieceStart(index: number): number;
  /** `at`, or for UTF-8 the start of the character it falls in. */
  boundary(at: number): number;
  slice(from: number, to: number): string;
  /** Units of `text` (a part of this text) from its `from`-th UTF-16 unit to its `to`-th. */
  unitsOf(text: string, from: number, to: number): number;
  /** Where in `text` (a part of this text) the `units` units from its UTF-16 unit `from` on end. */
  charsOf(text: string, units: number, from?: number): number;
}

/**
 * Read access to a text held as pieces, by offsets into the whole. The
 * pieces are strings, offsets in UTF-16 units; or UTF-8 bytes, never decoded
 * whole (a formatted hundred megabytes decoded cost the page's thread more
 * than anything else it did), offsets in bytes and only the parts asked for
 * decoded. Lines and matches start and end on character boundaries either way.
 */
export class PieceText implements TextUnits {
  readonly pieces: readonly string[] | readonly Uint8Array[];
  /** In units: UTF-16 units for strings, bytes for UTF-8. */
  readonly length: number;
  readonly utf8: boolean;
  private readonly starts: Float64Array;

  constructor(pieces: readonly string[] | readonly Uint8Array[]) {
    this.pieces = pieces;
    this.utf8 = pieces.length > 0 && typeof pieces[0] !== 'string';
    this.starts = new Float64Array(pieces.length + 1);
    let at = 0;
    pieces.forEach((piece, i) => {
      this.starts[i] = at;
      at += piece.length;
    });
    this.starts[pieces.length] = at;
    this.length = at;
  }

  get pieceCount(): number {
    return this.pieces.length;
  }

  /** Offset of the first unit of piece `index` in the whole. */
  pieceStart(index: number): number {
    return this.starts[index];
  }

  /** Copies UTF-8 bytes `from` to `to` into `out` at `at`. */
  copyBytes(out: Uint8Array, at: number, from: number, to: number): void {
    for (let piece = this.pieceAt(from); piece < this.pieces.length && this.starts[piece] < to; piece++) {
      const start = this.starts[piece];
      const part = (this.pieces[piece] as Uint8Array).subarray(Math.max(0, from - start), to - start);
      out.set(part, at);
      at += part.length;
    }
  }

  /** The start of the line after the one holding `from` (lines ending at "\n"); the length when it is the last. */
  nextLineFeed(from: number): number {
    let piece = this.pieceAt(from);
    let at = from - this.starts[piece];
    for (; piece < this.pieces.length; piece++, at = 0) {
      const nl = this.indexIn(piece, LF, at);
      if (nl !== -1) return this.starts[piece] + nl + 1;
    }
    return this.length;
  }

  pieceLength(index: number): number {
    return this.pieces[index].length;
  }

  /** The unit at `at` of piece `index` (NaN or undefined outside it). */
  codeIn(index: number, at: number): number {
    const piece = this.pieces[index];
    return typeof piece === 'string' ? piece.charCodeAt(at) : piece[at];
  }

  /** Where in piece `index` the first unit `code` (an ASCII one) is from `from` on, or -1. */
  indexIn(index: number, code: number, from: number): number {
    const piece = this.pieces[index];
    return typeof piece === 'string' ? piece.indexOf(String.fromCharCode(code), from) : piece.indexOf(code, from);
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
    return this.codeIn(piece, at - this.starts[piece]);
  }

  /** `at`, or for UTF-8 the start of the character it falls in. */
  boundary(at: number): number {
    if (!this.utf8) return at;
    // A character has at most three continuation bytes.
    for (let back = 0; back < 3 && at > 0 && at < this.length && (this.charCodeAt(at) & 0xc0) === 0x80; back++) at--;
    return at;
  }

  /** The text from `from` up to `to`, across pieces (for UTF-8 from the characters those offsets fall in). */
  slice(from: number, to: number): string {
    from = this.boundary(Math.max(0, from));
    to = this.boundary(Math.min(this.length, to));
    if (to <= from) return '';
    let piece = this.pieceAt(from);
    if (!this.utf8) {
      let out = '';
      for (; piece < this.pieces.length && this.starts[piece] < to; piece++) {
        const start = this.starts[piece];
        out += (this.pieces[piece] as string).slice(Math.max(0, from - start), to - start);
      }
      return out;
    }
    const parts: Uint8Array[] = [];
    for (; piece < this.pieces.length && this.starts[piece] < to; piece++) {
      const start = this.starts[piece];
      parts.push((this.pieces[piece] as Uint8Array).subarray(Math.max(0, from - start), to - start));
    }
    if (parts.length === 1) return utf8.decode(parts[0]);
    const joined = new Uint8Array(to - from);
    let at = 0;
    for (const part of parts) {
      joined.set(part, at);
      at += part.length;
    }
    return utf8.decode(joined);
  }

  /** Units of `text` (a part of this text) from its `from`-th UTF-16 unit to its `to`-th. */
  unitsOf(text: string, from: number, to: number): number {
    return this.utf8 ? utf8Length(text, from, to) : to - from;
  }

  /** Where in `text` (a part of this text) the `units` units from its UTF-16 unit `from` on end. */
  charsOf(text: string, units: number, from = 0): number {
    return this.utf8 ? unitsForUtf8(text, units, from) : from + units;
  }
}

/** Lines between two kept line starts (as the formatter notes them); the starts between are found again when asked for. */
const LINE_STEP_BITS = LINE_MARK_BITS;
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

  /**
   * The index of a text whose line starts were noted as it was written (the
   * starts of lines LINE_STEP, twice that, …, and the line count), with
   * nothing left to look for; null when the notes do not fit the text.
   */
  static noted(text: PieceText, marks: readonly Float64Array[], lineCount: number): LineIndex | null {
    const index = new LineIndex(text);
    const length = text.length;
    let last = 0;
    for (const part of marks) {
      for (let i = 0; i < part.length; i++) {
        const start = part[i];
        if (!(start > last && start <= length)) return null;
        last = start;
      }
      index.starts.pushAll(part);
    }
    if (index.starts.length !== ((lineCount - 1) >> LINE_STEP_BITS) + 1) return null;
    index.lines = lineCount;
    index.piece = text.pieces.length;
    index.scanned = text.length;
    return index;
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

  /** Looks at up to `budget` more units; returns whether the whole text is indexed. */
  advance(budget: number): boolean {
    const text = this.text;
    const count = text.pieces.length;
    while (budget > 0 && this.piece < count) {
      const p = this.piece;
      const length = text.pieceLength(p);
      const base = text.pieceStart(p);
      let at = this.inPiece;
      if (this.pendingCR && at < length) {
        // The line after a "\r" starts past a "\n" that follows it, even one in the next piece.
        const lf = text.codeIn(p, at) === LF;
        this.addLine(base + at + (lf ? 1 : 0));
        if (lf) at++;
        this.pendingCR = false;
      }
      const end = Math.min(length, at + budget);
      budget -= end - at;
      // Where the piece's next "\r" is, looked up once per piece rather than once per step.
      if (this.nextCR !== -1 && this.nextCR < at) this.nextCR = text.indexIn(p, CR, at);
      if (this.nextCR === -1 || this.nextCR >= end) {
        for (let nl = text.indexIn(p, LF, at); nl !== -1 && nl < end; nl = text.indexIn(p, LF, nl + 1)) {
          this.addLine(base + nl + 1);
        }
        at = end;
      } else {
        for (; at < end; at++) {
          const code = text.codeIn(p, at);
          if (code === LF) this.addLine(base + at + 1);
          else if (code === CR) {
            if (at + 1 < length) {
              const crlf = text.codeIn(p, at + 1) === LF;
              this.addLine(base + at + (crlf ? 2 : 1));
              if (crlf) at++;
            } else {
              this.pendingCR = true;
            }
          }
        }
        at = Math.min(at, length);
      }
      this.scanned = base + at;
      this.inPiece = at;
      if (at >= length) {
        this.piece++;
        this.inPiece = 0;
        this.nextCR = -2;
      }
    }
    if (this.piece >= count && this.pendingCR) {
      // The text ends with "\r": one more, empty, line.
      this.addLine(text.length);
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
    const text = this.text;
    let piece = text.pieceAt(from);
    let at = from - text.pieceStart(piece);
    for (; piece < text.pieces.length; piece++, at = 0) {
      const base = text.pieceStart(piece);
      if (this.pieceHasCR(piece)) {
        for (const length = text.pieceLength(piece); at < length; at++) {
          const code = text.codeIn(piece, at);
          if (code === LF) return base + at + 1;
          if (code === CR) return base + at + 1 + (text.charCodeAt(base + at + 1) === LF ? 1 : 0);
        }
      } else {
        const nl = text.indexIn(piece, LF, at);
        if (nl !== -1) return base + nl + 1;
      }
    }
    return text.length;
  }

  private pieceHasCR(piece: number): boolean {
    let known = this.hasCR[piece];
    if (known === undefined) known = this.hasCR[piece] = this.text.indexIn(piece, CR, 0) !== -1 ? 1 : 0;
    return known === 1;
  }

  /** Line `line`'s text, at most `maxChars` of it. */
  lineText(line: number, maxChars = Infinity): string {
    const from = this.lineStart(line);
    return this.text.slice(from, Math.min(this.textEnd(from, line), from + maxChars));
  }
}

const OPEN_BRACE = 0x7b;
const OPEN_BRACKET = 0x5b;
const CLOSE_BRACE = 0x7d;
const CLOSE_BRACKET = 0x5d;
/** Units of an indented text a search takes at a time (the indentation is put back for it). */
const INDENTED_SEARCH_PIECE = 1 << 20;

/**
 * The marks of a text without indentation (STRIPPED_MARK_SIZE numbers a
 * marked line, line 0 first), read where they were noted, part by part.
 * Copied into one table, a 300 MiB body's held the page's thread for some
 * 50 ms as its view mounted.
 */
class StrippedMarks {
  private readonly parts: Float64Array[];
  /** The first mark of each part, and the count of them all at the end. */
  private readonly firsts: Float64Array;
  /** The part the last mark read was in: reads mostly stay in one. */
  private last = 0;

  constructor(parts: readonly Float64Array[]) {
    this.parts = [new Float64Array(STRIPPED_MARK_SIZE), ...parts.filter((part) => part.length > 0)];
    this.firsts = new Float64Array(this.parts.length + 1);
    let count = 0;
    this.parts.forEach((part, i) => {
      this.firsts[i] = count;
      count += part.length / STRIPPED_MARK_SIZE;
    });
    this.firsts[this.parts.length] = count;
  }

  get count(): number {
    return this.firsts[this.parts.length];
  }

  /** Whether every part holds whole marks. */
  get whole(): boolean {
    return this.parts.every((part) => part.length % STRIPPED_MARK_SIZE === 0);
  }

  /** Number `field` (0 start, 1 indented start, 2 depth) of mark `mark`. */
  get(mark: number, field: number): number {
    let p = this.last;
    if (!(mark >= this.firsts[p] && mark < this.firsts[p + 1])) {
      let lo = 0;
      let hi = this.parts.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >>> 1;
        if (this.firsts[mid] <= mark) lo = mid;
        else hi = mid - 1;
      }
      this.last = p = lo;
    }
    return this.parts[p][(mark - this.firsts[p]) * STRIPPED_MARK_SIZE + field];
  }

  /** Whether the marks go forward and fall inside a text of `bytes` bytes and `length` indented. */
  fit(bytes: number, length: number): boolean {
    let previous = 0;
    for (let p = 1; p < this.parts.length; p++) {
      const part = this.parts[p];
      for (let i = 0; i < part.length; i += STRIPPED_MARK_SIZE) {
        const start = part[i];
        const indented = part[i + 1];
        if (!(start > previous && start <= bytes && indented >= start && indented <= length && part[i + 2] >= 0)) return false;
        previous = start;
      }
    }
    return true;
  }
}

/**
 * Formatted JSON written without its indentation (see JsonFormatStream's
 * `stripIndent`), read as the indented text it stands for: offsets, lines,
 * slices and search are those of the indented text, and the blanks are put
 * back only in what is read. A line's depth follows from the one before: one
 * more after a line that ends opening an object or a list, one less on a
 * line that starts closing one (strings hold no line end, and an empty
 * container is written on one line). The marks the formatter noted (every
 * LINE_STEP-th line's start, its start with the indentation, its depth) bound
 * every walk to that many lines.
 */
export class IndentedText implements TextUnits {
  readonly utf8 = true;
  readonly done = true;
  readonly lineCount: number;
  readonly length: number;
  /** Per marked line (line 0 first): its start, its start indented, its depth. */
  private readonly marks: StrippedMarks;
  private readonly markCount: number;

  private constructor(
    readonly bytes: PieceText,
    marks: StrippedMarks,
    lineCount: number,
    length: number,
    private readonly indent: number,
    private readonly searchPiece: number,
  ) {
    this.marks = marks;
    this.markCount = marks.count;
    this.lineCount = lineCount;
    this.length = length;
  }

  /** The text of `bytes` with the marks noted as it was written; null when they do not fit it. */
  static noted(bytes: PieceText, marks: readonly Float64Array[], lineCount: number, length: number, indent = 2, searchPiece = INDENTED_SEARCH_PIECE): IndentedText | null {
    const table = new StrippedMarks(marks);
    if (!table.whole || table.count !== ((lineCount - 1) >> LINE_STEP_BITS) + 1 || length < bytes.length || !table.fit(bytes.length, length)) return null;
    return new IndentedText(bytes, table, lineCount, length, indent, searchPiece);
  }

  /** The last marked line (its number >> LINE_STEP_BITS) that starts indented at most at `at`. */
  private markAtMost(at: number): number {
    let lo = 0;
    let hi = this.markCount;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.marks.get(mid, 1) <= at) lo = mid + 1;
      else hi = mid;
    }
    return Math.max(0, lo - 1);
  }

  /** The light view reads lines and text from the same object. */
  get text(): this {
    return this;
  }

  get indexedChars(): number {
    return this.length;
  }

  advance(): boolean {
    return true;
  }

  get pieceCount(): number {
    return Math.max(1, Math.ceil(this.length / this.searchPiece));
  }

  pieceStart(index: number): number {
    return Math.min(this.length, index * this.searchPiece);
  }

  unitsOf(text: string, from: number, to: number): number {
    return utf8Length(text, from, to);
  }

  charsOf(text: string, units: number, from = 0): number {
    return unitsForUtf8(text, units, from);
  }

  /** Where line `line` starts in the bytes, in the indented text, and its depth. */
  private lineState(line: number): { start: number; at: number; depth: number } {
    const block = line >> LINE_STEP_BITS;
    let start = this.marks.get(block, 0);
    let at = this.marks.get(block, 1);
    let depth = this.marks.get(block, 2);
    for (let i = block << LINE_STEP_BITS; i < line; i++) {
      const next = this.bytes.nextLineFeed(start);
      at += depth * this.indent + next - start;
      depth = this.depthAfter(depth, next);
      start = next;
    }
    return { start, at, depth };
  }

  /** The depth of the line starting at `next`, after a line of depth `depth`. */
  private depthAfter(depth: number, next: number): number {
    const end = this.bytes.charCodeAt(next - 2);
    const first = this.bytes.charCodeAt(next);
    const opens = end === OPEN_BRACE || end === OPEN_BRACKET ? 1 : 0;
    const closes = first === CLOSE_BRACE || first === CLOSE_BRACKET ? 1 : 0;
    return Math.max(0, depth + opens - closes);
  }

  lineStart(line: number): number {
    return this.lineState(line).at;
  }

  /** Offset just past line `line`'s text, before its line end. */
  lineEnd(line: number): number {
    const { start, at, depth } = this.lineState(line);
    const end = line + 1 >= this.lineCount ? this.bytes.length : this.bytes.nextLineFeed(start) - 1;
    return at + depth * this.indent + end - start;
  }

  /** The line (from 0) holding offset `at`. */
  lineAt(at: number): number {
    const block = this.markAtMost(at);
    let line = block << LINE_STEP_BITS;
    let start = this.marks.get(block, 0);
    let lineAt = this.marks.get(block, 1);
    let depth = this.marks.get(block, 2);
    while (line + 1 < this.lineCount) {
      const next = this.bytes.nextLineFeed(start);
      const nextAt = lineAt + depth * this.indent + next - start;
      if (nextAt > at) break;
      depth = this.depthAfter(depth, next);
      start = next;
      lineAt = nextAt;
      line++;
    }
    return line;
  }

  /** The start of the character `at` falls in (indentation and line ends are ASCII). */
  boundary(at: number): number {
    if (at <= 0 || at >= this.length) return at;
    const { start, at: lineAt, depth } = this.lineState(this.lineAt(at));
    const pad = depth * this.indent;
    if (at < lineAt + pad) return at;
    for (let byte = start + at - lineAt - pad; at > lineAt + pad && (this.bytes.charCodeAt(byte) & 0xc0) === 0x80; byte--) at--;
    return at;
  }

  /** The indented text from `from` up to `to` (from the characters those offsets fall in). */
  slice(from: number, to: number): string {
    from = this.boundary(Math.max(0, from));
    to = this.boundary(Math.min(this.length, to));
    if (to <= from) return '';
    const out = new Uint8Array(to - from);
    const text = this.bytes;
    const pieces = text.pieces as readonly Uint8Array[];
    let { start, at, depth } = this.lineState(this.lineAt(from));
    // Into the first line's text at once: a search goes through a line of many megabytes a piece at a time.
    const pad = depth * this.indent;
    if (from > at + pad) {
      start += from - at - pad;
      at = from - pad;
    }
    // Byte by byte from there, the blanks put back at each line start: a line of the text is often shorter than a call.
    let v = at;
    let lineStart = true;
    let first = true;
    let last = start > 0 ? text.charCodeAt(start - 1) : -1;
    let p = text.pieceAt(start);
    let i = start - text.pieceStart(p);
    for (; p < pieces.length && v < to; p++, i = 0) {
      const piece = pieces[p];
      for (; i < piece.length && v < to; i++) {
        const c = piece[i];
        if (lineStart) {
          if (!first && (c === CLOSE_BRACE || c === CLOSE_BRACKET)) depth = Math.max(0, depth - 1);
          const blanks = first ? pad : depth * this.indent;
          const blankFrom = Math.max(from, v);
          const blankTo = Math.min(to, v + blanks);
          if (blankTo > blankFrom) out.fill(0x20, blankFrom - from, blankTo - from);
          v += blanks;
          lineStart = false;
          first = false;
          if (v >= to) break;
        }
        if (v >= from) out[v - from] = c;
        v++;
        if (c === LF) {
          if (last === OPEN_BRACE || last === OPEN_BRACKET) depth++;
          lineStart = true;
        }
        last = c;
      }
    }
    return utf8.decode(out);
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
export function findInPieces(text: TextUnits, query: string, regex = false): MatchList {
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
  private searchedTo = 0;

  constructor(
    private readonly text: TextUnits,
    private readonly query: string,
    private readonly regex = false,
  ) {
    this.pattern = compileQuery({ text: query, regex });
  }

  /** Whether every piece has been searched. */
  get done(): boolean {
    return !this.pattern || this.piece >= this.text.pieceCount;
  }

  /** How far into the text (in its units) the search has come. */
  get searchedChars(): number {
    return this.done ? this.text.length : this.searchedTo;
  }

  /** Searches whole pieces until about `budgetChars` units are done; answers whether all are. */
  advance(budgetChars: number): boolean {
    const pattern = this.pattern;
    if (!pattern) return true;
    const text = this.text;
    const count = text.pieceCount;
    let spent = 0;
    while (this.piece < count && spent < budgetChars) {
      const p = this.piece++;
      const last = p === count - 1;
      // UTF-8 pieces are searched from the characters their first and next bytes fall in.
      const pieceFrom = text.boundary(text.pieceStart(p));
      const pieceTo = last ? text.length : text.boundary(text.pieceStart(p + 1));
      if (pieceTo <= pieceFrom && !last) continue;
      const chunk = this.carry + text.slice(pieceFrom, pieceTo);
      const base = this.carryStart;
      spent += pieceTo - base;
      this.searchedTo = pieceTo;
      // Offsets in the chunk to offsets in the text, walked forward from the last one asked.
      const ascii = chunk.length === pieceTo - base;
      let walkedChars = 0;
      let walkedUnits = 0;
      const unitAt = (i: number) => {
        if (ascii) return base + i;
        if (i < walkedChars) walkedChars = walkedUnits = 0;
        walkedUnits += text.unitsOf(chunk, walkedChars, i);
        walkedChars = i;
        return base + walkedUnits;
      };
      let resume = chunk.length;
      pattern.lastIndex = 0;
      let match: RegExpExecArray | null;
      while ((match = pattern.exec(chunk)) !== null) {
        const length = match[0].length;
        if (length === 0) {
          pattern.lastIndex = match.index + 1;
          continue;
        }
        // A match that reaches the end of the chunk might go on in the next piece: search it again there.
        if (!last && match.index + length >= chunk.length) {
          resume = match.index;
          break;
        }
        const from = unitAt(match.index);
        if (from >= this.nextFrom) {
          this.nextFrom = unitAt(match.index + length);
          this.matches.push(from, this.nextFrom);
        }
      }
      if (last) {
        this.carry = '';
        break;
      }
      // What the next piece is searched with: the unfinished tail of this chunk.
      const taken = this.nextFrom > base ? text.charsOf(chunk, this.nextFrom - base) : 0;
      let tail = this.regex ? chunk.length - SEARCH_CARRY_MAX : chunk.length - (this.query.length - 1);
      tail = Math.max(0, taken, Math.min(tail, resume));
      // Never between the two halves of a surrogate pair: each half alone would count as a character of its own.
      if (tail > taken && (chunk.charCodeAt(tail) & 0xfc00) === 0xdc00 && (chunk.charCodeAt(tail - 1) & 0xfc00) === 0xd800) tail--;
      this.carry = chunk.slice(tail);
      this.carryStart = unitAt(tail);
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
