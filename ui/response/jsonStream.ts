// JSON re-indented as its bytes arrive, so a body read in slices is formatted
// while the rest is still being read. The layout and the checks are those of
// formatJsonUnits (requests/jsonText.ts): the same input gives the same bytes,
// or null for the same inputs. A string or number cut by a slice boundary is
// written as far as it goes and its scan goes on in the next slice from the
// state it stopped in, so a token spanning many slices costs no more than one
// that does not; only a cut literal (at most four bytes) waits for the next.

import { FALSE_UNITS, isHexUnit, matchesWord, NULL_UNITS, TRUE_UNITS } from '../requests/jsonText';

const MAX_GROWTH = 16;
const GROWTH_ALLOWANCE = 1 << 20;
/** Size of one piece of the output; the output is never one buffer grown by copying. */
export const FORMAT_PIECE_BYTES = 4 << 20;
/**
 * The stream notes where every 2^LINE_MARK_BITS-th line of its output starts
 * (the light view keeps a table of these): a formatted text's only line ends
 * are the ones the stream writes, so the page need not look for them.
 */
export const LINE_MARK_BITS = 6;
const LINE_MARK_MASK = (1 << LINE_MARK_BITS) - 1;
/**
 * Numbers noted per marked line of an output without indentation: where it
 * starts in the output, where it would start with its indentation, and its
 * depth (see JsonFormatStream's `stripIndent`).
 */
export const STRIPPED_MARK_SIZE = 3;

const VALUE = 0;
const AFTER_VALUE = 1;
const KEY = 2;
const COLON = 3;

/** A scan that ran into the end of the input before the token was whole. */
const MORE = -2;
/** A scan that found a token breaking the grammar. */
const BAD = -1;

function isSpace(c: number): boolean {
  return c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
}

/** What a token cut by the end of a slice was. */
const NONE = 0;
const STRING = 1;
const NUMBER = 2;
/** A container opened whose emptiness shows only at its next token. */
const OPENED = 3;

// Where a number's scan stands: after the sign, a leading zero, integer
// digits, the point, fraction digits, the exponent mark, its sign, its digits.
const N_MINUS = 0;
const N_ZERO = 1;
const N_INT = 2;
const N_POINT = 3;
const N_FRAC = 4;
const N_EXP_MARK = 5;
const N_EXP_SIGN = 6;
const N_EXP = 7;

function numberMayEnd(state: number): boolean {
  return state === N_ZERO || state === N_INT || state === N_FRAC || state === N_EXP;
}

/** The number's state after `c`, or -1 when `c` does not go on with it. */
function stepNumber(state: number, c: number): number {
  const digit = c >= 0x30 && c <= 0x39;
  const mark = c === 0x65 || c === 0x45;
  switch (state) {
    case N_MINUS:
      return c === 0x30 ? N_ZERO : digit ? N_INT : -1;
    case N_ZERO:
      return c === 0x2e ? N_POINT : mark ? N_EXP_MARK : -1;
    case N_INT:
      return digit ? N_INT : c === 0x2e ? N_POINT : mark ? N_EXP_MARK : -1;
    case N_POINT:
      return digit ? N_FRAC : -1;
    case N_FRAC:
      return digit ? N_FRAC : mark ? N_EXP_MARK : -1;
    case N_EXP_MARK:
      return c === 0x2b || c === 0x2d ? N_EXP_SIGN : digit ? N_EXP : -1;
    default:
      return digit ? N_EXP : -1;
  }
}

function isEscapeUnit(e: number): boolean {
  return e === 0x22 || e === 0x5c || e === 0x2f || e === 0x62 || e === 0x66 || e === 0x6e || e === 0x72 || e === 0x74;
}

