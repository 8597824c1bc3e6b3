// A Postman collection (v2.1) as one collection: its folder tree, variables,
// auth, descriptions and scripts.
import { newId } from '../../store/ids';
import type { Auth, Collection, Folder, KeyValue, Request, RequestBody, Variable } from '../../store/types';
import { makeKeyValue, normalizeMethod } from '../curl/parseCurl';
import { parseJsonOrYaml, scalarText } from '../parseDocument';

type Obj = Record<string, unknown>;
const isObject = (value: unknown): value is Obj => typeof value === 'object' && value !== null && !Array.isArray(value);
const asList = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const asText = (value: unknown): string => (value === undefined || value === null ? '' : scalarText(value));

/** Descriptions may be text or {content, type}. */
export function postmanDescription(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if (isObject(value) && typeof value.content === 'string') return value.content;
  return undefined;
}

export function postmanUrl(url: unknown): string {
  if (url === undefined || url === null) return '';
  if (typeof url === 'string') return url;
  if (!isObject(url)) return '';
  if (url.raw !== undefined) return asText(url.raw);
  const host = Array.isArray(url.host) ? url.host.map(asText).join('.') : asText(url.host);
  const path = Array.isArray(url.path)
    ? url.path.map(asText).filter((segment) => segment !== '').map((s) => '/' + s).join('')
    : url.path
      ? '/' + asText(url.path).replace(/^\//, '')
      : '';
  const protocol = url.protocol ? asText(url.protocol).replace(/:?\/*$/, '') + '://' : '';
  const port = url.port !== undefined && url.port !== '' ? ':' + asText(url.port) : '';
  let text = protocol + host + port + path;
  const query = asList(url.query).filter(isObject);
  if (query.length > 0) {
    const pieces = query.map((q) => `${encodeURIComponent(asText(q.key))}=${encodeURIComponent(asText(q.value))}`);
    text += (text.includes('?') ? '&' : '?') + pieces.join('&');
  }
  return text;
}

function row(entry: Obj, enabled: boolean): KeyValue {
  const out: KeyValue = { id: newId(), key: asText(entry.key), value: asText(entry.value), enabled };
  const description = postmanDescription(entry.description);
  if (description) out.description = description;
  return out;
}

export function postmanQueryParams(url: unknown): KeyValue[] {
  if (!isObject(url)) return [];
  return asList(url.query)
    .filter(isObject)
    .map((q) => row(q, q.disabled !== true));
}

export function postmanPathVariables(url: unknown): KeyValue[] {
  if (!isObject(url)) return [];
  return asList(url.variable)
    .filter(isObject)
    .map((v) => row({ ...v, key: v.key ?? v.id }, typeof v.disabled === 'boolean' ? !v.disabled : true))
    .filter((r) => r.key !== '');
}

export function postmanHeaders(headers: unknown): KeyValue[] {
  return asList(headers)
    .filter(isObject)
    .map((h) => {
      const header = makeKeyValue(asText(h.key), asText(h.value));
      header.enabled = h.disabled !== true;
      return header;
    });
}

export function postmanBody(body: unknown, headers: KeyValue[]): RequestBody {
  if (!isObject(body)) return { type: 'none' };
  const pairs = (list: unknown[], valueOf: (entry: Obj) => unknown) =>
    list.filter(isObject).map((entry) => ({
      id: newId(),
      key: asText(entry.key),
      value: asText(valueOf(entry)),
      enabled: entry.disabled !== true,
    }));
  switch (body.mode) {
    case 'raw': {
      const options = isObject(body.options) && isObject(body.options.raw) ? body.options.raw : {};
      const contentType = headers.find((h) => h.key.toLowerCase() === 'content-type')?.value ?? '';
      const json = options.language === 'json' || /json/i.test(contentType);
      return { type: 'raw', subType: json ? 'json' : 'text', content: asText(body.raw) };
    }
    case 'urlencoded':
      if (Array.isArray(body.urlencoded)) return { type: 'x-www-form-urlencoded', pairs: pairs(body.urlencoded, (e) => e.value) };
      break;
    case 'formdata':
      if (Array.isArray(body.formdata)) return { type: 'form-data', pairs: pairs(body.formdata, (e) => e.value ?? e.src) };
      break;
    case 'file': {
      const src = isObject(body.file) ? body.file.src : undefined;
      const out: RequestBody = { type: 'binary' };
      if (typeof src === 'string') out.fileName = src;
      return out;
    }
  }
  if (typeof body.raw === 'string') return { type: 'raw', subType: 'text', content: body.raw };
  return { type: 'none' };
}

/** Auth entries as a key-to-value map, from a list of {key, value} or an object. */
export function postmanAuthEntries(entries: unknown): { map: Map<string, string>; values: string[] } {
  const map = new Map<string, string>();
  if (Array.isArray(entries)) {
    for (const entry of entries) if (isObject(entry)) map.set(asText(entry.key), asText(entry.value));
  } else if (isObject(entries)) {
    for (const [key, value] of Object.entries(entries)) map.set(key, asText(value));
  }
  return { map, values: [...map.values()] };
}

/** The auth as this program stores it; undefined when the entry is missing, "none" when it cannot be carried. */
export function postmanAuth(auth: unknown): Auth | undefined {
  if (!isObject(auth) || typeof auth.type !== 'string') return undefined;
  const { map, values } = postmanAuthEntries(auth[auth.type]);
  switch (auth.type) {
    case 'bearer':
      return { type: 'bearer', bearer: { token: map.get('token') ?? values[0] ?? '' } };
    case 'basic':
      return {
        type: 'basic',
        basic: {
          username: map.get('username') ?? map.get('user') ?? values[0] ?? '',
          password: map.get('password') ?? values[1] ?? '',
        },
      };
    case 'apikey':
      return {
        type: 'apikey',
        apikey: { key: map.get('key') ?? '', value: map.get('value') ?? '', addTo: map.get('in') === 'query' ? 'query' : 'header' },
      };
    case 'noauth':
      return { type: 'none' };
    default:
      // Never fall back to a parent's different credential: this request asked for something else.
      return { type: 'none' };
  }
}

export function postmanScripts(events: unknown): { preRequestScript?: string; testScript?: string } {
  const out: { preRequestScript?: string; testScript?: string } = {};
  for (const event of asList(events)) {
    if (!isObject(event) || !isObject(event.script)) continue;
    const exec = event.script.exec;
    const joined = (Array.isArray(exec) ? exec.map(asText).join('\n') : asText(exec)).trim();
    if (joined === '') continue;
    if (event.listen === 'prerequest') out.preRequestScript = joined;
    else if (event.listen === 'test') out.testScript = joined;
  }
  return out;
}

function postmanRequest(item: Obj, inherited: Auth | undefined): Request {
  // A request given as text is its URL.
  const source: Obj = typeof item.request === 'string' ? { url: item.request, method: 'GET' } : isObject(item.request) ? item.request : {};
  const url = postmanUrl(source.url);
  const headers = postmanHeaders(source.header);
  const request: Request = {
    id: newId(),
    name:
      (typeof item.name === 'string' && item.name) ||
      (typeof source.name === 'string' && source.name) ||
      postmanDescription(source.description) ||
      url,
    method: normalizeMethod(source.method ?? 'GET'),
    url,
    params: postmanQueryParams(source.url),
    headers,
    body: postmanBody(source.body, headers),
  };
  const pathParams = postmanPathVariables(source.url);
  if (pathParams.length > 0) request.pathParams = pathParams;
  const auth = postmanAuth(source.auth) ?? inherited;
  if (auth) request.auth = structuredClone(auth);
  const description = postmanDescription(source.description) ?? postmanDescription(item.description);
  if (description) request.description = description;
  Object.assign(request, postmanScripts(item.event));
  return request;
}

export function postmanItems(items: unknown, inherited: Auth | undefined): { requests: Request[]; folders: Folder[] } {
  const requests: Request[] = [];
  const folders: Folder[] = [];
  for (const item of asList(items)) {
    if (!isObject(item)) continue;
    if (item.request !== undefined) {
      requests.push(postmanRequest(item, inherited));
    } else if (Array.isArray(item.item)) {
      const inner = postmanItems(item.item, postmanAuth(item.auth) ?? inherited);
      const folder: Folder = { id: newId(), name: typeof item.name === 'string' && item.name ? item.name : 'Folder', ...inner };
      const description = postmanDescription(item.description);
      if (description) folder.description = description;
      folders.push(folder);
    }
  }
  return { requests, folders };
}

function postmanVariables(doc: Obj): Variable[] {
  const list = Array.isArray(doc.variable) ? doc.variable : Array.isArray(doc.variables) ? doc.variables : [];
  return list.filter(isObject).map((entry) => {
    const variable: Variable = {
      id: newId(),
      key: asText(entry.key ?? entry.name),
      value: asText(entry.value),
      enabled: typeof entry.enabled === 'boolean' ? entry.enabled : entry.disabled !== true,
      type: entry.type === 'secret' ? 'secret' : 'default',
    };
    if (entry.initialValue !== undefined) variable.initialValue = asText(entry.initialValue);
    const description = postmanDescription(entry.description);
    if (description) variable.description = description;
    return variable;
  });
}

export function importPostman(input: string): Collection {
  const doc = parseJsonOrYaml(input);
  if (!isObject(doc) || !isObject(doc.info)) throw new Error('Not a valid Postman collection');
  const info = doc.info;
  const auth = postmanAuth(doc.auth);
  const { requests, folders } = postmanItems(doc.item, auth);
  const collection: Collection = {
    id: newId(),
    name: (typeof info.name === 'string' && info.name) || 'Postman Import - ' + new Date().toLocaleTimeString(),
    workspaceId: '',
    description: postmanDescription(info.description) ?? '',
    requests,
    folders,
    variables: postmanVariables(doc),
  };
  if (auth) collection.auth = auth;
  return collection;
}
