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
