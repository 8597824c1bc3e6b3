// What the generated API reference computes from the stored records: masks,
// labels, the readiness score and the cURL example.
import { SENSITIVE_FIELD_NAMES, SENSITIVE_HEADER_NAMES } from '../requests/redaction';
import type { Auth, AuthType, Collection, Folder, KeyValue, Request } from '../store/types';

const BULLETS = '••••••••';
export const PLACEHOLDER_URL = 'https://api.example.com/endpoint';

/** Enough of a secret to recognise it, never enough to use it. */
export function maskSecret(text: string | null | undefined): string {
  const value = text ?? '';
  if (value === '') return '';
  if (value.length <= 4) return '••••';
  return value.slice(0, 4) + BULLETS;
}

export function isSecretHeader(name: string): boolean {
  return SENSITIVE_HEADER_NAMES.has(name.trim().toLowerCase());
}

export function isSecretField(name: string): boolean {
  return SENSITIVE_FIELD_NAMES.has(name.trim().toLowerCase().replace(/-/g, '_'));
}

const AUTH_LABELS: Record<string, string> = {
  none: 'No Auth',
  bearer: 'Bearer Token',
  basic: 'Basic Auth',
  apikey: 'API Key',
  oauth1: 'OAuth 1.0',
  oauth2: 'OAuth 2.0',
  inherit: 'Inherit',
};

export function authTypeLabel(type: AuthType | string | undefined): string {
  return AUTH_LABELS[type ?? ''] ?? String(type ?? '');
}

export interface MethodStyle {
  badge: string;
  bar: string;
  text: string;
}

const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS'];

export function methodStyle(method: string | undefined): MethodStyle {
  const upper = (method ?? '').toUpperCase();
  const name = METHODS.includes(upper) ? `method-${upper.toLowerCase()}` : 'method-other';
  return { badge: `tv-docs-badge ${name}`, bar: `tv-docs-bar ${name}`, text: `tv-docs-method ${name}` };
}

/** A folder's requests, then each sub-folder's, depth first. */
export function collectAllRequests(folder: Folder): Request[] {
  return [...(folder.requests ?? []), ...(folder.folders ?? []).flatMap(collectAllRequests)];
}

/** What the readiness score reads of a collection; the name is not part of it. */
export type ReadinessInput = Pick<Collection, 'description' | 'auth' | 'variables' | 'requests' | 'folders'>;

const keyed = (rows: KeyValue[] | undefined, enabledOnly = true) =>
  (rows ?? []).filter((row) => (!enabledOnly || row.enabled !== false) && (row.key ?? '').trim() !== '');
export const enabledRows = keyed;

const blank = (text: string | undefined | null) => (text ?? '').trim() === '';

export interface ReadinessCheck {
  label: string;
  ok: boolean;
  hint: string;
}

/** The six endpoint checks (3 to 8), in order. */
type EndpointFacts = [boolean, boolean, boolean, boolean, boolean, boolean];

// Stored records are replaced, never changed in place, so one walk per pair of
// arrays serves every later render and every return to the Docs tab.
const NO_REQUESTS: Request[] = [];
const NO_FOLDERS: Folder[] = [];
const walked = new WeakMap<Request[], WeakMap<Folder[], EndpointFacts>>();

function endpointFacts(requests: Request[], folders: Folder[]): EndpointFacts {
  let byFolders = walked.get(requests);
  const hit = byFolders?.get(folders);
  if (hit) return hit;
  let named = true, located = true, described = true, paramsDescribed = true, bodies = true, variableBase = false;
  const visit = (r: Request) => {
    named &&= !blank(r.name);
    located &&= !blank(r.url);
    described &&= !blank(r.description);
    paramsDescribed &&= keyed(r.params).every((p) => !blank(p.description));
    bodies &&= r.body?.type !== 'raw' || !blank(r.body.content);
    variableBase ||= (r.url ?? '').includes('{{');
  };
  const walk = (folder: Folder) => {
    (folder.requests ?? []).forEach(visit);
    (folder.folders ?? []).forEach(walk);
  };
  requests.forEach(visit);
  folders.forEach(walk);
  const facts: EndpointFacts = [named, located, described, paramsDescribed, bodies, variableBase];
  if (!byFolders) walked.set(requests, (byFolders = new WeakMap()));
  byFolders.set(folders, facts);
  return facts;
}

