// Secrets never reach a repository: sensitive headers, query and form fields,
// URL user information, auth secrets and secret variables become a placeholder.
// A whole "{{name}}" reference stays, since it names a secret without holding it.
import type {
  Auth,
  Collection,
  Environment,
  Folder,
  KeyValue,
  Request,
  RequestBody,
  ResponseExample,
  Variable,
} from '../store/types';

export const SECRET_REDACTED = '{{env.SECRET_REDACTED}}';

export const sensitiveHeaderNames: ReadonlySet<string> = new Set([
  'authorization',
  'proxy-authorization',
  'x-api-key',
  'x-auth-token',
  'x-access-token',
  'x-secret-key',
  'cookie',
  'set-cookie',
  'x-csrf-token',
  'x-amz-security-token',
]);

export const sensitiveParamNames: ReadonlySet<string> = new Set([
  'api_key',
  'apikey',
  'access_token',
  'token',
  'secret',
  'client_secret',
  'password',
  'passwd',
  'auth',
]);

export function isSensitiveHeader(name: string): boolean {
  const n = String(name ?? '').trim().toLowerCase();
  return sensitiveHeaderNames.has(n) || /^x-.*(token|key|secret)/.test(n);
}

export function isSensitiveParam(name: string): boolean {
  return sensitiveParamNames.has(String(name ?? '').trim().toLowerCase());
}

/** One "{{…}}" reference and nothing else, with no braces inside. */
export function isWholeReference(value: unknown): boolean {
  return typeof value === 'string' && /^\{\{[^{}]+\}\}$/.test(value.trim());
}

function secretOrReference(value: unknown): unknown {
  return isWholeReference(value) ? value : SECRET_REDACTED;
}

export function redactKeyValues<T extends { key?: string; value?: unknown }>(rows: T[], isSensitive: (name: string) => boolean): T[] {
  if (!Array.isArray(rows)) return rows;
  return rows.map((row) =>
    row && typeof row === 'object' && isSensitive(String(row.key ?? '')) ? { ...row, value: secretOrReference(row.value) } : row,
  );
}

function redactQuery(query: string): string {
  return query
    .split('&')
    .map((pair) => {
      const eq = pair.indexOf('=');
      if (eq < 0) return pair;
      let key = pair.slice(0, eq);
      try {
        key = decodeURIComponent(key.replace(/\+/g, ' '));
      } catch {
        /* a bad escape stays as written */
      }
      const value = pair.slice(eq + 1);
      return isSensitiveParam(key) && value !== '' && !isWholeReference(value) ? `${pair.slice(0, eq)}=${SECRET_REDACTED}` : pair;
    })
    .join('&');
}

