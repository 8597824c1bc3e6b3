// The one cookie jar of the page, on tough-cookie (RFC 6265 with public-suffix
// rules). The store keeps only its serialised form; every change loads it,
// applies one step and answers a new serialised form, so reducers stay pure.
import { Cookie, CookieJar, formatDate } from 'tough-cookie';
import type { SerializedCookie, SerializedCookieJar } from '../store/types';

/** The jar's rules, fixed whatever a stored form says about them. */
const JAR_OPTIONS = {
  rejectPublicSuffixes: true,
  looseMode: false,
  allowSpecialUseDomain: true,
  allowSecureOnLocal: true,
  enforceSecureOriginOnStorage: true,
  prefixSecurity: 'silent',
} as const;

const SERIALIZED_OPTIONS = {
  rejectPublicSuffixes: JAR_OPTIONS.rejectPublicSuffixes,
  enableLooseMode: JAR_OPTIONS.looseMode,
  allowSpecialUseDomain: JAR_OPTIONS.allowSpecialUseDomain,
  allowSecureOnLocal: JAR_OPTIONS.allowSecureOnLocal,
  enforceSecureOriginOnStorage: JAR_OPTIONS.enforceSecureOriginOnStorage,
  prefixSecurity: JAR_OPTIONS.prefixSecurity,
};

/** Host used for a cookie that has no domain of its own. */
export const LOOPBACK_HOST = 'localhost';

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function newCookieJar(): CookieJar {
  return new CookieJar(undefined, { ...JAR_OPTIONS });
}

/**
 * `name` stands in for `key`, and a `{$date}` expiry for its text. The jar
 * cannot hold a cookie without domain or path (it would drop it silently), so
 * such a cookie is kept as a host-only cookie of the loopback host at "/".
 */
function normalizeCookie(cookie: SerializedCookie): SerializedCookie {
  let out = cookie;
  if (out.key === undefined && typeof out.name === 'string') out = { ...out, key: out.name };
  if (typeof out.domain !== 'string' || out.domain === '') out = { ...out, domain: LOOPBACK_HOST, hostOnly: true };
  if (typeof out.path !== 'string' || out.path === '') out = { ...out, path: '/' };
  const expires = out.expires as unknown;
  if (expires && typeof expires === 'object' && typeof (expires as { $date?: unknown }).$date === 'string') {
    out = { ...out, expires: (expires as { $date: string }).$date };
  }
  return out;
}

/** A jar from its serialised form; a missing or unreadable form gives a new empty jar. */
export function loadCookieJar(serialized: SerializedCookieJar | null | undefined): CookieJar {
  if (!serialized) return newCookieJar();
  try {
    const cookies = Array.isArray(serialized.cookies) ? serialized.cookies.map(normalizeCookie) : serialized.cookies;
    return CookieJar.deserializeSync({ ...serialized, ...SERIALIZED_OPTIONS, cookies } as never);
  } catch (error) {
    console.error('Failed to deserialize CookieJar from JSON: ' + messageOf(error));
    return newCookieJar();
  }
}

export function serializeCookieJar(jar: CookieJar): SerializedCookieJar | null {
  try {
    return jar.serializeSync() as unknown as SerializedCookieJar;
  } catch {
    return null;
  }
}

export function emptyCookieJarJSON(): SerializedCookieJar | null {
  return serializeCookieJar(newCookieJar());
}

export function listJarCookies(serialized: SerializedCookieJar | null | undefined): SerializedCookie[] {
  return serialized && Array.isArray(serialized.cookies) ? serialized.cookies : [];
}

export function cookieName(cookie: SerializedCookie): string {
  return typeof cookie.key === 'string' ? cookie.key : typeof cookie.name === 'string' ? cookie.name : '';
}

function bareDomain(domain: unknown): string {
  return typeof domain === 'string' ? domain.replace(/^\./, '').toLowerCase() : '';
}

/** The Cookie header value the jar sends to `url`; empty when none applies. */
export function cookieStringForUrl(serialized: SerializedCookieJar | null | undefined, url: string | URL): string {
  if (!serialized) return '';
  return loadCookieJar(serialized).getCookieStringSync(String(url));
}

export interface JarChange {
  jarJSON: SerializedCookieJar | null;
  /** Rejection texts, one per cookie the jar refused. */
  errors: string[];
}

/** Stores each Set-Cookie text as if `url` had sent it; refused ones are reported and skipped. */
export function setCookiesInJar(
  serialized: SerializedCookieJar | null | undefined,
  setCookieTexts: readonly string[],
  url: string,
): JarChange {
  const jar = loadCookieJar(serialized);
  const errors: string[] = [];
  let stored = 0;
  for (const text of setCookieTexts) {
    try {
      if (!jar.setCookieSync(String(text), url)) throw new Error('Cookie failed to parse');
      stored += 1;
    } catch (error) {
      errors.push(messageOf(error));
    }
  }
  if (stored === 0) return { jarJSON: serialized ?? null, errors };
  return { jarJSON: serializeCookieJar(jar) ?? serialized ?? null, errors };
}

