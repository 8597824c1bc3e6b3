// OAuth 1.0 (RFC 5849) signing: HMAC-SHA1, HMAC-SHA256 and PLAINTEXT.
import type { Environment, Request, Variable } from '../store/types';
import { bytesToBase64, oauthPercentEncode, randomHex, utf8Bytes } from './encoding';
import { createRequestResolver, type ResolveContext, type VariableResolver } from './variables';

export { oauthPercentEncode };

export const OAUTH_VERSION = '1.0';
export const DEFAULT_SIGNATURE_METHOD = 'HMAC-SHA1';

/** Clock and nonce source, replaceable so signatures can be checked against known vectors. */
export interface OAuth1Clock {
  /** Milliseconds since 1970. */
  now?: () => number;
  nonce?: () => string;
}

export interface OAuth1Credentials {
  consumerKey: string;
  consumerSecret: string;
  accessToken: string;
  tokenSecret: string;
  signatureMethod?: string;
}

export interface OAuth1SignInput extends OAuth1Credentials {
  method: string;
  /** The URL exactly as it is sent. */
  url: URL | string;
  /** Decoded form-body pairs that take part in the signature. */
  bodyParams?: ReadonlyArray<readonly [string, string]>;
  timestamp: string;
  nonce: string;
}

function timestampOf(clock?: OAuth1Clock): string {
  return String(Math.floor((clock?.now ? clock.now() : Date.now()) / 1000));
}

function nonceOf(clock?: OAuth1Clock): string {
  return clock?.nonce ? clock.nonce() : randomHex(16);
}

const DEFAULT_PORTS: Record<string, string> = { 'http:': '80', 'https:': '443' };

/** Scheme, host (port only when not the default) and path, without query or fragment. */
export function signatureBaseUri(url: URL): string {
  const scheme = url.protocol.toLowerCase();
  const host = url.hostname.toLowerCase();
  const port = url.port && url.port !== DEFAULT_PORTS[scheme] ? ':' + url.port : '';
  return `${scheme}//${host}${port}${url.pathname}`;
}

function compareBytes(a: string, b: string): number {
  // Encoded texts are plain ASCII, so code-unit order is byte order.
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The normalised parameter text: encoded pairs sorted by name, then value. */
export function normalizeParameters(pairs: ReadonlyArray<readonly [string, string]>): string {
  return pairs
    .map(([name, value]) => [oauthPercentEncode(name), oauthPercentEncode(value)] as const)
    .sort((x, y) => compareBytes(x[0], y[0]) || compareBytes(x[1], y[1]))
    .map(([name, value]) => `${name}=${value}`)
    .join('&');
}

function protocolParameters(input: OAuth1SignInput): Array<[string, string]> {
  return [
    ['oauth_consumer_key', input.consumerKey],
    ['oauth_nonce', input.nonce],
    ['oauth_signature_method', input.signatureMethod || DEFAULT_SIGNATURE_METHOD],
    ['oauth_timestamp', input.timestamp],
    ['oauth_token', input.accessToken],
    ['oauth_version', OAUTH_VERSION],
  ];
}

export function signatureBaseString(input: OAuth1SignInput): string {
  const url = typeof input.url === 'string' ? new URL(input.url) : input.url;
  const pairs: Array<readonly [string, string]> = protocolParameters(input);
  for (const pair of url.searchParams) pairs.push(pair);
  if (input.bodyParams) pairs.push(...input.bodyParams);
  const method = (input.method || 'GET').toUpperCase();
  return `${method}&${oauthPercentEncode(signatureBaseUri(url))}&${oauthPercentEncode(normalizeParameters(pairs))}`;
}

/** RFC 5849 3.4.4: each secret encoded, joined by "&". Also the HMAC key. */
export function signingKey(consumerSecret: string, tokenSecret: string): string {
  return `${oauthPercentEncode(consumerSecret)}&${oauthPercentEncode(tokenSecret)}`;
}

async function hmacBase64(hash: 'SHA-1' | 'SHA-256', key: string, message: string): Promise<string> {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) throw new Error('Web Crypto is not available for the OAuth 1.0 signature.');
  const cryptoKey = await subtle.importKey('raw', utf8Bytes(key), { name: 'HMAC', hash }, false, ['sign']);
  const signature = await subtle.sign('HMAC', cryptoKey, utf8Bytes(message));
  return bytesToBase64(new Uint8Array(signature));
}

