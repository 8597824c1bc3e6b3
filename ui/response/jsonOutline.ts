// The part of a JSON document that path suggestions look at, read from its
// UTF-8 bytes as they arrive: every object with all its keys, but only the
// first items of each array, and no scalar values. Parsing a body of hundreds
// of megabytes whole would cost the worker several times its size in objects
// for suggestions that read a few kilobytes of it, and reading it as it comes
// means its bytes need not be kept for this.
import { SUGGESTION_ARRAY_ITEMS } from './jsonPaths';

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;
const COLON = 0x3a;
const OPEN_OBJECT = 0x7b;
const CLOSE_OBJECT = 0x7d;
const OPEN_ARRAY = 0x5b;
const CLOSE_ARRAY = 0x5d;

function isSpace(c: number): boolean {
  return c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
}

function endsScalar(c: number): boolean {
  return c === COMMA || c === CLOSE_ARRAY || c === CLOSE_OBJECT || isSpace(c);
}

function startsScalar(c: number): boolean {
  return c === 0x2d || (c >= 0x30 && c <= 0x39) || c === 0x74 || c === 0x66 || c === 0x6e;
}

// What the next token may be.
const VALUE = 0;
const KEY = 1;
const AFTER_KEY = 2;
const AFTER_VALUE = 3;

// The token a piece's end cut, to go on with in the next.
const NONE = 0;
const STRING = 1;
const SCALAR = 2;
/** A container past the kept items of an array: only its strings and brackets are followed. */
const SKIPPED = 3;

interface Frame {
  value: Record<string, unknown> | unknown[];
  array: boolean;
  /** Items read so far (of an array). */
  count: number;
  key: string;
}

// What a byte is to a skipped item.
const PLAIN = 0;
const QUOTE_CLASS = 1;
const ESCAPE = 2;
const OPENS = 3;
const CLOSES = 4;
const SKIP_CLASS = new Uint8Array(256);
SKIP_CLASS[QUOTE] = QUOTE_CLASS;
SKIP_CLASS[BACKSLASH] = ESCAPE;
SKIP_CLASS[OPEN_OBJECT] = SKIP_CLASS[OPEN_ARRAY] = OPENS;
SKIP_CLASS[CLOSE_OBJECT] = SKIP_CLASS[CLOSE_ARRAY] = CLOSES;

const failure = () => new SyntaxError('Unexpected token in JSON');

/**
 * The outline of a JSON text fed piece by piece: what JSON.parse gives, except
 * that arrays hold at most `items` items and scalars are null. Refuses text
 * that is not JSON in its structure; scalars are not checked, nor, inside a
 * skipped item, anything but its brackets and strings.
 */
export class JsonOutlineStream {
  private readonly stack: Frame[] = [];
  private root: unknown = null;
  private expect = VALUE;
  /** Just after an opening bracket: the container may close at once. */
  private opened = false;
  private token = NONE;
  private escaped = false;
  /** The key being read, its bytes quotes and all; null in a string that is no key. */
  private keyBytes: number[] | null = null;
  /** The kinds of the containers open in a skipped item (1 object, 2 array), outermost first. */
  private skipped = new Uint8Array(64);
  private skipDepth = 0;
  private inSkippedString = false;
  private failed = false;
  private readonly decoder = new TextDecoder();

  constructor(private readonly items = SUGGESTION_ARRAY_ITEMS) {}

  /** False once the text is known not to be JSON. */
  get ok(): boolean {
    return !this.failed;
  }

  push(bytes: Uint8Array): boolean {
    if (this.failed) return false;
    try {
      this.run(bytes);
    } catch {
      this.failed = true;
    }
    return !this.failed;
  }

  /** The outline of the whole text; throws a SyntaxError when it was no JSON. */
  finish(): unknown {
    if (!this.failed && this.token === SCALAR) this.valueDone(null);
    if (this.failed || this.token !== NONE || this.stack.length > 0 || this.expect !== AFTER_VALUE) throw failure();
    return this.root;
  }

