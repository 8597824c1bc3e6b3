// JSON re-indented as its bytes arrive, so a body read in slices is formatted
// while the rest is still being read. The layout and the checks are those of
// formatJsonUnits (requests/jsonText.ts): the same input gives the same bytes,
// or null for the same inputs. A string or number cut by a slice boundary is
// written as far as it goes and its scan goes on in the next slice from the
// state it stopped in, so a token spanning many slices costs no more than one
// that does not; only a cut literal (at most four bytes) waits for the next.
//
// This is the worker's inner loop over hundreds of megabytes: the scan keeps
// its state in locals, classifies bytes by table, and checks the room left in
// the output once per token rather than once per byte written.

import { FALSE_UNITS, matchesWord, NULL_UNITS, TRUE_UNITS } from '../requests/jsonText';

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

// What may come next. After an opening bracket, the next token tells whether
// the container is empty ("{}" is written as it is, "{\n…" otherwise).
const VALUE = 0;
const AFTER_VALUE = 1;
const KEY = 2;
const COLON = 3;
const OPENED_OBJECT = 4;
const OPENED_ARRAY = 5;

/** A scan that ran into the end of the input before the token was whole. */
const MORE = -2;
/** A scan that found a token breaking the grammar. */
const BAD = -1;

/** What a token cut by the end of a slice was. */
const NONE = 0;
const STRING = 1;
const NUMBER = 2;

const EMPTY = new Uint8Array(0);

// Why the fast loop handed back: the input's end (or the value's), no room
// left in the piece, a string or number to go on with, a literal the input's
// end cuts, more nesting than the stack of containers holds, a fault.
const STOP_END = 0;
const STOP_ROOM = 1;
const STOP_TOKEN = 2;
const STOP_LITERAL = 3;
const STOP_DEEP = 4;
const STOP_BAD = 5;

function byteSet(codes: Iterable<number>): Uint8Array {
  const table = new Uint8Array(256);
  for (const c of codes) table[c] = 1;
  return table;
}