/** The URL with its user-information password and sensitive query values replaced. */
export function redactUrl(url: string): string {
  if (typeof url !== 'string' || url === '') return url;
  let rest = url;
  let out = '';
  const scheme = /^[a-z][a-z0-9+.-]*:\/\//i.exec(rest);
  if (scheme) {
    out += scheme[0];
    rest = rest.slice(scheme[0].length);
    const authorityEnd = rest.search(/[/?#]/);
    const authority = authorityEnd < 0 ? rest : rest.slice(0, authorityEnd);
    const at = authority.lastIndexOf('@');
    if (at >= 0) {
      const userinfo = authority.slice(0, at);
      const colon = userinfo.indexOf(':');
      const password = colon < 0 ? '' : userinfo.slice(colon + 1);
      const kept = colon >= 0 && password !== '' && !isWholeReference(password) ? `${userinfo.slice(0, colon)}:${SECRET_REDACTED}` : userinfo;
      out += `${kept}@`;
      rest = rest.slice(at + 1);
    }
  }
  const q = rest.indexOf('?');
  if (q < 0) return out + rest;
  const hash = rest.indexOf('#', q);
  const query = hash < 0 ? rest.slice(q + 1) : rest.slice(q + 1, hash);
  return out + rest.slice(0, q + 1) + redactQuery(query) + (hash < 0 ? '' : rest.slice(hash));
}

export function redactSecretVariables(variables: Variable[] | null | undefined): Variable[] | null | undefined {
  if (!Array.isArray(variables)) return variables;
  return variables.map((v) => {
    if (!v || v.type !== 'secret') return v;
    const out = { ...v };
    if (out.value) out.value = SECRET_REDACTED;
    if (out.initialValue) out.initialValue = SECRET_REDACTED;
    return out;
  });
}

export function redactAuth(auth: Auth | null | undefined): Auth | null | undefined {
  if (!auth || typeof auth !== 'object') return auth;
  const out: Auth = { ...auth };
  if (out.basic) out.basic = { ...out.basic, password: SECRET_REDACTED };
  if (out.bearer) out.bearer = { token: SECRET_REDACTED };
  if (out.apikey) out.apikey = { ...out.apikey, value: SECRET_REDACTED };
  if (out.oauth1) out.oauth1 = { ...out.oauth1, consumerSecret: SECRET_REDACTED, tokenSecret: SECRET_REDACTED };
  if (out.oauth2) out.oauth2 = { ...out.oauth2, accessToken: SECRET_REDACTED };
  if (out.oauth2Config) {
    const c = { ...out.oauth2Config };
    for (const field of ['clientSecret', 'accessToken', 'refreshToken', 'password', 'codeVerifier'] as const) {
      if (c[field]) c[field] = SECRET_REDACTED;
    }
    out.oauth2Config = c;
  }
  return out;
}

function redactBody(body: RequestBody | unknown): RequestBody | unknown {
  if (!body || typeof body !== 'object') return body;
  const b = body as RequestBody;
  if ((b.type === 'form-data' || b.type === 'x-www-form-urlencoded') && Array.isArray(b.pairs)) {
    return { ...b, pairs: redactKeyValues(b.pairs, isSensitiveParam) };
  }
  return body;
}

function redactHeaderMap(headers: unknown): unknown {
  if (Array.isArray(headers)) return redactKeyValues(headers as KeyValue[], isSensitiveHeader);
  if (!headers || typeof headers !== 'object') return headers;
  const out: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(headers as Record<string, unknown>)) {
    out[name] = isSensitiveHeader(name) ? (Array.isArray(value) ? value.map(secretOrReference) : secretOrReference(value)) : value;
  }
  return out;
}

function redactExample(example: ResponseExample): ResponseExample {
  if (!example || typeof example !== 'object') return example;
  const out: ResponseExample = { ...example };
  if (out.request && typeof out.request === 'object') {
    const r = { ...out.request };
    if (typeof r.url === 'string') r.url = redactUrl(r.url);
    if (typeof r.resolvedUrl === 'string') r.resolvedUrl = redactUrl(r.resolvedUrl);
    r.headers = redactHeaderMap(r.headers) as typeof r.headers;
    if (Array.isArray(r.params)) r.params = redactKeyValues(r.params, isSensitiveParam);
    r.body = redactBody(r.body);
    out.request = r;
  }
  if (out.response && typeof out.response === 'object') {
    const resp = { ...out.response } as ResponseExample['response'];
    resp.headers = redactHeaderMap(resp.headers) as typeof resp.headers;
    if (typeof resp.finalUrl === 'string') resp.finalUrl = redactUrl(resp.finalUrl);
    out.response = resp;
  }
  return out;
}

export function redactRequest(request: Request): Request {
  const out: Request = { ...request };
  if (typeof out.url === 'string') out.url = redactUrl(out.url);
  if (out.auth) out.auth = redactAuth(out.auth) as Auth;
  out.headers = redactKeyValues(out.headers ?? [], isSensitiveHeader);
  out.params = redactKeyValues(out.params ?? [], isSensitiveParam);
  out.body = redactBody(out.body) as RequestBody;
  if (Array.isArray(out.examples)) out.examples = out.examples.map(redactExample);
  return out;
}

export function redactFolder(folder: Folder): Folder {
  return {
    ...folder,
    requests: (folder.requests ?? []).map(redactRequest),
    folders: (folder.folders ?? []).map(redactFolder),
  };
}

export function redactCollection(collection: Collection): Collection {
  return {
    ...collection,
    auth: redactAuth(collection.auth),
    variables: redactSecretVariables(collection.variables),
    requests: (collection.requests ?? []).map(redactRequest),
    folders: (collection.folders ?? []).map(redactFolder),
  };
}

export function redactEnvironment(environment: Environment): Environment {
  return { ...environment, variables: redactSecretVariables(environment.variables) ?? [] };
}

type Json = unknown;

/**
 * Puts stored secrets back into a record read from disk: wherever the file
 * holds what the program would have written for the stored record (its
 * redacted form), the stored value is kept. Rows pair by `id`, else by index.
 */
export function restoreSecrets(fromDisk: Json, redactedStored: Json, stored: Json): Json {
  if (typeof fromDisk === 'string') {
    return typeof redactedStored === 'string' && fromDisk === redactedStored && fromDisk.includes(SECRET_REDACTED) ? stored : fromDisk;
  }
  if (Array.isArray(fromDisk)) {
    if (!Array.isArray(redactedStored) || !Array.isArray(stored)) return fromDisk;
    const byId = new Map<string, number>();
    stored.forEach((row, i) => {
      const id = row && typeof row === 'object' ? (row as { id?: unknown }).id : undefined;
      if (typeof id === 'string') byId.set(id, i);
    });
    return fromDisk.map((row, i) => {
      const id = row && typeof row === 'object' ? (row as { id?: unknown }).id : undefined;
      const j = typeof id === 'string' ? byId.get(id) : i < stored.length ? i : undefined;
      return j === undefined ? row : restoreSecrets(row, redactedStored[j], stored[j]);
    });
  }
  if (fromDisk && typeof fromDisk === 'object') {
    if (!redactedStored || typeof redactedStored !== 'object' || !stored || typeof stored !== 'object') return fromDisk;
    const out: Record<string, Json> = {};
    for (const [key, value] of Object.entries(fromDisk as Record<string, Json>)) {
      out[key] = restoreSecrets(value, (redactedStored as Record<string, Json>)[key], (stored as Record<string, Json>)[key]);
    }
    return out;
  }
  return fromDisk;
}
