// Turn a stored request into what goes on the wire: URL, headers, body and the
// automatic headers. Keys of header, parameter and body-pair rows are used as
// written; only values are resolved.
import type { Environment, KeyValue, Request, Variable } from '../store/types';
import { randomUuid } from './dynamicValues';
import { decodeFormComponent, decodePercent, encodeQueryComponent, escapeRegExp, parseRequestUrl, utf8ToBase64 } from './encoding';
import { compactJson } from './jsonText';
import { buildPlaintextHeader, resolveOAuth1Credentials, type OAuth1Clock } from './oauth1';
import { readState } from './stateAccess';
import { createRequestResolver, type ResolveContext, type VariableResolver } from './variables';

export type HeaderObject = Record<string, string>;

export interface Base64WireBody {
  type: 'base64';
  data: string;
  contentType: string;
}

export type WireBody = string | Base64WireBody | null;

export const DEFAULT_SCHEME = 'https://';
export const USER_AGENT = 'VelkanRestClient/1.0';
export const CORRELATION_HEADER = 'Tivoro-Correlation-ID';
export const FORM_CONTENT_TYPE = 'application/x-www-form-urlencoded';
export const GRAPHQL_CONTENT_TYPE = 'application/json; charset=utf-8';
export const BINARY_CONTENT_TYPE = 'application/octet-stream';
export const MULTIPART_BOUNDARY_PREFIX = '----velkanform';

const RAW_CONTENT_TYPES: Record<string, string> = {
  text: 'text/plain; charset=utf-8',
  json: 'application/json; charset=utf-8',
  html: 'text/html; charset=utf-8',
  xml: 'application/xml; charset=utf-8',
};

export function rawContentType(subType: string | undefined): string {
  return (subType && RAW_CONTENT_TYPES[subType]) || RAW_CONTENT_TYPES.text;
}

// ------------------------------------------------------------- header objects

/** Sets an own property even for names such as "__proto__". */
function put(target: HeaderObject, name: string, value: string): void {
  Object.defineProperty(target, name, { value, enumerable: true, writable: true, configurable: true });
}

export function hasHeader(headers: HeaderObject, lowerName: string): boolean {
  for (const name of Object.keys(headers)) if (name.toLowerCase() === lowerName) return true;
  return false;
}

function removeHeader(headers: HeaderObject, lowerName: string): void {
  for (const name of Object.keys(headers)) if (name.toLowerCase() === lowerName) delete headers[name];
}

type HeaderRow = Pick<KeyValue, 'key' | 'value'> & { enabled?: boolean };

/**
 * Rows or an object as a header object. Rows: entries with a non-empty key,
 * a later one winning; disabled rows are left out.
 */
export function headersToObject(input: ReadonlyArray<HeaderRow> | Record<string, unknown> | null | undefined): HeaderObject {
  const out: HeaderObject = {};
  if (!input) return out;
  if (Array.isArray(input)) {
    for (const row of input as HeaderRow[]) {
      if (!row || !row.key || row.enabled === false) continue;
      put(out, row.key, row.value == null ? '' : String(row.value));
    }
    return out;
  }
  for (const name of Object.keys(input)) {
    const value = (input as Record<string, unknown>)[name];
    put(out, name, value == null ? '' : String(value));
  }
  return out;
}

/**
 * Both inputs merged with names compared in lower case: b's value wins, each
 * name keeps the spelling of its last occurrence and the place of its first.
 */
export function mergeHeaders(
  a: ReadonlyArray<HeaderRow> | Record<string, unknown> | null | undefined,
  b: ReadonlyArray<HeaderRow> | Record<string, unknown> | null | undefined,
): HeaderObject {
  const merged = new Map<string, [string, string]>();
  for (const source of [headersToObject(a), headersToObject(b)]) {
    for (const name of Object.keys(source)) merged.set(name.toLowerCase(), [name, source[name]]);
  }
  const out: HeaderObject = {};
  for (const [name, value] of merged.values()) put(out, name, value);
  return out;
}

// ----------------------------------------------------------------------- URL

interface QueryPiece {
  rawKey: string;
  /** Null when the piece has no "=". */
  rawValue: string | null;
  used: boolean;
}

function splitQuery(rawQuery: string): QueryPiece[] {
  const pieces: QueryPiece[] = [];
  for (const piece of rawQuery.split('&')) {
    if (piece === '') continue;
    const eq = piece.indexOf('=');
    pieces.push(
      eq < 0
        ? { rawKey: piece, rawValue: null, used: false }
        : { rawKey: piece.slice(0, eq), rawValue: piece.slice(eq + 1), used: false },
    );
  }
  return pieces;
}