/** Keeps the cookies `keep` accepts; those the jar cannot restore are dropped and logged. */
function filterJar(
  serialized: SerializedCookieJar | null | undefined,
  keep: (cookie: SerializedCookie) => boolean,
  label: string,
): SerializedCookieJar | null {
  if (!serialized) return serialized ?? null;
  const kept: SerializedCookie[] = [];
  for (const cookie of listJarCookies(serialized)) {
    if (!keep(cookie)) continue;
    const normalized = normalizeCookie(cookie);
    if (typeof normalized.key !== 'string' || !Cookie.fromJSON(normalized)) {
      console.error(`Failed to restore cookie in ${label}: unreadable cookie ${cookieName(cookie) || 'unnamed'}`);
      continue;
    }
    kept.push(normalized);
  }
  // Filtering the stored form keeps every cookie exactly as it was, host-only flag included.
  return serializeCookieJar(loadCookieJar({ ...serialized, cookies: kept })) ?? serialized;
}

/**
 * Drops the cookies of `domain` and of its subdomains (a leading "." is
 * ignored on both sides); "badexample.com" is no subdomain of "example.com".
 * An empty domain drops the cookies that have no domain at all.
 */
export function clearDomainInJar(
  serialized: SerializedCookieJar | null | undefined,
  domain: string | null | undefined,
): SerializedCookieJar | null {
  const target = bareDomain(domain);
  return filterJar(
    serialized,
    (cookie) => {
      const own = bareDomain(cookie.domain);
      if (target === '') return own !== '';
      if (own === '') return true;
      return !(own === target || own.endsWith('.' + target));
    },
    'clearDomain',
  );
}

export interface CookieIdentity {
  /** The cookie's domain as stored; empty or null for a cookie without one. */
  domain: string | null | undefined;
  /** Compared only when given; a cookie without a path counts as "/". */
  path?: string;
  name: string;
}

function sameIdentity(cookie: SerializedCookie, id: CookieIdentity): boolean {
  if (cookieName(cookie) !== id.name) return false;
  const own = typeof cookie.domain === 'string' ? cookie.domain.toLowerCase() : '';
  if (own !== (id.domain ?? '').toLowerCase()) return false;
  return id.path === undefined || (cookie.path || '/') === id.path;
}

export function removeCookieInJar(
  serialized: SerializedCookieJar | null | undefined,
  id: CookieIdentity,
): SerializedCookieJar | null {
  return filterJar(serialized, (cookie) => !sameIdentity(cookie, id), 'removeCookie');
}

/**
 * An edit: the new text is stored first, and only when the jar accepts it is
 * the old cookie removed (unless the new one already took its place), so a
 * rejected edit loses nothing.
 */
export function replaceCookieInJar(
  serialized: SerializedCookieJar | null | undefined,
  old: CookieIdentity,
  setCookieText: string,
  url: string,
): JarChange {
  const jar = loadCookieJar(serialized);
  let created: Cookie | undefined;
  try {
    created = jar.setCookieSync(setCookieText, url);
    if (!created) throw new Error('Cookie failed to parse');
  } catch (error) {
    return { jarJSON: serialized ?? null, errors: [messageOf(error)] };
  }
  const next = serializeCookieJar(jar) ?? serialized ?? null;
  const replacedInPlace =
    created.key === old.name &&
    (created.domain ?? '').toLowerCase() === (old.domain ?? '').toLowerCase() &&
    (old.path === undefined || (created.path || '/') === old.path);
  return { jarJSON: replacedInPlace ? next : removeCookieInJar(next, old), errors: [] };
}

/** The URL a cookie of this domain is stored for from the cookie manager. */
export function managerUrlForDomain(domain: string | null | undefined): string {
  return `https://${bareDomain(domain) || LOOPBACK_HOST}/`;
}

function expiryText(expires: unknown): string | null {
  const raw =
    expires && typeof expires === 'object' ? (expires as { $date?: unknown }).$date : expires;
  if (raw === undefined || raw === null || raw === '' || raw === 'Infinity') return null;
  const date = raw instanceof Date ? raw : new Date(String(raw));
  // RFC 6265 wants an HTTP date; an ISO text would be read back as no expiry at all.
  return Number.isNaN(date.getTime()) ? String(raw) : formatDate(date);
}

/**
 * A stored cookie as Set-Cookie text for editing. A host-only cookie gets no
 * Domain attribute, so storing the text again keeps it host-only.
 */
export function cookieToSetCookieText(cookie: SerializedCookie): string {
  let text = `${cookieName(cookie)}=${cookie.value ?? ''}`;
  if (cookie.path) text += `; Path=${cookie.path}`;
  const expires = expiryText(cookie.expires);
  if (expires) text += `; Expires=${expires}`;
  const maxAge = typeof cookie.maxAge === 'number' ? cookie.maxAge : Number(cookie.maxAge);
  if (cookie.maxAge !== undefined && cookie.maxAge !== null && Number.isFinite(maxAge)) text += `; Max-Age=${maxAge}`;
  if (cookie.domain && cookie.hostOnly !== true) text += `; Domain=${cookie.domain}`;
  if (cookie.secure) text += '; Secure';
  if (cookie.httpOnly) text += '; HttpOnly';
  if (cookie.sameSite) text += `; SameSite=${cookie.sameSite}`;
  return text;
}
