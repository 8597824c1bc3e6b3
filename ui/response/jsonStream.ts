// JSON re-indented as its bytes arrive, so a body read in slices is formatted
// while the rest is still being read. The layout and the checks are those of
// formatJsonUnits (requests/jsonText.ts): the same input gives the same bytes,
// or null for the same inputs. A token cut by a slice boundary waits for the
// next slice; what came before it is formatted already.

import { FALSE_UNITS, isHexUnit, matchesWord, NULL_UNITS, scanNumber, TRUE_UNITS } from '../requests/jsonText';

const MAX_GROWTH = 16;
const GROWTH_ALLOWANCE = 1 << 20;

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

function isNumberUnit(c: number): boolean {
  return (c >= 0x30 && c <= 0x39) || c === 0x2d || c === 0x2b || c === 0x2e || c === 0x65 || c === 0x45;
}

function scanString(src: Uint8Array, i: number, n: number): number {
  i++;
  while (i < n) {
    const c = src[i];
    if (c === 0x22) return i + 1;
    if (c === 0x5c) {
      if (i + 1 >= n) return MORE;
      const e = src[i + 1];
      if (e === 0x75) {
        for (let k = 2; k < 6; k++) {
          if (i + k >= n) return MORE;
          if (!isHexUnit(src[i + k])) return BAD;
        }
        i += 6;
      } else if (e === 0x22 || e === 0x5c || e === 0x2f || e === 0x62 || e === 0x66 || e === 0x6e || e === 0x72 || e === 0x74) {
        i += 2;
      } else return BAD;
    } else if (c < 0x20) return BAD;
    else i++;
  }
  return MORE;
}

export class JsonFormatStream {
  private out: Uint8Array;
  private w = 0;
  private limit: number;
  private containers = new Uint8Array(64);
  private depth = 0;
  private state = VALUE;
  /** The one top-level value is whole; only white space may follow. */
  private complete = false;
  private failed = false;
  /** Bytes of a token that the last slice cut, waiting for the next. */
  private tail: Uint8Array = new Uint8Array(0);
  private received = 0;

  /** `expected` is the length the whole input will have, when known: it sizes the output and bounds its growth. */
  constructor(
    expected = 0,
    private readonly indent = 2,
  ) {
    this.out = new Uint8Array(Math.max(64, expected + (expected >> 1) + 64));
    this.limit = expected > 0 ? expected * MAX_GROWTH + GROWTH_ALLOWANCE : Infinity;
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
    }
    this.run(src, false);
    return !this.failed;
  }

  /** The formatted input, or null when it is not one valid JSON value (or formatting would outgrow the bound). */
  finish(): Uint8Array | null {
    if (!this.failed) this.run(this.tail, true);
    if (this.failed || !this.complete) return null;
    if (this.w > this.received * MAX_GROWTH + GROWTH_ALLOWANCE) return null;
    return this.out.subarray(0, this.w);
  }

  private fail(): void {
    this.failed = true;
    this.tail = new Uint8Array(0);
    this.out = new Uint8Array(0);
    this.w = 0;
  }

  private reserve(extra: number): boolean {
    if (this.w + extra <= this.out.length) return true;
    if (this.w + extra > this.limit) return false;
    const grown = new Uint8Array(Math.min(this.limit, Math.max(this.out.length * 2, this.w + extra + 64)));
    grown.set(this.out.subarray(0, this.w));
    this.out = grown;
    return true;
  }

  private newline(): boolean {
    const spaces = this.depth * this.indent;
    if (!this.reserve(spaces + 1)) return false;
    this.out[this.w++] = 0x0a;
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

  /** Formats what `src` holds; keeps a cut token for later unless `final`. */
  private run(src: Uint8Array, final: boolean): void {
    const n = src.length;
    let i = 0;
    const wait = (at: number) => {
      this.tail = src.slice(at);
    };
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
      const start = i;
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
        } else return this.fail();
      } else if (this.state === COLON) {
        if (c !== 0x3a || !this.byte(0x3a) || !this.byte(0x20)) return this.fail();
        i++;
        this.state = VALUE;
        continue;
      } else if (this.state === KEY) {
        if (c !== 0x22) return this.fail();
        const end = scanString(src, i, n);
        if (end === MORE && !final) return wait(start);
        if (end < 0 || !this.copy(src, i, end)) return this.fail();
        i = end;
        this.state = COLON;
        continue;
      } else if (c === 0x7b || c === 0x5b) {
        const close = c === 0x7b ? 0x7d : 0x5d;
        i++;
        while (i < n && isSpace(src[i])) i++;
        // Whether the container is empty shows only at its next token.
        if (i >= n && !final) return wait(start);
        if (i < n && src[i] === close) {
          if (!this.byte(c) || !this.byte(close)) return this.fail();
          i++;
        } else {
          if (this.depth === this.containers.length) {
            const grown = new Uint8Array(this.depth * 2);
            grown.set(this.containers);
            this.containers = grown;
          }
          this.containers[this.depth++] = c === 0x7b ? 1 : 2;
          if (!this.byte(c) || !this.newline()) return this.fail();
          this.state = c === 0x7b ? KEY : VALUE;
          continue;
        }
      } else {
        let end: number;
        if (c === 0x22) {
          end = scanString(src, i, n);
          if (end === MORE && !final) return wait(start);
        } else if (c === 0x2d || (c >= 0x30 && c <= 0x39)) {
          let j = i;
          while (j < n && isNumberUnit(src[j])) j++;
          // Digits up to the end may go on in the next slice.
          if (j >= n && !final) return wait(start);
          end = scanNumber(src, i, n);
        } else {
          const word = c === 0x74 ? TRUE_UNITS : c === 0x66 ? FALSE_UNITS : c === 0x6e ? NULL_UNITS : null;
          if (!word) return this.fail();
          if (i + word.length > n && !final) return wait(start);
          end = matchesWord(src, i, word) ? i + word.length : BAD;
        }
        if (end < 0 || !this.copy(src, i, end)) return this.fail();
        i = end;
      }
      this.state = AFTER_VALUE;
      if (this.depth === 0) this.complete = true;
    }
  }
}