/** The base64 HMAC signature of a request (SHA-256 for "HMAC-SHA256", SHA-1 otherwise). */
export async function signOAuth1(input: OAuth1SignInput): Promise<string> {
  const hash = input.signatureMethod === 'HMAC-SHA256' ? 'SHA-256' : 'SHA-1';
  return hmacBase64(hash, signingKey(input.consumerSecret, input.tokenSecret), signatureBaseString(input));
}

function headerText(pairs: ReadonlyArray<readonly [string, string]>): string {
  return 'OAuth ' + pairs.map(([name, value]) => `${name}="${oauthPercentEncode(value)}"`).join(', ');
}

/**
 * The PLAINTEXT header: the signature is the encoded secrets joined by "&",
 * encoded once more like every other header value.
 */
export function buildPlaintextHeader(credentials: OAuth1Credentials, clock?: OAuth1Clock): string {
  return headerText([
    ['oauth_consumer_key', credentials.consumerKey],
    ['oauth_token', credentials.accessToken],
    ['oauth_signature_method', 'PLAINTEXT'],
    ['oauth_timestamp', timestampOf(clock)],
    ['oauth_nonce', nonceOf(clock)],
    ['oauth_version', OAUTH_VERSION],
    ['oauth_signature', signingKey(credentials.consumerSecret, credentials.tokenSecret)],
  ]);
}

/** The header of an HMAC-signed request; secrets never appear in it. */
export async function buildHmacHeader(
  input: Omit<OAuth1SignInput, 'timestamp' | 'nonce'>,
  clock?: OAuth1Clock,
): Promise<string> {
  const full: OAuth1SignInput = { ...input, timestamp: timestampOf(clock), nonce: nonceOf(clock) };
  const signature = await signOAuth1(full);
  return headerText([...protocolParameters(full), ['oauth_signature', signature]]);
}

/** Resolved OAuth 1.0 fields of a request, or null when its auth is not OAuth 1.0. */
export function resolveOAuth1Credentials(request: Request, resolver: VariableResolver): OAuth1Credentials | null {
  const auth = request.auth;
  if (!auth || auth.type !== 'oauth1') return null;
  const o = auth.oauth1;
  return {
    consumerKey: resolver.replaceIn(o?.consumerKey),
    consumerSecret: resolver.replaceIn(o?.consumerSecret),
    accessToken: resolver.replaceIn(o?.accessToken),
    tokenSecret: resolver.replaceIn(o?.tokenSecret),
    signatureMethod: o?.signatureMethod || DEFAULT_SIGNATURE_METHOD,
  };
}

/** Form-body pairs that take part in the signature (RFC 5849 3.4.1.3.1). */
export function signedBodyParams(request: Request, resolver: VariableResolver): Array<[string, string]> {
  const method = (request.method || 'GET').toUpperCase();
  const body = request.body;
  if (method === 'GET' || method === 'HEAD' || !body || body.type !== 'x-www-form-urlencoded') return [];
  const pairs: Array<[string, string]> = [];
  for (const pair of body.pairs ?? []) {
    if (!pair || pair.enabled === false || !pair.key) continue;
    pairs.push([pair.key, resolver.replaceIn(pair.value)]);
  }
  return pairs;
}

/**
 * The Authorization header of an OAuth 1.0 request as sent to `urlAsSent`, or
 * null when the request's auth is not OAuth 1.0. PLAINTEXT requests get the
 * PLAINTEXT form; every other method is signed with HMAC.
 */
export async function buildOAuth1AuthorizationHeader(
  request: Request,
  environment: Environment | null | undefined,
  collectionVariables: Variable[] | null | undefined,
  context: ResolveContext | null | undefined,
  urlAsSent: URL | string,
  clock?: OAuth1Clock,
): Promise<string | null> {
  const resolver = createRequestResolver(environment, collectionVariables, context);
  const credentials = resolveOAuth1Credentials(request, resolver);
  if (!credentials) return null;
  if (credentials.signatureMethod === 'PLAINTEXT') return buildPlaintextHeader(credentials, clock);
  return buildHmacHeader(
    {
      ...credentials,
      method: request.method || 'GET',
      url: urlAsSent,
      bodyParams: signedBodyParams(request, resolver),
    },
    clock,
  );
}
