// Body formatting shared by the page and the formatter worker. Pretty-printing
// works on tokens (see requests/jsonText), so what the user sees, copies and
// saves carries every number, escape and duplicate key exactly as received.
import { formatJsonText } from '../requests/jsonText';
import { formatXml } from '../requests/xmlText';
import type { Base64Body, ResponseHeaders, TruncatedBody } from '../store/types';

export { formatXml };

export type BodyLanguage = 'json' | 'html' | 'xml' | 'js' | 'text';

export function isBase64Body(body: unknown): body is Base64Body {
  return typeof body === 'object' && body !== null && (body as { type?: unknown }).type === 'base64';
}

/** A body the host kept in the artifact store (above 10 MiB). */
export function isTruncatedBody(body: unknown): body is TruncatedBody {
  return (
    typeof body === 'object' &&
    body !== null &&
    (body as { truncated?: unknown }).truncated === true &&
    typeof (body as { artifactId?: unknown }).artifactId === 'string'
  );
}

/** A parsed body (the page's own failure responses): any object that is no base64 body. */
export function isObjectBody(body: unknown): body is object {
  return typeof body === 'object' && body !== null && !isBase64Body(body);
}

/** The lower-cased text value of the first "content-type" header (any case); list values are passed over. */
export function getContentType(headers: ResponseHeaders | Record<string, unknown> | null | undefined): string | undefined {
  if (!headers || typeof headers !== 'object') return undefined;
  for (const [name, value] of Object.entries(headers)) {
    if (name.toLowerCase() === 'content-type' && typeof value === 'string') return value.toLowerCase();
  }
  return undefined;
}

export function detectLanguage(contentType: string | null | undefined, body?: unknown): BodyLanguage {
  if (isObjectBody(body)) return 'json';
  const type = (contentType ?? '').toLowerCase();
  if (type.includes('json')) return 'json';
  if (type.includes('html')) return 'html';
  if (type.includes('xml')) return 'xml';
  if (type.includes('javascript')) return 'js';
  return 'text';
}

/** The first character that is not white space (as `trim` counts it), or the empty text. */
export function firstNonBlank(text: string): string {
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (!/\s/.test(ch)) return ch;
  }
  return '';
}

/** Two-space indentation token by token; text that is no valid JSON comes back unchanged. */
export function formatJson(text: string): string {
  return formatJsonText(text) ?? text;
}

/**
 * Text as is; a parsed body as indented JSON; null and absent as the empty
 * text. A base64 body has no text form here (its bytes are shown by the byte
 * views and saved as bytes), so it gives the empty text too.
 */
export function bodyToText(body: unknown): string {
  if (typeof body === 'string') return body;
  if (body === null || body === undefined) return '';
  if (isBase64Body(body)) return '';
  if (typeof body === 'object') return JSON.stringify(body, null, 2) ?? '';
  return String(body);
}

/** The body as the viewer shows it; nothing for a null or absent body. */
export function formatResponseBody(headers: ResponseHeaders | null | undefined, body: unknown): string | undefined {
  if (body === null || body === undefined) return undefined;
  const text = bodyToText(body);
  let language = detectLanguage(getContentType(headers) ?? '', body);
  if (language === 'text') {
    const first = firstNonBlank(text);
    if (first === '{' || first === '[') language = 'json';
    else if (first === '<') language = 'xml';
  }
  if (language === 'json') return formatJson(text);
  if (language === 'xml' || language === 'html') return formatXml(text);
  return text;
}