export class JsonFormatStream {
  /** The piece being written, and the whole pieces before it not yet taken. */
  private out: Uint8Array;
  private w = 0;
  private whole: Uint8Array[] = [];
  /** Bytes of the pieces before `out`, taken or not. */
  private sealed = 0;
  private limit: number;
  private containers = new Uint8Array(64);
  private depth = 0;
  private state = VALUE;
  /** The one top-level value is whole; only white space may follow. */
  private complete = false;
  private failed = false;
  /** The bytes of a literal that the last slice cut, waiting for the next. */
  private tail: Uint8Array = new Uint8Array(0);
  private received = 0;
  private readBytes = 0;
  /** The token the last slice cut, and where its scan stands. */
  private token = NONE;
  /** In a string: 0 plain, -1 after a backslash, 1 to 4 the hex digits still due. */
  private escape = 0;
  private stringIsKey = false;
  private numberState = N_MINUS;
  private opened = 0;
  /** Lines of the output so far, and the noted line starts not yet taken. */
  private lines = 1;
  private marks: number[] = [];
  /** Indentation left out of the output so far. */
  private leftOut = 0;

  /**
   * `expected` is the length the whole input will have, when known: it sizes
   * the output and bounds its growth. With `stripIndent` the lines are written
   * without their leading blanks (pretty-printing roughly doubles a large
   * body, mostly in indentation); each line's depth follows from the lines
   * before it, and the marks note it (STRIPPED_MARK_SIZE numbers a line).
   */
  constructor(
    expected = 0,
    private readonly indent = 2,
    private readonly pieceBytes = FORMAT_PIECE_BYTES,
    readonly stripIndent = false,
  ) {
    this.out = new Uint8Array(Math.min(pieceBytes, Math.max(64, expected + (expected >> 1) + 64)));
    this.limit = expected > 0 ? expected * MAX_GROWTH + GROWTH_ALLOWANCE : Infinity;
  }

  /** Bytes handed to the scanner so far, a byte read twice counting twice. */
  get scanned(): number {
    return this.readBytes;
  }

  /** False once the input is known not to be one valid JSON value. */
  get ok(): boolean {
    return !this.failed;
  }

  push(chunk: Uint8Array): boolean {
    if (this.failed) return false;
    this.received += chunk.length;
    let src = chunk;
    if (this.tail.length > 0) {
      src = new Uint8Array(this.tail.length + chunk.length);
      src.set(this.tail);
      src.set(chunk, this.tail.length);
      this.tail = new Uint8Array(0);
    }
    this.readBytes += src.length;
    this.run(src, false);
    return !this.failed;
  }

  /**
   * The whole pieces of output written since the last take, in order. They
   * may be shown before the input is known to be valid: finishing says so.
   */
  take(): Uint8Array[] {
    const whole = this.whole;
    this.whole = [];
    return whole;
  }

  /** Lines written so far (a text without a line end is one). */
  get lineCount(): number {
    return this.lines;
  }

  /** Bytes written so far, with the indentation that `stripIndent` left out. */
  get indentedLength(): number {
    return this.sealed + this.w + this.leftOut;
  }

  /** Where lines 2^LINE_MARK_BITS, twice that, … start in the output, for those noted since the last take. */
  takeLineMarks(): Float64Array {
    const marks = Float64Array.from(this.marks);
    this.marks = [];
    return marks;
  }

  /**
   * The rest of the formatted input (what no take answered), or null when it
   * is not one valid JSON value (or formatting would outgrow the bound).
   */
  finishPieces(): Uint8Array[] | null {
    if (!this.failed) this.run(this.tail, true);
    if (this.failed || !this.complete) return null;
    if (this.sealed + this.w > this.received * MAX_GROWTH + GROWTH_ALLOWANCE) return null;
    const rest = this.take();
    if (this.w > 0) rest.push(this.out.subarray(0, this.w));
    this.out = new Uint8Array(0);
    this.sealed += this.w;
    this.w = 0;
    return rest;
  }

  /** As finishPieces, joined: the formatted input nothing was taken of. */
  finish(): Uint8Array | null {
    const pieces = this.finishPieces();
    if (!pieces) return null;
    if (pieces.length === 1) return pieces[0];
    const joined = new Uint8Array(pieces.reduce((n, piece) => n + piece.length, 0));
    let at = 0;
    for (const piece of pieces) {
      joined.set(piece, at);
      at += piece.length;
    }
    return joined;
  }

  private fail(): void {
    this.failed = true;
    this.tail = new Uint8Array(0);
    this.out = new Uint8Array(0);
    this.whole = [];
    this.w = 0;
  }