// A piece stands for a row when it reads back to the row's key and stored value.
function pieceMatches(piece: QueryPiece, key: string, value: string): boolean {
  const rawValue = piece.rawValue ?? '';
  if (value.includes('{{') && !rawValue.includes('{{')) return false;
  return (
    (decodePercent(piece.rawKey) === key && decodePercent(rawValue) === value) ||
    (decodeFormComponent(piece.rawKey) === key && decodeFormComponent(rawValue) === value)
  );
}

/**
 * The wire query. Parameter rows decide which pairs go, in row order. A pair
 * typed in the URL that reads back to its row is sent exactly as typed (only
 * its placeholders are filled, each value encoded once); any other row is
 * encoded once from its key and resolved value.
 */
function buildQuery(rawQuery: string | null, params: KeyValue[] | undefined, resolver: VariableResolver): string[] {
  const pieces = rawQuery ? splitQuery(rawQuery) : [];
  const out: string[] = [];
  for (const row of params ?? []) {
    if (!row || row.enabled === false || !row.key) continue;
    const value = row.value == null ? '' : String(row.value);
    const piece = pieces.find((candidate) => !candidate.used && pieceMatches(candidate, row.key, value));
    if (piece) {
      piece.used = true;
      out.push(
        piece.rawValue === null
          ? piece.rawKey
          : `${piece.rawKey}=${resolver.replaceEncoded(piece.rawValue, encodeQueryComponent)}`,
      );
    } else {
      out.push(`${encodeQueryComponent(row.key)}=${encodeQueryComponent(resolver.replaceIn(value))}`);
    }
  }
  return out;
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The URL as sent. Throws with a message text when it is empty or unusable. */
export function buildRequestUrl(
  request: Request,
  environment?: Environment | null,
  collectionVariables?: Variable[] | null,
  context?: ResolveContext | null,
): URL {
  const resolver = createRequestResolver(environment, collectionVariables, context);
  return buildUrlWith(request, resolver);
}

function buildUrlWith(request: Request, resolver: VariableResolver): URL {
  const rawUrl = request.url == null ? '' : String(request.url);
  const hashAt = rawUrl.indexOf('#');
  const beforeHash = hashAt < 0 ? rawUrl : rawUrl.slice(0, hashAt);
  const rawFragment = hashAt < 0 ? null : rawUrl.slice(hashAt + 1);
  const queryAt = beforeHash.indexOf('?');
  const rawBase = queryAt < 0 ? beforeHash : beforeHash.slice(0, queryAt);
  const rawQuery = queryAt < 0 ? null : beforeHash.slice(queryAt + 1);

  const resolvedBase = resolver.replaceIn(rawBase);
  const resolvedFragment = rawFragment === null ? null : resolver.replaceIn(rawFragment);
  const resolvedText = () =>
    resolvedBase +
    (rawQuery === null ? '' : '?' + resolver.replaceIn(rawQuery)) +
    (resolvedFragment === null ? '' : '#' + resolvedFragment);

  if (resolvedBase.trim() === '' && rawQuery === null && (resolvedFragment ?? '').trim() === '') {
    throw new Error('Request URL is empty. Please provide a valid URL.');
  }

  try {
    const lower = resolvedBase.toLowerCase();
    let base = lower.startsWith('http://') || lower.startsWith('https://') ? resolvedBase : DEFAULT_SCHEME + resolvedBase;
    for (const row of request.pathParams ?? []) {
      if (!row || row.enabled === false || !row.key || !row.value) continue;
      const encoded = encodeURIComponent(resolver.replaceIn(row.value));
      base = base.replace(new RegExp(':' + escapeRegExp(row.key) + '(?=[/?&#]|$)', 'g'), () => encoded);
    }
    const url = parseRequestUrl(base);
    const pairs = buildQuery(rawQuery, request.params, resolver);
    const auth = request.auth;
    if (auth?.type === 'apikey' && auth.apikey?.addTo === 'query') {
      const key = resolver.replaceIn(auth.apikey.key);
      if (key !== '') pairs.push(`${encodeQueryComponent(key)}=${encodeQueryComponent(resolver.replaceIn(auth.apikey.value))}`);
    }
    url.search = pairs.length > 0 ? '?' + pairs.join('&') : '';
    if (resolvedFragment !== null) url.hash = resolvedFragment;
    return url;
  } catch (error) {
    throw new Error(`Failed to construct URL from "${resolvedText()}": ${errorMessage(error)}`);
  }
}

// ------------------------------------------------------------------- headers

function oauth2Header(request: Request, resolver: VariableResolver): string | null {
  const auth = request.auth!;
  const config = auth.oauth2Config;
  if (config?.accessToken) {
    const prefix = config.headerPrefix ? resolver.replaceIn(config.headerPrefix) : config.tokenType || 'Bearer';
    return `${prefix} ${resolver.replaceIn(config.accessToken)}`;
  }
  const o = auth.oauth2;
  if (!o) return null;
  const prefix = o.headerPrefix ? resolver.replaceIn(o.headerPrefix) : o.tokenType || 'Bearer';
  return `${prefix} ${resolver.replaceIn(o.accessToken ?? '')}`;
}

/**
 * The header object of the rows and the auth. OAuth 1.0 adds its header here
 * only for PLAINTEXT; HMAC methods are signed against the final URL by
 * buildOAuth1AuthorizationHeader.
 */
export function buildRequestHeaders(
  request: Request,
  environment?: Environment | null,
  collectionVariables?: Variable[] | null,
  context?: ResolveContext | null,
  clock?: OAuth1Clock,
): HeaderObject {
  const resolver = createRequestResolver(environment, collectionVariables, context);
  return buildHeadersWith(request, resolver, clock);
}

function buildHeadersWith(request: Request, resolver: VariableResolver, clock?: OAuth1Clock): HeaderObject {
  const headers: HeaderObject = {};
  for (const row of request.headers ?? []) {
    if (!row || row.enabled === false || !row.key) continue;
    put(headers, row.key, resolver.replaceIn(row.value));
  }
  if (hasHeader(headers, 'authorization')) return headers;

  const auth = request.auth;
  switch (auth?.type) {
    case 'basic': {
      const user = resolver.replaceIn(auth.basic?.username);
      const password = resolver.replaceIn(auth.basic?.password);
      // RFC 7617: credentials are UTF-8 before base64.
      put(headers, 'Authorization', 'Basic ' + utf8ToBase64(`${user}:${password}`));
      break;
    }
    case 'bearer':
      put(headers, 'Authorization', 'Bearer ' + resolver.replaceIn(auth.bearer?.token));
      break;
    case 'apikey':
      if (auth.apikey?.addTo === 'header') {
        const key = resolver.replaceIn(auth.apikey.key);
        if (key !== '') put(headers, key, resolver.replaceIn(auth.apikey.value));
      }
      break;
    case 'oauth2': {
      const value = oauth2Header(request, resolver);
      if (value !== null) put(headers, 'Authorization', value);
      break;
    }
    case 'oauth1': {
      const credentials = resolveOAuth1Credentials(request, resolver);
      if (credentials && credentials.signatureMethod === 'PLAINTEXT') {
        put(headers, 'Authorization', buildPlaintextHeader(credentials, clock));
      }
      break;
    }
    default:
      break;
  }
  return headers;
}

// ---------------------------------------------------------------------- body

/** The resolved body text; valid JSON of subType "json" is compacted token by token. */
export function resolveBodyText(
  text: string | null | undefined,
  subType: string | undefined,
  environment?: Environment | null,
  collectionVariables?: Variable[] | null,
  context?: ResolveContext | null,
): string {
  return resolveBodyTextWith(text, subType, createRequestResolver(environment, collectionVariables, context));
}

function resolveBodyTextWith(text: string | null | undefined, subType: string | undefined, resolver: VariableResolver): string {
  const resolved = resolver.replaceIn(text);
  if (subType !== 'json') return resolved;
  return compactJson(resolved) ?? resolved;
}

/** Quotes, CR and LF in a multipart name or file name, escaped as browsers do. */
export function escapeMultipartName(name: string): string {
  return name.replace(/"/g, '%22').replace(/\r/g, '%0D').replace(/\n/g, '%0A');
}

export function newMultipartBoundary(): string {
  return MULTIPART_BOUNDARY_PREFIX + Math.random().toString(16).slice(2);
}

function enabledPairs(pairs: KeyValue[] | undefined): KeyValue[] {
  return (pairs ?? []).filter((pair) => pair && pair.enabled !== false && !!pair.key);
}

function setIfAbsent(headers: HeaderObject, name: string, value: string): void {
  if (!hasHeader(headers, name.toLowerCase())) put(headers, name, value);
}

function graphqlWireBody(
  body: { query?: string; variables?: string; operationName?: string },
  resolver: VariableResolver,
): string {
  let text = '{"query":' + JSON.stringify(body.query ?? '');
  const variables = resolver.replaceIn(body.variables);
  if (variables.trim() !== '') {
    let parsed: unknown;
    let valid = true;
    try {
      parsed = JSON.parse(variables);
    } catch {
      valid = false;
    }
    if (!valid) {
      text += ',"variables":' + JSON.stringify(variables);
    } else if (parsed !== null && typeof parsed === 'object') {
      const size = Array.isArray(parsed) ? parsed.length : Object.keys(parsed).length;
      // The user's own text, compacted, so large numbers keep every digit.
      if (size > 0) text += ',"variables":' + compactJson(variables);
    }
  }
  if (body.operationName) text += ',"operationName":' + JSON.stringify(body.operationName);
  return text + '}';
}

/** The wire body; adds a Content-Type to `headers` when needed and answers the same object. */
export function buildRequestBody(
  request: Request,
  headers: HeaderObject,
  environment?: Environment | null,
  collectionVariables?: Variable[] | null,
  context?: ResolveContext | null,
): { wireBody: WireBody; headers: HeaderObject } {
  const resolver = createRequestResolver(environment, collectionVariables, context);
  return buildBodyWith(request, headers, resolver);
}

function buildBodyWith(
  request: Request,
  headers: HeaderObject,
  resolver: VariableResolver,
): { wireBody: WireBody; headers: HeaderObject } {
  const body = request.body;
  if (!body) return { wireBody: null, headers };
  switch (body.type) {
    case 'raw': {
      const wireBody = resolveBodyTextWith(body.content ?? '', body.subType, resolver);
      setIfAbsent(headers, 'Content-Type', rawContentType(body.subType));
      return { wireBody, headers };
    }
    case 'form-data': {
      const boundary = newMultipartBoundary();
      const lines: string[] = [];
      for (const pair of enabledPairs(body.pairs)) {
        lines.push(
          '--' + boundary,
          `Content-Disposition: form-data; name="${escapeMultipartName(pair.key)}"`,
          '',
          resolver.replaceIn(pair.value),
        );
      }
      lines.push('--' + boundary + '--');
      // Our boundary must be the only Content-Type, whatever the rows spelled.
      removeHeader(headers, 'content-type');
      put(headers, 'Content-Type', 'multipart/form-data; boundary=' + boundary);
      return { wireBody: lines.join('\r\n'), headers };
    }
    case 'x-www-form-urlencoded': {
      const form = new URLSearchParams();
      for (const pair of enabledPairs(body.pairs)) form.append(pair.key, resolver.replaceIn(pair.value));
      setIfAbsent(headers, 'Content-Type', FORM_CONTENT_TYPE);
      return { wireBody: form.toString(), headers };
    }
    case 'graphql': {
      const wireBody = graphqlWireBody(body, resolver);
      setIfAbsent(headers, 'Content-Type', GRAPHQL_CONTENT_TYPE);
      return { wireBody, headers };
    }
    case 'binary': {
      if (!body.dataBase64) return { wireBody: null, headers };
      setIfAbsent(headers, 'Content-Type', BINARY_CONTENT_TYPE);
      return { wireBody: { type: 'base64', data: body.dataBase64, contentType: BINARY_CONTENT_TYPE }, headers };
    }
    default:
      return { wireBody: null, headers };
  }
}

// --------------------------------------------------------- automatic headers

function correlationId(): string {
  try {
    return randomUuid();
  } catch {
    return Math.random().toString(36).slice(2, 10).padEnd(8, '0');
  }
}

/** Headers the program adds on its own, given the request's current headers. */
export function getAutoGeneratedHeaders(headers: HeaderObject | null | undefined): HeaderObject {
  const current = headers ?? {};
  const added: HeaderObject = {};
  try {
    if (!hasHeader(current, 'user-agent')) put(added, 'User-Agent', USER_AGENT);
    const settings = readState()?.settings;
    if (settings?.sendNoCacheHeader) {
      if (!hasHeader(current, 'cache-control')) put(added, 'Cache-Control', 'no-cache');
      if (!hasHeader(current, 'pragma')) put(added, 'Pragma', 'no-cache');
    }
    if (settings?.sendUuidTokenHeader && !hasHeader(current, CORRELATION_HEADER.toLowerCase())) {
      put(added, CORRELATION_HEADER, correlationId());
    }
  } catch (error) {
    console.error('Error in getAutoGeneratedHeaders', error);
  }
  return added;
}

/** Adds the automatic headers to `headers` and answers the ones added. */
export function applyAutoGeneratedHeaders(headers: HeaderObject): HeaderObject {
  const added = getAutoGeneratedHeaders(headers);
  for (const name of Object.keys(added)) put(headers, name, added[name]);
  return added;
}

// ------------------------------------------------------------ whole request

export interface BuiltRequest {
  url: URL;
  headers: HeaderObject;
  wireBody: WireBody;
}

/**
 * URL, headers and body from one set of scopes. The request pipeline still
 * adds the OAuth 1.0 HMAC signature, cookies and automatic headers itself.
 */
export function buildRequestParts(
  request: Request,
  environment?: Environment | null,
  collectionVariables?: Variable[] | null,
  context?: ResolveContext | null,
  clock?: OAuth1Clock,
): BuiltRequest {
  const resolver = createRequestResolver(environment, collectionVariables, context);
  const url = buildUrlWith(request, resolver);
  const headers = buildHeadersWith(request, resolver, clock);
  const { wireBody } = buildBodyWith(request, headers, resolver);
  return { url, headers, wireBody };
}