const SPACE = byteSet([0x20, 0x0a, 0x0d, 0x09]);
/** Bytes a string holds as they are: all but the quote, the backslash and control characters. */
const PLAIN = byteSet(Array.from({ length: 256 - 0x20 }, (_, k) => k + 0x20).filter((c) => c !== 0x22 && c !== 0x5c));
/** What may follow a backslash, "u" aside. */
const ESCAPED = byteSet([0x22, 0x5c, 0x2f, 0x62, 0x66, 0x6e, 0x72, 0x74]);
const HEX = byteSet([...'0123456789abcdefABCDEF'].map((ch) => ch.charCodeAt(0)));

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
/** In NUMBER_STEP: the byte does not go on with the number. */
const NO = 0xff;
/** A number's next state, at [state << 8 | byte]. */
const NUMBER_STEP = new Uint8Array(8 << 8).fill(NO);
/** The states a number may end in. */
const NUMBER_ENDS = byteSet([N_ZERO, N_INT, N_FRAC, N_EXP]);
{
  const on = (state: number, bytes: string, next: number) => {
    for (const ch of bytes) NUMBER_STEP[(state << 8) | ch.charCodeAt(0)] = next;
  };
  const digits = '0123456789';
  on(N_MINUS, '0', N_ZERO);
  on(N_MINUS, '123456789', N_INT);
  on(N_ZERO, '.', N_POINT);
  on(N_ZERO, 'eE', N_EXP_MARK);
  on(N_INT, digits, N_INT);
  on(N_INT, '.', N_POINT);
  on(N_INT, 'eE', N_EXP_MARK);
  on(N_POINT, digits, N_FRAC);
  on(N_FRAC, digits, N_FRAC);
  on(N_FRAC, 'eE', N_EXP_MARK);
  on(N_EXP_MARK, '+-', N_EXP_SIGN);
  on(N_EXP_MARK, digits, N_EXP);
  on(N_EXP_SIGN, digits, N_EXP);
  on(N_EXP, digits, N_EXP);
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
  private tail: Uint8Array = EMPTY;
  private received = 0;
  private readBytes = 0;
  /** The token the last slice cut, and where its scan stands. */
  private token = NONE;
  /** Where the scan of a cut string or number stands (see stringRest, numberRest). */
  private tokenState = 0;
  private stringIsKey = false;
  /** Why `tokens` handed back to `run`. */
  private stop = STOP_END;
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
      this.tail = EMPTY;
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
    this.out = EMPTY;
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
    this.tail = EMPTY;
    this.out = EMPTY;
    this.whole = [];
    this.w = 0;
  }

  /**
   * Seals the piece being written (`w` bytes of it) for a new one with room
   * for `extra` bytes; false when the output would outgrow its bound.
   */
  private seal(w: number, extra: number): boolean {
    if (this.sealed + w + extra > this.limit) return false;
    if (w > 0) {
      // A piece that came out short is copied to its length, so the page never holds the unused rest.
      this.whole.push(w === this.out.length ? this.out : this.out.slice(0, w));
      this.sealed += w;
    }
    this.out = new Uint8Array(Math.max(this.pieceBytes, extra));
    this.w = 0;
    return true;
  }

  /**
   * Copies the bytes of a string from `i` on, its scan standing in `escape`
   * (0 plain, -1 after a backslash, 1 to 4 the hex digits still due): the
   * index after the closing quote, BAD, or MORE when the input ends first
   * (`tokenState` then holds where the scan stands).
   */
  private stringRest(src: Uint8Array, i: number, n: number, escape: number): number {
    let out = this.out;
    let w = this.w;
    let end = MORE;
    while (i < n) {
      if (w === out.length) {
        if (!this.seal(w, 1)) {
          end = BAD;
          break;
        }
        out = this.out;
        w = 0;
      }
      if (escape === 0) {
        // Most of a string: bytes copied as they are, up to the end of the input or of the room.
        const stop = Math.min(n, i + out.length - w);
        let c = 0;
        while (i < stop && PLAIN[(c = src[i])] === 1) {
          out[w++] = c;
          i++;
        }
        if (i === stop) continue;
        out[w++] = c;
        i++;
        if (c === 0x22) {
          end = i;
          break;
        }
        if (c !== 0x5c) {
          end = BAD;
          break;
        }
        escape = -1;
        continue;
      }
      const c = src[i++];
      out[w++] = c;
      if (escape === -1) {
        if (c === 0x75) escape = 4;
        else if (ESCAPED[c] === 1) escape = 0;
        else {
          end = BAD;
          break;
        }
      } else if (HEX[c] === 1) escape--;
      else {
        end = BAD;
        break;
      }
    }
    this.w = w;
    this.tokenState = escape;
    return end;
  }

  /**
   * Copies the bytes of a number from `i` on, its scan standing in `state`:
   * where the number stops (`n` when the input ends first), or BAD when the
   * output outgrows its bound. `tokenState` then holds where the scan stands.
   */
  private numberRest(src: Uint8Array, i: number, n: number, state: number): number {
    let out = this.out;
    let w = this.w;
    for (;;) {
      const stop = Math.min(n, i + out.length - w);
      while (i < stop) {
        const c = src[i];
        const next = NUMBER_STEP[(state << 8) | c];
        if (next === NO) break;
        state = next;
        out[w++] = c;
        i++;
      }
      if (i < stop || i >= n) break;
      if (!this.seal(w, 1)) return BAD;
      out = this.out;
      w = 0;
    }
    this.w = w;
    this.tokenState = state;
    return i;
  }

  /**
   * Goes on with the string or number that the fast loop left or the last
   * slice cut, from `i`: the index after it, MORE (the input ends first) or BAD.
   */
  private tokenRest(src: Uint8Array, i: number, n: number, final: boolean): number {
    let end: number;
    if (this.token === STRING) {
      end = this.stringRest(src, i, n, this.tokenState);
      if (end === MORE && final) end = BAD;
    } else {
      end = this.numberRest(src, i, n, this.tokenState);
      if (end === n && !final) end = MORE;
      else if (end >= 0 && NUMBER_ENDS[this.tokenState] !== 1) end = BAD;
    }
    if (end < 0) return end;
    if (this.token === STRING && this.stringIsKey) this.state = COLON;
    else {
      this.state = AFTER_VALUE;
      if (this.depth === 0) this.complete = true;
    }
    this.token = NONE;
    return end;
  }

  /**
   * Formats what `src` holds; keeps a cut token's state for later unless
   * `final`. The common steps run in `tokens`, which hands every other one
   * (a full piece, an escape, a token cut by the slice's end, an error) back
   * here: the engine compiles the loop for what it has seen, and leaving it
   * for a step it has not seen costs a return rather than the rest of the
   * slice run without the compiled loop.
   */
  private run(src: Uint8Array, final: boolean): void {
    const n = src.length;
    let i = 0;
    for (;;) {
      if (this.token !== NONE) {
        i = this.tokenRest(src, i, n, final);
        if (i === MORE) return;
        if (i < 0) return this.fail();
      }
      i = this.tokens(src, i, n);
      switch (this.stop) {
        case STOP_END:
          if (this.complete ? i < n : final) this.fail();
          return;
        case STOP_ROOM:
          if (!this.seal(this.w, this.roomPerStep())) return this.fail();
          break;
        case STOP_DEEP: {
          const grown = new Uint8Array(this.containers.length * 2);
          grown.set(this.containers);
          this.containers = grown;
          break;
        }
        case STOP_LITERAL:
          if (final) return this.fail();
          this.tail = src.slice(i);
          return;
        case STOP_BAD:
          return this.fail();
        default:
        // STOP_TOKEN: the string or number at hand goes on in tokenRest.
      }
    }
  }

  /** Room that `tokens` keeps for any step but a string's or a number's: a literal, or a line end and the next line's indentation. */
  private roomPerStep(): number {
    return this.stripIndent ? 8 : 8 + (this.depth + 1) * this.indent;
  }

  /** The fast loop: formats tokens from `i` until a step it leaves to `run`, saying which in `stop`. */
  private tokens(src: Uint8Array, i: number, n: number): number {
    const strip = this.stripIndent;
    const indent = this.indent;
    const marks = this.marks;
    const containers = this.containers;
    const out = this.out;
    const cap = out.length;
    let w = this.w;
    let depth = this.depth;
    let state = this.state;
    let lines = this.lines;
    let leftOut = this.leftOut;
    let complete = this.complete;
    let stop = STOP_END;
    for (;;) {
      while (i < n && SPACE[src[i]] === 1) i++;
      if (complete || i >= n) break;
      if (w + (strip ? 8 : 8 + (depth + 1) * indent) > cap) {
        stop = STOP_ROOM;
        break;
      }
      const c = src[i];
      if (state === AFTER_VALUE || state >= OPENED_OBJECT) {
        // A line ends here: after a comma, after an opening bracket, or before a closing one.
        let opener = 0;
        let closer = 0;
        if (state === AFTER_VALUE) {
          const top = containers[depth - 1];
          if (c === 0x2c) state = top === 1 ? KEY : VALUE;
          else if (c === (top === 1 ? 0x7d : 0x5d)) {
            depth--;
            closer = c;
          } else {
            stop = STOP_BAD;
            break;
          }
          i++;
        } else {
          opener = state === OPENED_OBJECT ? 0x7b : 0x5b;
          if (c === opener + 2) {
            // Empty: "{}" or "[]" on the line it opened on.
            i++;
            out[w++] = opener;
            out[w++] = c;
            state = AFTER_VALUE;
            if (depth === 0) complete = true;
            continue;
          }
          if (depth === containers.length) {
            stop = STOP_DEEP;
            break;
          }
          containers[depth++] = opener === 0x7b ? 1 : 2;
          state = opener === 0x7b ? KEY : VALUE;
        }
        if (opener !== 0) out[w++] = opener;
        else if (closer === 0) out[w++] = 0x2c;
        out[w++] = 0x0a;
        if ((lines & LINE_MARK_MASK) === 0) {
          const start = this.sealed + w;
          if (strip) marks.push(start, start + leftOut, depth);
          else marks.push(start);
        }
        lines++;
        const spaces = depth * indent;
        if (strip) leftOut += spaces;
        else for (let k = 0; k < spaces; k++) out[w++] = 0x20;
        if (closer !== 0) {
          out[w++] = closer;
          state = AFTER_VALUE;
          if (depth === 0) complete = true;
        }
        continue;
      }
      if (state === COLON) {
        if (c !== 0x3a) {
          stop = STOP_BAD;
          break;
        }
        i++;
        out[w++] = 0x3a;
        out[w++] = 0x20;
        state = VALUE;
        continue;
      }
      if (c === 0x22) {
        // A string without escapes that fits in the room left ends here; any other goes on in tokenRest.
        out[w++] = c;
        i++;
        const end = Math.min(n, i + cap - w);
        let b = 0;
        while (i < end && PLAIN[(b = src[i])] === 1) {
          out[w++] = b;
          i++;
        }
        if (i === end || b !== 0x22) {
          this.token = STRING;
          this.tokenState = 0;
          this.stringIsKey = state === KEY;
          stop = STOP_TOKEN;
          break;
        }
        out[w++] = b;
        i++;
        if (state === KEY) {
          state = COLON;
          continue;
        }
      } else if (state === KEY) {
        stop = STOP_BAD;
        break;
      } else if (c === 0x7b || c === 0x5b) {
        state = c === 0x7b ? OPENED_OBJECT : OPENED_ARRAY;
        i++;
        continue;
      } else if (c === 0x2d || (c >= 0x30 && c <= 0x39)) {
        out[w++] = c;
        i++;
        let number = c === 0x2d ? N_MINUS : c === 0x30 ? N_ZERO : N_INT;
        const end = Math.min(n, i + cap - w);
        while (i < end) {
          const next = NUMBER_STEP[(number << 8) | src[i]];
          if (next === NO) break;
          number = next;
          out[w++] = src[i++];
        }
        if (i === end) {
          this.token = NUMBER;
          this.tokenState = number;
          stop = STOP_TOKEN;
          break;
        }
        if (NUMBER_ENDS[number] !== 1) {
          stop = STOP_BAD;
          break;
        }
      } else {
        const word = c === 0x74 ? TRUE_UNITS : c === 0x66 ? FALSE_UNITS : c === 0x6e ? NULL_UNITS : null;
        if (!word) {
          stop = STOP_BAD;
          break;
        }
        const len = word.length;
        if (i + len > n) {
          stop = STOP_LITERAL;
          break;
        }
        if (!matchesWord(src, i, word)) {
          stop = STOP_BAD;
          break;
        }
        for (let k = 0; k < len; k++) out[w++] = word[k];
        i += len;
      }
      state = AFTER_VALUE;
      if (depth === 0) complete = true;
    }
    this.w = w;
    this.depth = depth;
    this.state = state;
    this.lines = lines;
    this.leftOut = leftOut;
    this.complete = complete;
    this.stop = stop;
    return i;
  }
}
