// OAuth 2.0 for the page: PKCE, the authorization URL, the token requests of
// the five grants, refresh, the implicit-grant fragment and expiry. Loaded on
// first use. Token functions answer every failure as a value; none throws.
import { bytesToBase64, utf8Bytes, utf8ToBase64 } from '../requests/encoding';
import { logError, logInfo, logResponseInfo, logTraceRequest, logTraceResponse } from '../requests/logging';
import { sendWithTimeout } from '../requests/pipeline';
import { redactUrl, type RedactionExtras } from '../requests/redaction';
import { isInHost } from '../shell/platform';
import { timeId } from '../store/ids';
import type { OAuth2ClientAuthentication, OAuth2Config, OAuth2GrantType, Request, ResponseRecord } from '../store/types';
import { fetchFromPage } from './pageFetch';

export interface TokenResponse {
  access_token: string;
  token_type?: string;
  refresh_token?: string;
  expires_in?: number;
  scope?: string;
  error?: string;
  error_description?: string;
  state?: string;
  [member: string]: unknown;
}

export interface GrantTypeDefinition {
  id: OAuth2GrantType;
  label: string;
  description: string;
  usesAuthorizationUrl: boolean;
  usesTokenUrl: boolean;
  usesClientSecret: boolean;
  usesUserCredentials: boolean;
  supportsPkce: boolean;
}

export const GRANT_TYPE_DEFINITIONS: readonly GrantTypeDefinition[] = [
  {
    id: 'authorization_code',
    label: 'Authorization Code',
    description: 'Standard OAuth 2.0 flow with server-side code exchange',
    usesAuthorizationUrl: true,
    usesTokenUrl: true,
    usesClientSecret: true,
    usesUserCredentials: false,
    supportsPkce: false,
  },
  {
    id: 'authorization_code_pkce',
    label: 'Authorization Code (PKCE)',
    description: 'Secure flow for public clients using Proof Key for Code Exchange',
    usesAuthorizationUrl: true,
    usesTokenUrl: true,
    usesClientSecret: false,
    usesUserCredentials: false,
    supportsPkce: true,
  },
  {
    id: 'client_credentials',
    label: 'Client Credentials',
    description: 'Machine-to-machine authentication without user involvement',
    usesAuthorizationUrl: false,
    usesTokenUrl: true,
    usesClientSecret: true,
    usesUserCredentials: false,
    supportsPkce: false,
  },
  {
    id: 'password',
    label: 'Password Credentials',
    description: 'Direct username/password exchange (legacy, not recommended)',
    usesAuthorizationUrl: false,
    usesTokenUrl: true,
    usesClientSecret: false,
    usesUserCredentials: true,
    supportsPkce: false,
  },
  {
    id: 'implicit',
    label: 'Implicit',
    description: 'Token returned directly in redirect (legacy, not recommended)',
    usesAuthorizationUrl: true,
    usesTokenUrl: false,
    usesClientSecret: false,
    usesUserCredentials: false,
    supportsPkce: false,
  },
];

export const clientAuthenticationOptions: readonly { id: OAuth2ClientAuthentication; label: string }[] = [
  { id: 'basic_auth_header', label: 'Send as Basic Auth header' },
  { id: 'credentials_in_body', label: 'Send client credentials in body' },
];

/** The sign-in window answers for exactly this URL, so it needs no listener of its own. */
export const DEFAULT_REDIRECT_URI = 'https://127.0.0.1/callback';

/** A token counts as expired this long before its stated end. */
export const EXPIRY_MARGIN_MS = 30_000;

export function createDefaultOAuth2Config(grantType: OAuth2GrantType = 'authorization_code'): OAuth2Config {
  return {
    grantType,
    clientId: '',
    clientSecret: '',
    authorizationUrl: '',
    tokenUrl: '',
    redirectUri: DEFAULT_REDIRECT_URI,
    scope: '',
    state: '',
    accessToken: '',
    refreshToken: '',
    tokenType: 'Bearer',
    headerPrefix: '',
    audience: '',
    clientAuthentication: 'basic_auth_header',
    tokenName: '',
  };
}

// ------------------------------------------------------------------ PKCE

