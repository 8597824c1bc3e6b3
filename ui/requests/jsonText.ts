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

/**
 * A valid JSON text re-indented token by token (two spaces by default), in the
 * layout JSON.stringify would give; numbers, escapes, key order and duplicate
 * keys stay as written. Null when the text is not valid JSON.
 */
export function formatJsonText(text: string, indent = 2): string | null {
  if (!isValidJson(text)) return null;
  const unit = ' '.repeat(indent);
  const n = text.length;
  let out = '';
  let depth = 0;
  let i = 0;
  const nextSignificant = (from: number): number => {
    let j = from;
    while (j < n && isJsonWhitespace(text.charCodeAt(j))) j++;
    return j;
  };
  const newline = () => '\n' + unit.repeat(depth);
  while (i < n) {
    const ch = text[i];
    const code = text.charCodeAt(i);
    if (isJsonWhitespace(code)) {
      i++;
      continue;
    }
    if (ch === '"') {
      const start = i;
      i++;
      while (i < n) {
        const c = text.charCodeAt(i);
        if (c === 0x5c) i += 2;
        else if (c === 0x22) {
          i++;
          break;
        } else i++;
      }
      out += text.slice(start, i);
      continue;
    }
    if (ch === '{' || ch === '[') {
      const close = ch === '{' ? '}' : ']';
      const j = nextSignificant(i + 1);
      if (text[j] === close) {
        out += ch + close;
        i = j + 1;
        continue;
      }
      depth++;
      out += ch + newline();
      i++;
      continue;
    }
    if (ch === '}' || ch === ']') {
      depth--;
      out += newline() + ch;
      i++;
      continue;
    }
    if (ch === ',') {
      out += ',' + newline();
      i++;
      continue;
    }
    if (ch === ':') {
      out += ': ';
      i++;
      continue;
    }
    // Numbers and the literals true, false and null: copied exactly.
    const start = i;
    while (i < n) {
      const c = text[i];
      if (c === ',' || c === '}' || c === ']' || c === ':' || isJsonWhitespace(text.charCodeAt(i))) break;
      i++;
    }
    out += text.slice(start, i);
  }
  return out;
}
