// Header and Set-Cookie helpers of the detail panels.
import { Cookie } from 'tough-cookie';
import type { ResponseHeaders } from '../../store/types';

/** A header value as one line: list items joined by "; ", nothing for null. */
export function headerValueText(value: unknown): string {
  if (Array.isArray(value)) return value.map((item) => (item === null || item === undefined ? '' : String(item))).join('; ');
  if (value === null || value === undefined) return '';
  return String(value);
}

export function headerLines(headers: Record<string, unknown> | null | undefined): string {
  return Object.entries(headers ?? {})
    .map(([name, value]) => `${name}: ${headerValueText(value)}`)
    .join('\n');
}

/** The Set-Cookie values of a response (header name in any case); empty list items dropped. */
export function setCookieValues(headers: ResponseHeaders | Record<string, unknown> | null | undefined): string[] {
  if (!headers) return [];
  for (const [name, value] of Object.entries(headers)) {
    if (name.toLowerCase() !== 'set-cookie') continue;
    if (Array.isArray(value)) return value.filter((item) => typeof item === 'string' && item !== '');
    if (typeof value === 'string' && value !== '') return [value];
    return [];
  }
  return [];
}

export interface CookieRow {
  name: string;
  value: string;
  domain: string;
  path: string;
  expires: string;
  httpOnly: boolean;
  secure: boolean;
  /** The Set-Cookie text, for a value that did not parse. */
  raw?: string;
}

function isoOrNull(date: Date): string | null {
  return Number.isNaN(date.getTime()) ? null : date.toISOString();
}

/**
 * When the cookie expires, in ISO 8601; "Session" without an expiry. Max-Age
 * counts from `receivedAt` and wins over Expires, as a cookie jar reads them.
 */
export function cookieExpiryText(cookie: Cookie, receivedAt: number): string {
  const maxAge = cookie.maxAge as unknown;
  if (typeof maxAge === 'number' && Number.isFinite(maxAge)) {
    return isoOrNull(new Date(receivedAt + Math.max(0, maxAge) * 1000)) ?? 'Session';
  }
  if (maxAge === '-Infinity') return isoOrNull(new Date(receivedAt)) ?? 'Session';
  const expires = cookie.expires as unknown;
  if (!expires || expires === 'Infinity') return 'Session';
  if (expires instanceof Date) return isoOrNull(expires) ?? 'Session';
  if (typeof expires === 'number') return isoOrNull(new Date(expires)) ?? String(expires);
  if (typeof expires === 'string') return isoOrNull(new Date(expires)) ?? expires;
  return 'Session';
}

export type ParsedSetCookie = { kind: 'cookie'; cookie: Cookie } | { kind: 'empty' } | { kind: 'failed' };

/** The cookie-jar parser's reading of one Set-Cookie text: a cookie, nothing, or a failure. */
export function parseSetCookie(text: string): ParsedSetCookie {
  try {
    const cookie = Cookie.parse(text);
    return cookie ? { kind: 'cookie', cookie } : { kind: 'empty' };
  } catch {
    return { kind: 'failed' };
  }
}

export function cookieRowOf(text: string, receivedAt: number): CookieRow {
  const parsed = parseSetCookie(text);
  if (parsed.kind !== 'cookie') {
    return { name: '(unparsed)', value: text, domain: '', path: '', expires: '', httpOnly: false, secure: false, raw: text };
  }
  const { cookie } = parsed;
  return {
    name: cookie.key,
    value: cookie.value,
    domain: cookie.domain || '(host-only)',
    path: cookie.path || '/',
    expires: cookieExpiryText(cookie, receivedAt),
    httpOnly: !!cookie.httpOnly,
    secure: !!cookie.secure,
  };
}

export function responseCookieRows(headers: ResponseHeaders | null | undefined, receivedAt = Date.now()): CookieRow[] {
  return setCookieValues(headers).map((text) => cookieRowOf(text, receivedAt));
}