export function base64url(bytes: Uint8Array): string {
  return bytesToBase64(bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function randomBytes(count: number): Uint8Array {
  const bytes = new Uint8Array(count);
  globalThis.crypto.getRandomValues(bytes);
  return bytes;
}

export function generateCodeVerifier(length = 64): string {
  return base64url(randomBytes(length)).slice(0, length);
}

export async function generateCodeChallenge(verifier: string, method: 'S256' | 'plain' = 'S256'): Promise<string> {
  if (method === 'plain') return verifier;
  const digest = await globalThis.crypto.subtle.digest('SHA-256', utf8Bytes(verifier));
  return base64url(new Uint8Array(digest));
}

export async function generatePKCEPair(method: 'S256' | 'plain' = 'S256') {
  const codeVerifier = generateCodeVerifier();
  return { codeVerifier, codeChallenge: await generateCodeChallenge(codeVerifier, method), codeChallengeMethod: method };
}

export function generateRandomState(): string {
  return base64url(randomBytes(16));
}

// ------------------------------------------------------ authorization URL

export function buildAuthorizationUrl(config: OAuth2Config, codeChallenge?: string): string {
  const params = new URLSearchParams();
  params.append('client_id', config.clientId ?? '');
  if (config.redirectUri) params.append('redirect_uri', config.redirectUri);
  if (config.scope) params.append('scope', config.scope);
  if (config.audience) params.append('audience', config.audience);
  params.append('state', config.state || generateRandomState());
  params.append('response_type', config.grantType === 'implicit' ? 'token' : 'code');
  if (config.grantType === 'authorization_code_pkce' && codeChallenge) {
    params.append('code_challenge', codeChallenge);
    params.append('code_challenge_method', config.codeChallengeMethod || 'S256');
  }
  const base = config.authorizationUrl ?? '';
  return `${base}${base.includes('?') ? '&' : '?'}${params.toString()}`;
}

// --------------------------------------------------------- token requests

export interface TokenRequestOptions {
  /** Cancel the token call and answer "network_error" after this many milliseconds. */
  timeoutMs?: number;
  /**
   * Secrets the caller put into the config (vault and credential-store
   * values, secret variables): masked by value in every line the call logs,
   * wherever they went or were echoed.
   */
  redactValues?: readonly string[];
}

/** Request fields that are credentials or single-use grants. */
const SECRET_FORM_FIELDS = ['client_secret', 'password', 'refresh_token', 'code', 'code_verifier', 'assertion'];
/** Token-response members that are safe to show. */
const SHOWN_RESPONSE_MEMBERS = new Set(['token_type', 'expires_in', 'scope', 'error', 'error_description']);
const NOT_JSON = 'Token response is not JSON';
const NO_CONNECTION = 'Failed to connect to token endpoint';

function failure(error: string, description: string): TokenResponse {
  return { access_token: '', error, error_description: description };
}

function parseBody(body: unknown): { ok: true; value: unknown } | { ok: false } {
  if (typeof body !== 'string') return body !== null && typeof body === 'object' ? { ok: true, value: body } : { ok: false };
  try {
    return { ok: true, value: JSON.parse(body) };
  } catch {
    return { ok: false };
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** Every text a token response holds outside the members safe to show. */
function responseSecrets(body: unknown): string[] {
  const parsed = parseBody(body);
  if (!parsed.ok) return typeof body === 'string' && body.trim() !== '' ? [body] : [];
  const out: string[] = [];
  const walk = (value: unknown) => {
    if (typeof value === 'string') out.push(value);
    else if (typeof value === 'number') out.push(String(value));
    else if (Array.isArray(value)) value.forEach(walk);
    else if (isRecord(value)) Object.values(value).forEach(walk);
  };
  if (isRecord(parsed.value)) {
    for (const [name, value] of Object.entries(parsed.value)) if (!SHOWN_RESPONSE_MEMBERS.has(name)) walk(value);
  } else {
    walk(parsed.value);
  }
  return out;
}

/** `expires_in` as a number of seconds, or absent: decimal text counts, anything else does not. */
function normalizeExpiresIn(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string' && /^\s*\d+(\.\d+)?\s*$/.test(value)) return Number(value);
  return undefined;
}

function successFrom(value: unknown): TokenResponse {
  if (!isRecord(value) || typeof value.access_token !== 'string' || value.access_token === '') {
    return failure('invalid_token_response', 'Token response has no access_token');
  }
  const token = { ...value } as TokenResponse;
  const expiresIn = normalizeExpiresIn(value.expires_in);
  if (expiresIn === undefined) delete token.expires_in;
  else token.expires_in = expiresIn;
  return token;
}

/** `fromPage`: the answer came through the page's fetch, whose status text stands in for a missing description. */
function failureFrom(response: ResponseRecord, fromPage: boolean): TokenResponse {
  const status = typeof response.status === 'number' && response.status > 0 ? response.status : 0;
  const parsed = status ? parseBody(response.body) : { ok: false as const };
  const body = parsed.ok && isRecord(parsed.value) ? parsed.value : {};
  const error = typeof body.error === 'string' && body.error ? body.error : `http_${status}`;
  const fallback = (fromPage && status && response.statusText) || `Token request failed with status ${status || 'unknown'}`;
  const description = typeof body.error_description === 'string' && body.error_description ? body.error_description : fallback;
  return failure(error, description);
}

/**
 * POSTs a token form to the token endpoint through the host, off the request
 * pipeline; outside the host, with the page's own fetch.
 */
export async function requestToken(
  url: string,
  form: URLSearchParams,
  config: OAuth2Config,
  options: TokenRequestOptions = {},
): Promise<TokenResponse> {
  // Every line of the call masks these; the form's own secrets join them below.
  const values: string[] = (options.redactValues ?? []).filter((value) => typeof value === 'string' && value !== '');
  try {
    if (!url) return failure('missing_token_url', 'Token URL is required');
    const requestId = timeId('oauth2-token-');
    const headers: Record<string, string> = {
      'Content-Type': 'application/x-www-form-urlencoded',
      Accept: 'application/json',
    };
    if (config.clientAuthentication === 'basic_auth_header' && config.clientId) {
      const credentials = utf8ToBase64(`${config.clientId}:${config.clientSecret ?? ''}`);
      headers.Authorization = `Basic ${credentials}`;
      values.push(headers.Authorization, credentials);
      form.delete('client_id');
      form.delete('client_secret');
    }
    for (const name of SECRET_FORM_FIELDS) for (const value of form.getAll(name)) values.push(value);
    const body = form.toString();
    const extras: RedactionExtras = { fields: SECRET_FORM_FIELDS, values };
    const shownUrl = redactUrl(url, extras);
    logInfo(`POST ${shownUrl}`, { method: 'POST', url: shownUrl, requestId }, extras);
    logTraceRequest({ method: 'POST' } as Request, url, headers, body, requestId, extras);

    // Redirects stay on the token endpoint's origin: a hop elsewhere would
    // carry the secrets in the form to whoever the server names.
    const payload = { method: 'POST', url, headers, body, requestId, followRedirects: true, maxRedirects: 5, sameOriginRedirectsOnly: true };
    const fromPage = !isInHost();
    const response = fromPage
      ? await fetchFromPage(payload, options.timeoutMs)
      : await sendWithTimeout(payload, options.timeoutMs, requestId);
    const answerExtras: RedactionExtras = { ...extras, values: [...values, ...responseSecrets(response.body)] };
    logResponseInfo(response, requestId, answerExtras);
    logTraceResponse(response, requestId, answerExtras);

    if (response.status === 0 && response.statusText === 'Timeout' && options.timeoutMs) {
      const message = `Token request timed out after ${options.timeoutMs} ms`;
      logError(`OAuth2 token request failed: ${message}`, answerExtras);
      return failure('network_error', message);
    }
    if (response.status >= 200 && response.status < 300) {
      const parsed = parseBody(response.body);
      if (!parsed.ok) {
        logError(`OAuth2 token request failed: ${NOT_JSON}`, answerExtras);
        return failure('network_error', NOT_JSON);
      }
      return successFrom(parsed.value);
    }
    return failureFrom(response, fromPage);
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : NO_CONNECTION;
    logError(`OAuth2 token request failed: ${message}`, { fields: SECRET_FORM_FIELDS, values });
    return failure('network_error', message);
  }
}

function appendIf(form: URLSearchParams, name: string, value: string | undefined): void {
  if (value) form.append(name, value);
}

export function exchangeAuthorizationCode(config: OAuth2Config, code: string, options?: TokenRequestOptions): Promise<TokenResponse> {
  const form = new URLSearchParams({ grant_type: 'authorization_code', code });
  form.append('client_id', config.clientId ?? '');
  appendIf(form, 'client_secret', config.clientSecret);
  appendIf(form, 'redirect_uri', config.redirectUri);
  if (config.grantType === 'authorization_code_pkce') appendIf(form, 'code_verifier', config.codeVerifier);
  appendIf(form, 'audience', config.audience);
  return requestToken(config.tokenUrl ?? '', form, config, options);
}

export function exchangeClientCredentials(config: OAuth2Config, options?: TokenRequestOptions): Promise<TokenResponse> {
  const form = new URLSearchParams({ grant_type: 'client_credentials' });
  form.append('client_id', config.clientId ?? '');
  appendIf(form, 'client_secret', config.clientSecret);
  appendIf(form, 'scope', config.scope);
  appendIf(form, 'audience', config.audience);
  return requestToken(config.tokenUrl ?? '', form, config, options);
}

export function exchangePasswordGrant(config: OAuth2Config, options?: TokenRequestOptions): Promise<TokenResponse> {
  const form = new URLSearchParams({ grant_type: 'password' });
  form.append('client_id', config.clientId ?? '');
  form.append('username', config.username ?? '');
  form.append('password', config.password ?? '');
  appendIf(form, 'client_secret', config.clientSecret);
  appendIf(form, 'scope', config.scope);
  appendIf(form, 'audience', config.audience);
  return requestToken(config.tokenUrl ?? '', form, config, options);
}

export async function refreshAccessToken(config: OAuth2Config, options?: TokenRequestOptions): Promise<TokenResponse> {
  if (!config.refreshToken) return failure('no_refresh_token', 'No refresh token available');
  const form = new URLSearchParams({ grant_type: 'refresh_token', refresh_token: config.refreshToken });
  form.append('client_id', config.clientId ?? '');
  appendIf(form, 'client_secret', config.clientSecret);
  appendIf(form, 'scope', config.scope);
  return requestToken(config.tokenUrl ?? '', form, config, options);
}

// ------------------------------------------------------- implicit fragment

export function parseImplicitRedirectFragment(url: string): TokenResponse {
  const hash = typeof url === 'string' ? url.indexOf('#') : -1;
  if (hash < 0) return failure('no_fragment', 'URL does not contain a fragment');
  const params = new URLSearchParams(url.slice(hash + 1));
  const error = params.get('error');
  if (error !== null) {
    const out: TokenResponse = { access_token: '', error };
    const description = params.get('error_description');
    if (description !== null) out.error_description = description;
    return out;
  }
  const token: TokenResponse = {
    access_token: params.get('access_token') ?? '',
    token_type: params.get('token_type') || 'Bearer',
  };
  const expiresIn = params.get('expires_in');
  if (expiresIn !== null && /^\d+$/.test(expiresIn)) token.expires_in = Number(expiresIn);
  const scope = params.get('scope');
  if (scope !== null) token.scope = scope;
  const state = params.get('state');
  if (state !== null) token.state = state;
  return token;
}

// ------------------------------------------------------------------ expiry

export function computeExpiresAt(expiresIn: number | undefined | null): number | undefined {
  if (typeof expiresIn !== 'number' || !Number.isFinite(expiresIn) || expiresIn <= 0) return undefined;
  return Date.now() + expiresIn * 1000;
}

export function isTokenExpired(config: OAuth2Config): boolean {
  if (typeof config.expiresAt !== 'number' || !Number.isFinite(config.expiresAt)) return false;
  return Date.now() >= config.expiresAt - EXPIRY_MARGIN_MS;
}

export function applyTokenResponse(config: OAuth2Config, token: TokenResponse): OAuth2Config {
  const next: OAuth2Config = {
    ...config,
    accessToken: token.access_token ?? '',
    tokenType: token.token_type || config.tokenType || 'Bearer',
    refreshToken: token.refresh_token || config.refreshToken,
  };
  const expiresIn = normalizeExpiresIn(token.expires_in);
  const expiresAt = computeExpiresAt(expiresIn);
  if (expiresIn === undefined) delete next.expiresIn;
  else next.expiresIn = expiresIn;
  if (expiresAt === undefined) delete next.expiresAt;
  else next.expiresAt = expiresAt;
  return next;
}