export function computeDocsReadiness(collection: ReadinessInput): { items: ReadinessCheck[]; pct: number } {
  const [named, located, described, paramsDescribed, bodies, variableBase] = endpointFacts(
    collection.requests ?? NO_REQUESTS,
    collection.folders ?? NO_FOLDERS,
  );
  const items: ReadinessCheck[] = [
    { label: 'Collection description', ok: !blank(collection.description), hint: 'Add a description explaining what this API does, who it is for, and any prerequisites.' },
    { label: 'Authentication documented', ok: !!collection.auth && collection.auth.type !== 'none', hint: 'Configure a collection-level auth method so consumers know how to authenticate.' },
    { label: 'All endpoints named', ok: named, hint: 'Give every request a clear, human-readable name.' },
    { label: 'All endpoints have a URL', ok: located, hint: 'Every request needs a complete URL. Use {{baseUrl}} for the base.' },
    { label: 'Endpoint descriptions', ok: described, hint: 'Add a description to each endpoint explaining its purpose and expected inputs.' },
    { label: 'Query param descriptions', ok: paramsDescribed, hint: 'Document each query parameter — type, whether it is required, and accepted values.' },
    { label: 'Request body examples', ok: bodies, hint: 'Provide a realistic example body for POST / PUT / PATCH requests.' },
    { label: 'Base URL uses a variable', ok: variableBase, hint: 'Use {{baseUrl}} so consumers can switch between environments.' },
    { label: 'Collection variables defined', ok: (collection.variables ?? []).length > 0, hint: 'Define variables (baseUrl, apiVersion, etc.) for easy consumer configuration.' },
    { label: 'Requests grouped in folders', ok: (collection.folders ?? []).length > 0, hint: 'Organise related endpoints into folders to improve navigation.' },
  ];
  const passed = items.filter((item) => item.ok).length;
  return { items, pct: Math.round((passed / items.length) * 100) };
}

export type ReadinessTone = 'success' | 'warning' | 'danger';

export function readinessTone(pct: number): ReadinessTone {
  if (pct >= 100) return 'success';
  return pct >= 60 ? 'warning' : 'danger';
}

/** One single-quoted shell word, whatever it holds. */
export function shellWord(text: string): string {
  return `'${text.replace(/'/g, "'\\''")}'`;
}

/** The auth a request is sent with: its own, the inherited one for "inherit", else none. */
export function effectiveAuth(request: Request, inherited: Auth | null | undefined): Auth | null {
  const type = request.auth?.type ?? 'inherit';
  if (type === 'inherit') return inherited && inherited.type !== 'none' ? inherited : null;
  return type === 'none' ? null : request.auth ?? null;
}

/** The request as a copyable cURL command; every argument is quoted the same way and secrets are masked. */
export function buildDocsCurlSample(request: Request, inherited: Auth | null | undefined): string {
  const method = (request.method || 'GET').toUpperCase();
  const url = blank(request.url) ? PLACEHOLDER_URL : request.url;
  const lines = [`curl -X ${shellWord(method)} ${shellWord(url)}`];
  const auth = effectiveAuth(request, inherited);
  if (auth?.type === 'bearer' && auth.bearer?.token) lines.push(`  -H ${shellWord(`Authorization: Bearer ${maskSecret(auth.bearer.token)}`)}`);
  else if (auth?.type === 'basic') lines.push(`  -u ${shellWord(`${auth.basic?.username ?? ''}:${BULLETS}`)}`);
  else if (auth?.type === 'apikey' && (auth.apikey?.addTo ?? 'header') === 'header' && auth.apikey)
    lines.push(`  -H ${shellWord(`${auth.apikey.key || 'X-API-Key'}: ${maskSecret(auth.apikey.value)}`)}`);
  for (const row of keyed(request.headers)) {
    const value = isSecretHeader(row.key) ? maskSecret(row.value) : row.value ?? '';
    lines.push(`  -H ${shellWord(`${row.key}: ${value}`)}`);
  }
  const body = request.body;
  if (body?.type === 'raw') lines.push(`  -d ${shellWord(body.content ?? '')}`);
  else if (body?.type === 'form-data' || body?.type === 'x-www-form-urlencoded') {
    const flag = body.type === 'form-data' ? '-F' : '--data-urlencode';
    for (const pair of keyed(body.pairs)) {
      const value = isSecretField(pair.key) ? maskSecret(pair.value) : pair.value ?? '';
      lines.push(`  ${flag} ${shellWord(`${pair.key}=${value}`)}`);
    }
  }
  return lines.join(' \\\n');
}
