// The part of a JSON document that path suggestions look at, read from its
// UTF-8 bytes in pieces: every object with all its keys, but only the first
// items of each array, and no scalar values. Parsing a body of hundreds of
// megabytes whole would cost the worker several times its size in objects
// for suggestions that read a few kilobytes of it.
import { SUGGESTION_ARRAY_ITEMS } from './jsonPaths';

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;
const COLON = 0x3a;

function isSpace(c: number): boolean {
  return c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
}

function endsScalar(c: number): boolean {
  return c === -1 || c === COMMA || c === 0x5d || c === 0x7d || isSpace(c);
}

/** Bytes of several pieces read as one run. */
class PieceReader {
  private p = 0;
  private i = 0;
  constructor(private readonly pieces: readonly Uint8Array[]) {}

  /** The next byte that is no white space, not taken; -1 at the end. */
  peekNonSpace(): number {
    const { pieces } = this;
    for (; this.p < pieces.length; this.p++, this.i = 0) {
      const piece = pieces[this.p];
      while (this.i < piece.length && isSpace(piece[this.i])) this.i++;
      if (this.i < piece.length) return piece[this.i];
    }
    return -1;
  }

  next(): number {
    const { pieces } = this;
    while (this.p < pieces.length && this.i >= pieces[this.p].length) {
      this.p++;
      this.i = 0;
    }
    return this.p < pieces.length ? pieces[this.p][this.i++] : -1;
  }

  /** Takes a string from its opening quote; with `keep`, its bytes are collected there, quotes included. */
  string(keep: number[] | null): void {
    let escaped = false;
    this.next();
    keep?.push(QUOTE);
    for (;;) {
      const c = this.next();
      if (c === -1) throw new SyntaxError('Unterminated string in JSON');
      keep?.push(c);
      if (escaped) escaped = false;
      else if (c === BACKSLASH) escaped = true;
      else if (c === QUOTE) return;
    }
  }

  /** Takes a number or a literal. */
  scalar(): void {
    this.next();
    for (;;) {
      const c = this.peekRaw();
      if (endsScalar(c)) return;
      this.next();
    }
  }

  private peekRaw(): number {
    const { pieces } = this;
    while (this.p < pieces.length && this.i >= pieces[this.p].length) {
      this.p++;
      this.i = 0;
    }
    return this.p < pieces.length ? pieces[this.p][this.i] : -1;
  }
}

interface Frame {
  value: Record<string, unknown> | unknown[] | null;
  array: boolean;
  /** Items read so far (of an array). */
  count: number;
  key: string;
  /** Nothing in it is kept: it lies past the kept items of an array. */
  dead: boolean;
}

/**
 * The outline of the JSON text in `pieces`: what JSON.parse gives, except
 * that arrays hold at most `items` items and scalars are null. Throws on
 * text that is not JSON in its structure (scalars are not checked).
 */
export function jsonOutline(pieces: readonly Uint8Array[], items = SUGGESTION_ARRAY_ITEMS): unknown {
  const reader = new PieceReader(pieces);
  const decoder = new TextDecoder();
  const stack: Frame[] = [];
  let root: unknown = null;
  const place = (value: unknown) => {
    const top = stack[stack.length - 1];
    if (!top) root = value;
    else if (top.array) {
      if (!top.dead && top.count < items) (top.value as unknown[]).push(value);
      top.count++;
    } else if (!top.dead) (top.value as Record<string, unknown>)[top.key] = value;
  };
  const fail = (): never => {
    throw new SyntaxError('Unexpected token in JSON');
  };
  let expect: 'value' | 'key' | 'after' = 'value';
  // Just after an opening bracket: the container may close at once.
  let opened = false;
  for (;;) {
    const c = reader.peekNonSpace();
    const top = stack[stack.length - 1];
    if (expect === 'after') {
      if (!top) return c === -1 ? root : fail();
      if (c === COMMA) {
        reader.next();
        expect = top.array ? 'value' : 'key';
      } else if (c === (top.array ? 0x5d : 0x7d)) {
        reader.next();
        stack.pop();
      } else fail();
      continue;
    }
    if (opened && c === (expect === 'key' ? 0x7d : 0x5d)) {
      reader.next();
      stack.pop();
      opened = false;
      expect = 'after';
      continue;
    }
    opened = false;
    if (expect === 'key') {
      if (c !== QUOTE) fail();
      const bytes: number[] | null = top.dead ? null : [];
      reader.string(bytes);
      if (bytes) top.key = JSON.parse(decoder.decode(Uint8Array.from(bytes))) as string;
      if (reader.peekNonSpace() !== COLON) fail();
      reader.next();
      expect = 'value';
      continue;
    }
    if (c === 0x7b || c === 0x5b) {
      reader.next();
      const dead = top ? top.dead || (top.array && top.count >= items) : false;
      // A prototype-less object: a "__proto__" key is a key like any other, as JSON.parse makes it.
      const value = dead ? null : c === 0x7b ? (Object.create(null) as Record<string, unknown>) : [];
      place(value);
      stack.push({ value, array: c === 0x5b, count: 0, key: '', dead });
      expect = c === 0x7b ? 'key' : 'value';
      opened = true;
      continue;
    }
    if (c === QUOTE) reader.string(null);
    else if (c === 0x2d || (c >= 0x30 && c <= 0x39) || c === 0x74 || c === 0x66 || c === 0x6e) reader.scalar();
    else fail();
    place(null);
    expect = 'after';
  }
}