  private run(src: Uint8Array): void {
    const n = src.length;
    let i = 0;
    while (i < n) {
      const token = this.token;
      if (token === STRING) i = this.string(src, i, n);
      else if (token === SKIPPED) i = this.skip(src, i, n);
      else if (token === SCALAR) {
        while (i < n && !endsScalar(src[i])) i++;
        if (i < n) this.valueDone(null);
      } else {
        const c = src[i++];
        if (!isSpace(c)) this.step(c);
      }
    }
  }

  private place(value: unknown): void {
    const top = this.stack[this.stack.length - 1];
    if (!top) this.root = value;
    else if (top.array) {
      if (top.count < this.items) (top.value as unknown[]).push(value);
      top.count++;
    } else (top.value as Record<string, unknown>)[top.key] = value;
  }

  private valueDone(value: unknown): void {
    this.token = NONE;
    this.place(value);
    this.expect = AFTER_VALUE;
  }

  /** A token's first byte (no white space), no token being cut. */
  private step(c: number): void {
    const top = this.stack[this.stack.length - 1];
    if (this.expect === AFTER_VALUE) {
      if (!top) throw failure();
      if (c === COMMA) this.expect = top.array ? VALUE : KEY;
      else if (c === (top.array ? CLOSE_ARRAY : CLOSE_OBJECT)) this.stack.pop();
      else throw failure();
      return;
    }
    if (this.opened) {
      this.opened = false;
      if (c === (this.expect === KEY ? CLOSE_OBJECT : CLOSE_ARRAY)) {
        this.stack.pop();
        this.expect = AFTER_VALUE;
        return;
      }
    }
    if (this.expect === KEY) {
      if (c !== QUOTE) throw failure();
      this.token = STRING;
      this.escaped = false;
      this.keyBytes = [QUOTE];
      return;
    }
    if (this.expect === AFTER_KEY) {
      if (c !== COLON) throw failure();
      this.expect = VALUE;
      return;
    }
    if (c === OPEN_OBJECT || c === OPEN_ARRAY) {
      if (top && top.array && top.count >= this.items) {
        // Nothing in it is kept: it is only read to its end.
        top.count++;
        this.token = SKIPPED;
        this.skipped[0] = c === OPEN_OBJECT ? 1 : 2;
        this.skipDepth = 1;
        this.inSkippedString = false;
        this.escaped = false;
        return;
      }
      // A prototype-less object: a "__proto__" key is a key like any other, as JSON.parse makes it.
      const value = c === OPEN_OBJECT ? (Object.create(null) as Record<string, unknown>) : [];
      this.place(value);
      this.stack.push({ value, array: c === OPEN_ARRAY, count: 0, key: '' });
      this.expect = c === OPEN_OBJECT ? KEY : VALUE;
      this.opened = true;
      return;
    }
    if (c === QUOTE) {
      this.token = STRING;
      this.escaped = false;
      this.keyBytes = null;
    } else if (startsScalar(c)) this.token = SCALAR;
    else throw failure();
  }

  /** String bytes from `i`: the index after its closing quote, or `n`. */
  private string(src: Uint8Array, i: number, n: number): number {
    const keep = this.keyBytes;
    let escaped = this.escaped;
    for (; i < n; i++) {
      const c = src[i];
      keep?.push(c);
      if (escaped) escaped = false;
      else if (c === BACKSLASH) escaped = true;
      else if (c === QUOTE) {
        this.escaped = false;
        if (!keep) {
          this.valueDone(null);
          return i + 1;
        }
        this.token = NONE;
        this.keyBytes = null;
        this.stack[this.stack.length - 1].key = JSON.parse(this.decoder.decode(Uint8Array.from(keep))) as string;
        this.expect = AFTER_KEY;
        return i + 1;
      }
    }
    this.escaped = escaped;
    return n;
  }