  /** Room for `extra` more bytes in the piece being written, sealing it for a new one when it is full. */
  private reserve(extra: number): boolean {
    if (this.w + extra <= this.out.length) return true;
    if (this.sealed + this.w + extra > this.limit) return false;
    if (this.w > 0) {
      // A piece that came out short is copied to its length, so the page never holds the unused rest.
      this.whole.push(this.w === this.out.length ? this.out : this.out.slice(0, this.w));
      this.sealed += this.w;
    }
    this.out = new Uint8Array(Math.max(this.pieceBytes, extra));
    this.w = 0;
    return true;
  }

  private newline(): boolean {
    const spaces = this.depth * this.indent;
    if (this.stripIndent) {
      if (!this.reserve(1)) return false;
      this.out[this.w++] = 0x0a;
      const start = this.sealed + this.w;
      if ((this.lines & LINE_MARK_MASK) === 0) this.marks.push(start, start + this.leftOut, this.depth);
      this.lines++;
      this.leftOut += spaces;
      return true;
    }
    if (!this.reserve(spaces + 1)) return false;
    this.out[this.w++] = 0x0a;
    if ((this.lines & LINE_MARK_MASK) === 0) this.marks.push(this.sealed + this.w);
    this.lines++;
    this.out.fill(0x20, this.w, this.w + spaces);
    this.w += spaces;
    return true;
  }

  private copy(src: Uint8Array, from: number, to: number): boolean {
    const len = to - from;
    if (!this.reserve(len)) return false;
    const out = this.out;
    const w = this.w;
    if (len > 16) out.set(src.subarray(from, to), w);
    else for (let k = from; k < to; k++) out[w + k - from] = src[k];
    this.w = w + len;
    return true;
  }

  private byte(c: number): boolean {
    if (!this.reserve(1)) return false;
    this.out[this.w++] = c;
    return true;
  }

  /**
   * Scans string bytes from `i`, in the state `escape` holds: the index after
   * the closing quote, MORE when the input ends first, or BAD.
   */
  private scanString(src: Uint8Array, i: number, n: number): number {
    let escape = this.escape;
    while (i < n) {
      const c = src[i];
      if (escape === 0) {
        if (c === 0x22) {
          this.escape = 0;
          return i + 1;
        }
        if (c === 0x5c) escape = -1;
        else if (c < 0x20) return BAD;
      } else if (escape === -1) {
        if (c === 0x75) escape = 4;
        else if (isEscapeUnit(c)) escape = 0;
        else return BAD;
      } else {
        if (!isHexUnit(c)) return BAD;
        escape--;
      }
      i++;
    }
    this.escape = escape;
    return MORE;
  }

  /** Scans number bytes from `i`, in the state `numberState` holds; as scanString. */
  private scanNumber(src: Uint8Array, i: number, n: number, final: boolean): number {
    let state = this.numberState;
    while (i < n) {
      const next = stepNumber(state, src[i]);
      if (next < 0) return numberMayEnd(state) ? i : BAD;
      state = next;
      i++;
    }
    this.numberState = state;
    if (!final) return MORE;
    return numberMayEnd(state) ? i : BAD;
  }

  /** A value ended: what may follow it. */
  private valueDone(): void {
    this.state = AFTER_VALUE;
    if (this.depth === 0) this.complete = true;
  }

  /** Goes on with the token the last slice cut; the index after it, MORE or BAD. */
  private resume(src: Uint8Array, n: number, final: boolean): number {
    const token = this.token;
    if (token === OPENED) {
      let i = 0;
      while (i < n && isSpace(src[i])) i++;
      if (i >= n && !final) return MORE;
      this.token = NONE;
      return this.open(src, i, n) ? i + (i < n && src[i] === this.closer() ? 1 : 0) : BAD;
    }
    const end = token === STRING ? this.scanString(src, 0, n) : this.scanNumber(src, 0, n, final);
    if (end === MORE) {
      if (final || !this.copy(src, 0, n)) return BAD;
      return MORE;
    }
    if (end < 0 || !this.copy(src, 0, end)) return BAD;
    this.token = NONE;
    if (token === STRING && this.stringIsKey) this.state = COLON;
    else this.valueDone();
    return end;
  }

