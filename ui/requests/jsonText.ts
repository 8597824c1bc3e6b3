// JSON texts are compacted token by token, never through parse-and-stringify:
// numbers beyond double precision, key order and duplicate keys reach the wire
// exactly as the user wrote them.

function isJsonWhitespace(code: number): boolean {
  return code === 0x20 || code === 0x09 || code === 0x0a || code === 0x0d;
}

/** True when the text is one valid JSON value. */
export function isValidJson(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

/** Removes the white space between tokens of a valid JSON text; strings stay byte for byte. */
export function stripJsonWhitespace(text: string): string {
  let out = '';
  let runStart = 0;
  let i = 0;
  const n = text.length;
  while (i < n) {
    const code = text.charCodeAt(i);
    if (code === 0x22 /* " */) {
      i++;
      while (i < n) {
        const c = text.charCodeAt(i);
        if (c === 0x5c /* \ */) i += 2;
        else if (c === 0x22) {
          i++;
          break;
        } else i++;
      }
      continue;
    }
    if (isJsonWhitespace(code)) {
      out += text.slice(runStart, i);
      while (i < n && isJsonWhitespace(text.charCodeAt(i))) i++;
      runStart = i;
      continue;
    }
    i++;
  }
  return runStart === 0 ? text : out + text.slice(runStart);
}

/** The compact form of a JSON text, or null when it is not valid JSON. */
export function compactJson(text: string): string | null {
  return isValidJson(text) ? stripJsonWhitespace(text) : null;
}

/** Code units of a JSON text: UTF-8 bytes, or UTF-16 units for text with lone surrogates. */
type JsonUnits = Uint8Array | Uint16Array;

// Formatting stops rather than let pathological nesting (indentation grows
// with depth squared) exhaust memory; such text is answered unformatted.
const MAX_GROWTH = 16;
const GROWTH_ALLOWANCE = 1 << 20;

export function isHexUnit(c: number): boolean {
  return (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x46) || (c >= 0x61 && c <= 0x66);
}

/** End of the string token starting at `i` (its opening quote), or -1 when it is not valid JSON. */
function scanString(src: JsonUnits, i: number, n: number): number {
  i++;
  while (i < n) {
    const c = src[i];
    if (c === 0x22) return i + 1;
    if (c === 0x5c) {
      const e = src[i + 1];
      if (e === 0x75) {
        if (!(isHexUnit(src[i + 2]) && isHexUnit(src[i + 3]) && isHexUnit(src[i + 4]) && isHexUnit(src[i + 5]))) return -1;
        i += 6;
      } else if (e === 0x22 || e === 0x5c || e === 0x2f || e === 0x62 || e === 0x66 || e === 0x6e || e === 0x72 || e === 0x74) {
        i += 2;
      } else return -1;
    } else if (c < 0x20) return -1;
    else i++;
  }
  return -1;
}

function scanDigits(src: JsonUnits, i: number, n: number): number {
  const start = i;
  while (i < n && src[i] >= 0x30 && src[i] <= 0x39) i++;
  return i === start ? -1 : i;
}

/** End of the number token starting at `i`, or -1 when it breaks the JSON number grammar. */
export function scanNumber(src: JsonUnits, i: number, n: number): number {
  if (src[i] === 0x2d) i++;
  const first = src[i];
  if (first === 0x30) i++;
  else if (first >= 0x31 && first <= 0x39) i = scanDigits(src, i, n);
  else return -1;
  if (src[i] === 0x2e) {
    i = scanDigits(src, i + 1, n);
    if (i < 0) return -1;
  }
  const e = src[i];
  if (e === 0x65 || e === 0x45) {
    i++;
    if (src[i] === 0x2b || src[i] === 0x2d) i++;
    i = scanDigits(src, i, n);
  }
  return i;
}

export function matchesWord(src: JsonUnits, i: number, word: readonly number[]): boolean {
  for (let k = 0; k < word.length; k++) if (src[i + k] !== word[k]) return false;
  return true;
}

export const TRUE_UNITS = [0x74, 0x72, 0x75, 0x65];
export const FALSE_UNITS = [0x66, 0x61, 0x6c, 0x73, 0x65];
export const NULL_UNITS = [0x6e, 0x75, 0x6c, 0x6c];

// What the next token may be.
const VALUE = 0;
const AFTER_VALUE = 1;
const KEY = 2;
const COLON = 3;

/**
 * Re-indents valid JSON in one pass over its code units, checking the grammar
 * as it goes; tokens are copied unit for unit. Null when the input is not one
 * valid JSON value (or formatting would outgrow the guard above).
 */
export function formatJsonUnits<T extends JsonUnits>(src: T, indent = 2): T | null {
  const n = src.length;
  const limit = n * MAX_GROWTH + GROWTH_ALLOWANCE;
  // BYTES_PER_ELEMENT rather than instanceof: encoders of another realm (tests) make their own arrays.
  const make = (size: number) => (src.BYTES_PER_ELEMENT === 1 ? new Uint8Array(size) : new Uint16Array(size)) as T;
  let capacity = n + (n >> 1) + 64;
  let out = make(capacity);
  let w = 0;
  let containers = new Uint8Array(64); // 1 object, 2 array
  let depth = 0;
  let i = 0;
  let state = VALUE;

  const reserve = (extra: number): boolean => {
    if (w + extra <= capacity) return true;
    if (w + extra > limit) return false;
    capacity = Math.min(limit, Math.max(capacity * 2, w + extra + 64));
    const grown = make(capacity);
    grown.set(out.subarray(0, w));
    out = grown;
    return true;
  };
  const newline = (): boolean => {
    const spaces = depth * indent;
    if (!reserve(spaces + 1)) return false;
    out[w++] = 0x0a;
    out.fill(0x20, w, w + spaces);
    w += spaces;
    return true;
  };
  const copy = (from: number, to: number): boolean => {
    const len = to - from;
    if (!reserve(len)) return false;
    if (len > 16) out.set(src.subarray(from, to), w);
    else for (let k = from; k < to; k++) out[w + k - from] = src[k];
    w += len;
    return true;
  };
  const skipSpace = () => {
    while (i < n) {
      const c = src[i];
      if (c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09) i++;
      else break;
    }
  };

  for (;;) {
    skipSpace();
    if (i >= n) return null;
    const c = src[i];
    if (state === AFTER_VALUE) {
      const top = containers[depth - 1];
      if (c === 0x2c) {
        if (!reserve(1)) return null;
        out[w++] = 0x2c;
        if (!newline()) return null;
        i++;
        state = top === 1 ? KEY : VALUE;
        continue;
      }
      if ((c === 0x7d && top === 1) || (c === 0x5d && top === 2)) {
        depth--;
        if (!newline() || !reserve(1)) return null;
        out[w++] = c;
        i++;
      } else return null;
    } else if (state === COLON) {
      if (c !== 0x3a || !reserve(2)) return null;
      out[w++] = 0x3a;
      out[w++] = 0x20;
      i++;
      state = VALUE;
      continue;
    } else if (state === KEY) {
      if (c !== 0x22) return null;
      const end = scanString(src, i, n);
      if (end < 0 || !copy(i, end)) return null;
      i = end;
      state = COLON;
      continue;
    } else if (c === 0x7b || c === 0x5b) {
      const close = c === 0x7b ? 0x7d : 0x5d;
      i++;
      skipSpace();
      if (i < n && src[i] === close) {
        if (!reserve(2)) return null;
        out[w++] = c;
        out[w++] = close;
        i++;
      } else {
        if (depth === containers.length) {
          const grown = new Uint8Array(depth * 2);
          grown.set(containers);
          containers = grown;
        }
        containers[depth++] = c === 0x7b ? 1 : 2;
        if (!reserve(1)) return null;
        out[w++] = c;
        if (!newline()) return null;
        state = c === 0x7b ? KEY : VALUE;
        continue;
      }
    } else {
      let end: number;
      if (c === 0x22) end = scanString(src, i, n);
      else if (c === 0x2d || (c >= 0x30 && c <= 0x39)) end = scanNumber(src, i, n);
      else if (c === 0x74 && matchesWord(src, i, TRUE_UNITS)) end = i + 4;
      else if (c === 0x66 && matchesWord(src, i, FALSE_UNITS)) end = i + 5;
      else if (c === 0x6e && matchesWord(src, i, NULL_UNITS)) end = i + 4;
      else return null;
      if (end < 0 || !copy(i, end)) return null;
      i = end;
    }
    // A value (scalar, empty container or closed container) is complete here.
    state = AFTER_VALUE;
    if (depth === 0) {
      skipSpace();
      return i === n ? (out.subarray(0, w) as T) : null;
    }
  }
}

const utf8Encoder = new TextEncoder();
const utf8Decoder = new TextDecoder();
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

function isWellFormed(text: string): boolean {
  const native = (text as { isWellFormed?: () => boolean }).isWellFormed;
  return typeof native === 'function' ? native.call(text) : !LONE_SURROGATE.test(text);
}

function unitsToString(units: Uint16Array): string {
  let out = '';
  for (let at = 0; at < units.length; at += 8192) {
    out += String.fromCharCode.apply(null, units.subarray(at, at + 8192) as unknown as number[]);
  }
  return out;
}

/**
 * A valid JSON text re-indented token by token (two spaces by default), in the
 * layout JSON.stringify would give; numbers, escapes, key order and duplicate
 * keys stay as written. Null when the text is not valid JSON.
 */
export function formatJsonText(text: string, indent = 2): string | null {
  try {
    if (isWellFormed(text)) {
      const out = formatJsonUnits(utf8Encoder.encode(text), indent);
      return out && utf8Decoder.decode(out);
    }
    // UTF-8 cannot carry a lone surrogate; work on the UTF-16 units instead.
    const units = new Uint16Array(text.length);
    for (let k = 0; k < text.length; k++) units[k] = text.charCodeAt(k);
    const out = formatJsonUnits(units, indent);
    return out && unitsToString(out);
  } catch {
    // Output beyond what a string can hold.
    return null;
  }
}
