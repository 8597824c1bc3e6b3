// Byte-exact encoders shared by the builders and the OAuth 1.0 signer.

const utf8 = new TextEncoder();
const HEX = '0123456789ABCDEF';

function isUnreserved(code: number): boolean {
  return (
    (code >= 0x30 && code <= 0x39) || // 0-9
    (code >= 0x41 && code <= 0x5a) || // A-Z
    (code >= 0x61 && code <= 0x7a) || // a-z
    code === 0x2d || code === 0x2e || code === 0x5f || code === 0x7e // - . _ ~
  );
}

/**
 * RFC 3986 percent-encoding: every UTF-8 byte except letters, digits and
 * "-", ".", "_", "~" becomes "%" and two upper-case hex digits.
 */
export function oauthPercentEncode(text: string | null | undefined): string {
  const source = text == null ? '' : String(text);
  let plain = true;
  for (let i = 0; i < source.length; i++) {
    if (!isUnreserved(source.charCodeAt(i))) {
      plain = false;
      break;
    }
  }
  if (plain) return source;
  // TextEncoder turns a lone surrogate into U+FFFD instead of throwing.
  const bytes = utf8.encode(source);
  let out = '';
  for (const byte of bytes) {
    out += isUnreserved(byte) ? String.fromCharCode(byte) : '%' + HEX[byte >> 4] + HEX[byte & 15];
  }
  return out;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  }
  return btoa(binary);
}

/** Base64 of the UTF-8 bytes of a text (RFC 7617 for Basic credentials). */
export function utf8ToBase64(text: string): string {
  return bytesToBase64(utf8.encode(text));
}

export function utf8Bytes(text: string): Uint8Array<ArrayBuffer> {
  return utf8.encode(text);
}

/** Lower-case hex of random bytes from the cryptographic source. */
export function randomHex(byteCount: number): string {
  const bytes = new Uint8Array(byteCount);
  globalThis.crypto.getRandomValues(bytes);
  let out = '';
  for (const byte of bytes) out += byte.toString(16).padStart(2, '0');
  return out;
}

/**
 * A query-string component encoded once: only RFC 3986 unreserved characters
 * stay, so "&", "=", "+", "#", "%" and space can never change the pairs.
 */
export function encodeQueryComponent(text: string): string {
  return oauthPercentEncode(text);
}

/**
 * Reads one query component the way a form decoder does ("+" is a space);
 * malformed escapes are kept as written.
 */
export function decodeFormComponent(text: string): string {
  const spaced = text.includes('+') ? text.replace(/\+/g, ' ') : text;
  return decodePercent(spaced);
}

/** Percent-decoding alone; "+" stays "+". Malformed escapes are kept as written. */
export function decodePercent(text: string): string {
  if (!text.includes('%')) return text;
  try {
    return decodeURIComponent(text);
  } catch {
    return text.replace(/(?:%[0-9A-Fa-f]{2})+/g, (run) => {
      try {
        return decodeURIComponent(run);
      } catch {
        return run;
      }
    });
  }
}

/** The text as a regular-expression pattern that matches exactly itself. */
export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Parses a request URL: what the builder sends is what this makes of the text. */
export function parseRequestUrl(text: string): URL {
  return new URL(text);
}

export interface PathSpelling {
  /** The text, or its part before a "?" or "#", as the parser writes it in a path. */
  path: string;
  /** The part after a "#", as the parser writes a fragment; null without one. */
  fragment: string | null;
  /** False when a "?" or "#" in the text ended the path early. */
  whole: boolean;
}

/**
 * How text put into a URL path reads once parsed: some characters escaped
 * (space, `"`, "{", non-ASCII …), others kept ("%", "[", "|" …), "\" read as
 * "/". A "?" or "#" in the text ends the path and changes the URL's parts:
 * the builder then sends the request's own query in place of the part after
 * "?", and the part after "#" as the fragment.
 */
export function spellInUrlPath(text: string): PathSpelling {
  // A mark on each side keeps the text from being a dot segment or losing
  // edge spaces, and the closing one shows which part the text ended in.
  const url = parseRequestUrl(`https://h/_${text}_`);
  const path = url.pathname.slice('/_'.length);
  if (url.hash) return { path, fragment: url.hash.slice(1, -1), whole: false };
  if (url.search) return { path, fragment: null, whole: false };
  return { path: path.slice(0, -1), fragment: null, whole: true };
}