  private closer(): number {
    return this.opened === 0x7b ? 0x7d : 0x5d;
  }

  /** Writes the container `opened` began, empty when `src[i]` closes it. */
  private open(src: Uint8Array, i: number, n: number): boolean {
    const c = this.opened;
    const close = this.closer();
    if (i < n && src[i] === close) {
      if (!this.byte(c) || !this.byte(close)) return false;
      this.valueDone();
      return true;
    }
    if (this.depth === this.containers.length) {
      const grown = new Uint8Array(this.depth * 2);
      grown.set(this.containers);
      this.containers = grown;
    }
    this.containers[this.depth++] = c === 0x7b ? 1 : 2;
    if (!this.byte(c) || !this.newline()) return false;
    this.state = c === 0x7b ? KEY : VALUE;
    return true;
  }

  /** Formats what `src` holds; keeps a cut token's state for later unless `final`. */
  private run(src: Uint8Array, final: boolean): void {
    const n = src.length;
    let i = 0;
    if (this.token !== NONE) {
      i = this.resume(src, n, final);
      if (i === MORE) return;
      if (i < 0) return this.fail();
    }
    for (;;) {
      while (i < n && isSpace(src[i])) i++;
      if (this.complete) {
        if (i < n) this.fail();
        else this.tail = new Uint8Array(0);
        return;
      }
      if (i >= n) {
        if (final) this.fail();
        else this.tail = new Uint8Array(0);
        return;
      }
      const c = src[i];
      if (this.state === AFTER_VALUE) {
        const top = this.containers[this.depth - 1];
        if (c === 0x2c) {
          if (!this.byte(0x2c) || !this.newline()) return this.fail();
          i++;
          this.state = top === 1 ? KEY : VALUE;
          continue;
        }
        if ((c === 0x7d && top === 1) || (c === 0x5d && top === 2)) {
          this.depth--;
          if (!this.newline() || !this.byte(c)) return this.fail();
          i++;
          this.valueDone();
          continue;
        }
        return this.fail();
      }
      if (this.state === COLON) {
        if (c !== 0x3a || !this.byte(0x3a) || !this.byte(0x20)) return this.fail();
        i++;
        this.state = VALUE;
        continue;
      }
      if (c === 0x22) {
        this.stringIsKey = this.state === KEY;
        this.escape = 0;
        const end = this.scanString(src, i + 1, n);
        if (end === MORE && !final) {
          if (!this.copy(src, i, n)) return this.fail();
          this.token = STRING;
          return;
        }
        if (end < 0 || !this.copy(src, i, end)) return this.fail();
        i = end;
        if (this.stringIsKey) this.state = COLON;
        else this.valueDone();
        continue;
      }
      if (this.state === KEY) return this.fail();
      if (c === 0x7b || c === 0x5b) {
        this.opened = c;
        i++;
        while (i < n && isSpace(src[i])) i++;
        if (i >= n && !final) {
          this.token = OPENED;
          this.tail = new Uint8Array(0);
          return;
        }
        if (!this.open(src, i, n)) return this.fail();
        if (this.state === AFTER_VALUE) i++;  // the empty container's closer
        continue;
      }
      if (c === 0x2d || (c >= 0x30 && c <= 0x39)) {
        this.numberState = c === 0x2d ? N_MINUS : c === 0x30 ? N_ZERO : N_INT;
        const end = this.scanNumber(src, i + 1, n, final);
        if (end === MORE) {
          if (!this.copy(src, i, n)) return this.fail();
          this.token = NUMBER;
          return;
        }
        if (end < 0 || !this.copy(src, i, end)) return this.fail();
        i = end;
        this.valueDone();
        continue;
      }
      const word = c === 0x74 ? TRUE_UNITS : c === 0x66 ? FALSE_UNITS : c === 0x6e ? NULL_UNITS : null;
      if (!word) return this.fail();
      if (i + word.length > n && !final) {
        this.tail = src.slice(i);
        return;
      }
      if (!matchesWord(src, i, word) || !this.copy(src, i, i + word.length)) return this.fail();
      i += word.length;
      this.valueDone();
    }
  }
}