  /** Bytes of a skipped item from `i`: the index after its closing bracket, or `n`. */
  private skip(src: Uint8Array, i: number, n: number): number {
    let depth = this.skipDepth;
    let inString = this.inSkippedString;
    let escaped = this.escaped;
    let kinds = this.skipped;
    while (i < n) {
      const c = src[i++];
      const kind = SKIP_CLASS[c];
      // Most bytes of a large body are plain ones in skipped items: one look each.
      if (kind === PLAIN) {
        escaped = false;
        continue;
      }
      if (inString) {
        if (escaped) escaped = false;
        else if (kind === ESCAPE) escaped = true;
        else if (kind === QUOTE_CLASS) inString = false;
      } else if (kind === QUOTE_CLASS) inString = true;
      else if (kind === OPENS) {
        if (depth === kinds.length) {
          const grown = new Uint8Array(depth * 2);
          grown.set(kinds);
          this.skipped = kinds = grown;
        }
        kinds[depth++] = c === OPEN_OBJECT ? 1 : 2;
      } else if (kind === CLOSES) {
        if (kinds[--depth] !== (c === CLOSE_OBJECT ? 1 : 2)) throw failure();
        if (depth === 0) {
          this.token = NONE;
          this.expect = AFTER_VALUE;
          break;
        }
      }
    }
    this.skipDepth = depth;
    this.inSkippedString = inString;
    this.escaped = escaped;
    return i;
  }
}

/** The outline of the JSON text in `pieces` (see JsonOutlineStream); throws on text that is no JSON. */
export function jsonOutline(pieces: readonly Uint8Array[], items = SUGGESTION_ARRAY_ITEMS): unknown {
  const stream = new JsonOutlineStream(items);
  for (const piece of pieces) if (!stream.push(piece)) break;
  return stream.finish();
}

/** Bytes an OutlineLater may hold back before it reads them at once. */
export const OUTLINE_BACKLOG_BYTES = 48 << 20;

/**
 * A JsonOutlineStream whose pieces wait until the worker is idle: formatting
 * is what the page waits for, the outline only later, for suggestions. The
 * pieces are read in order, one per `step`; past `backlog` bytes held back,
 * `push` reads the oldest at once, so waiting never costs more than that.
 */
export class OutlineLater {
  private readonly stream: JsonOutlineStream;
  private waiting: Uint8Array[] = [];
  private next = 0;
  private held = 0;
  private result: { value: unknown } | null = null;

  constructor(
    private readonly backlog = OUTLINE_BACKLOG_BYTES,
    items = SUGGESTION_ARRAY_ITEMS,
  ) {
    this.stream = new JsonOutlineStream(items);
  }

  /** Pieces are there to read. */
  get due(): boolean {
    return this.next < this.waiting.length;
  }

  /** Holds `bytes` (not copied: the caller leaves them as they are) to read later. */
  push(bytes: Uint8Array): void {
    if (!this.stream.ok || bytes.length === 0) return;
    this.waiting.push(bytes);
    this.held += bytes.length;
    while (this.held > this.backlog && this.step());
  }

  /** Reads the oldest piece held back; false when none was. */
  step(): boolean {
    if (!this.due) return false;
    const bytes = this.waiting[this.next];
    this.waiting[this.next++] = EMPTY_PIECE;
    this.held -= bytes.length;
    // A text found to be no JSON needs no more reading.
    if (!this.stream.push(bytes) || this.next === this.waiting.length) {
      this.waiting = [];
      this.next = 0;
      this.held = 0;
    }
    return true;
  }

  /** The outline of all pieces pushed (see JsonOutlineStream.finish); throws a SyntaxError when it was no JSON. */
  finish(): unknown {
    if (!this.result) {
      while (this.step());
      this.result = { value: this.stream.finish() };
    }
    return this.result.value;
  }
}

const EMPTY_PIECE = new Uint8Array(0);
