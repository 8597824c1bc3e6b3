// Describes a collection's requests as an OpenAPI 3.1.0, 3.0.3 or Swagger 2.0
// document. Every document it writes validates: names and locations of
// parameters are unique, operationIds are unique, paths that differ only in
// parameter names are one path, and each version gets its own forms.
import { Document, type ScalarTag } from 'yaml';
import type { Auth, Collection, KeyValue, Request } from '../../store/types';
import { forEachCollectionRequest } from '../../store/tree';
import { blankSecretsInValue, isSensitiveName, type RedactionExtras } from '../../requests/redaction';
import { LosslessNumber, jsonText, parseJson } from '../parseDocument';

export type SpecVersion = '3.1' | '3.0' | '2.0';
export type SpecFormat = 'yaml' | 'json';

export const specVersionOptions: { id: SpecVersion; label: string }[] = [
  { id: '3.1', label: 'OpenAPI 3.1' },
  { id: '3.0', label: 'OpenAPI 3.0' },
  { id: '2.0', label: 'OpenAPI 2.0' },
];
export const specFormatOptions: { id: SpecFormat; label: string }[] = [
  { id: 'yaml', label: 'YAML' },
  { id: 'json', label: 'JSON' },
];

type Obj = Record<string, unknown>;
type Schema = Obj;

const PLACEHOLDER = /\{\{\s*([^{}]+?)\s*\}\}/g;
const SKIPPED_HEADERS = new Set(['content-type', 'accept', 'authorization', 'content-length', 'host', 'user-agent', 'connection']);

// ------------------------------------------------------------ request gathering

interface TaggedRequest {
  request: Request;
  tags: string[];
}

export function collectRequestsWithTags(collection: Collection): TaggedRequest[] {
  const out: TaggedRequest[] = [];
  forEachCollectionRequest(collection, (request, { folderPath }) => {
    const names = folderPath;
    out.push({ request, tags: names.length > 0 ? [names.join('/')] : [] });
  });
  return out;
}

// ------------------------------------------------------------ base and path

interface SplitUrl {
  base: string | null;
  /** Path without query or fragment, "/"-prefixed, placeholders as they were. */
  path: string;
}

/** A URL's scheme and authority ("https://h:8080", or "{{baseUrl}}" for a placeholder host) and its path. */
export function splitBaseAndPath(url: string): SplitUrl {
  let text = url.trim();
  const cut = text.search(/[?#]/);
  if (cut >= 0) text = text.slice(0, cut);
  if (text === '') return { base: null, path: '/' };
  if (text.startsWith('/') && !text.startsWith('//')) return { base: null, path: text };
  const placeholderHost = /^\{\{[^{}]+\}\}/.exec(text);
  if (placeholderHost) return { base: placeholderHost[0], path: text.slice(placeholderHost[0].length) || '/' };
  const withScheme = /^https?:\/\//i.test(text) || text.startsWith('//') ? text : 'https://' + text;
  const m = /^((?:[a-z][a-z0-9+.-]*:)?\/\/[^/]*)(.*)$/i.exec(withScheme);
  if (!m) return { base: null, path: text };
  return { base: m[1], path: m[2] || '/' };
}

export function mostCommonBaseUrl(requests: Request[]): string {
  const counts = new Map<string, number>();
  for (const request of requests) {
    if (!request.url) continue;
    const { base } = splitBaseAndPath(request.url);
    if (base) counts.set(base, (counts.get(base) ?? 0) + 1);
  }
  let best = '';
  let bestCount = 0;
  for (const [base, count] of counts) {
    if (count > bestCount) {
      best = base;
      bestCount = count;
    }
  }
  return best;
}

function sanitizeName(name: string): string {
  return name.replace(/[^A-Za-z0-9_.-]/g, '_') || 'param';
}

interface PathInfo {
  template: string;
  names: string[];
}

/** ":id", "{{id}}" and "{id}" all become "{id}"; the names in order. */
function pathTemplate(path: string): PathInfo {
  const names: string[] = [];
  const add = (name: string) => {
    const clean = sanitizeName(name.trim());
    if (!names.includes(clean)) names.push(clean);
    return `{${clean}}`;
  };
  let template = path
    .replace(PLACEHOLDER, (_m, name: string) => add(name))
    .replace(/\{([^{}/]+)\}/g, (_m, name: string) => add(name))
    .replace(/(^|\/):([A-Za-z_][A-Za-z0-9_]*)/g, (_m, slash: string, name: string) => slash + add(name));
  if (!template.startsWith('/')) template = '/' + template;
  return { template, names };
}

// ------------------------------------------------------------ schemas

function isJsonObject(value: unknown): value is Obj {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && !(value instanceof LosslessNumber);
}

function nullSchema(version: SpecVersion): Schema {
  if (version === '3.1') return { type: 'null' };
  if (version === '3.0') return { nullable: true };
  return { 'x-nullable': true };
}

export function inferJsonSchema(value: unknown, version: SpecVersion = '3.0', depth = 0): Schema {
  if (depth > 4) return {};
  if (value === null) return nullSchema(version);
  if (Array.isArray(value)) {
    return { type: 'array', items: value.length > 0 ? inferJsonSchema(value[0], version, depth + 1) : {} };
  }
  if (value instanceof LosslessNumber) {
    return { type: /^-?\d+$/.test(value.value) ? 'integer' : 'number', example: value };
  }
  if (isJsonObject(value)) {
    const properties: Obj = {};
    for (const [key, inner] of Object.entries(value)) properties[key] = inferJsonSchema(inner, version, depth + 1);
    return { type: 'object', properties };
  }
  if (typeof value === 'string') return { type: 'string', example: value };
  if (typeof value === 'number') return { type: Number.isInteger(value) ? 'integer' : 'number', example: value };
  if (typeof value === 'boolean') return { type: 'boolean', example: value };
  return {};
}

const isSensitive = (name: string) => isSensitiveName(name);

/** What a shared document must not show: the values of the collection's secret variables. */
export function secretValuesOf(collection: Collection | null | undefined): RedactionExtras {
  const values = (collection?.variables ?? [])
    .filter((v) => v.type === 'secret')
    .flatMap((v) => [v.value, v.initialValue])
    .filter((v): v is string => typeof v === 'string' && v !== '');
  return { values };
}

/** A text example, or nothing when it would show a secret value. */
function sharedText(text: string, extras: RedactionExtras): string | undefined {
  return blankSecretsInValue(text, extras) === text ? text : undefined;
}

// ------------------------------------------------------------ parameters

interface Parameter {
  name: string;
  in: 'path' | 'query' | 'header';
  required: boolean;
  description?: string;
  example?: string;
}

function enabledRows(rows: KeyValue[] | undefined): KeyValue[] {
  return (rows ?? []).filter((row) => row.enabled !== false && row.key);
}

function buildParameters(
  request: Request,
  pathNames: string[],
  renamed: Map<string, string>,
  extras: RedactionExtras,
): Parameter[] {
  const out: Parameter[] = [];
  const seen = new Set<string>();
  const push = (p: Parameter) => {
    const key = `${p.in}::${p.in === 'header' ? p.name.toLowerCase() : p.name}`;
    if (seen.has(key)) return;
    seen.add(key);
    out.push(p);
  };
  const example = (name: string, value: string | undefined) =>
    value && !isSensitive(name) ? sharedText(value, extras) : undefined;
  const pathRows = request.pathParams ?? [];
  for (const own of pathNames) {
    const row = pathRows.find((r) => sanitizeName(r.key) === own);
    const parameter: Parameter = { name: renamed.get(own) ?? own, in: 'path', required: true };
    if (row?.description) parameter.description = row.description;
    const ownExample = example(own, row?.value);
    if (ownExample !== undefined) parameter.example = ownExample;
    push(parameter);
  }
  for (const row of enabledRows(request.params)) {
    const parameter: Parameter = { name: row.key, in: 'query', required: false };
    if (row.description) parameter.description = row.description;
    const rowExample = example(row.key, row.value);
    if (rowExample !== undefined) parameter.example = rowExample;
    push(parameter);
  }
  for (const row of enabledRows(request.headers)) {
    if (SKIPPED_HEADERS.has(row.key.toLowerCase())) continue;
    const parameter: Parameter = { name: row.key, in: 'header', required: false };
    if (row.description) parameter.description = row.description;
    const rowExample = example(row.key, row.value);
    if (rowExample !== undefined) parameter.example = rowExample;
    push(parameter);
  }
  return out;
}

function parameterObject(p: Parameter, version: SpecVersion): Obj {
  const out: Obj = { name: p.name, in: p.in, required: p.required };
  if (p.description) out.description = p.description;
  if (version === '2.0') {
    out.type = 'string';
    if (p.example !== undefined) out['x-example'] = p.example;
  } else {
    out.schema = p.example !== undefined ? { type: 'string', example: p.example } : { type: 'string' };
  }
  return out;
}

// ------------------------------------------------------------ bodies

interface BodyContent {
  mediaType: string;
  schema: Schema;
  example?: unknown;
  /** Form fields, for Swagger 2's formData parameters. */
  fields?: { name: string; example?: string }[];
}

const RAW_TYPES: Record<string, string> = { json: 'application/json', xml: 'application/xml', html: 'text/html' };

function formContent(mediaType: string, pairs: KeyValue[], extras: RedactionExtras): BodyContent {
  const properties: Obj = {};
  const fields: { name: string; example?: string }[] = [];
  for (const pair of enabledRows(pairs)) {
    const example = isSensitive(pair.key) ? undefined : sharedText(pair.value ?? '', extras);
    properties[pair.key] = example === undefined ? { type: 'string' } : { type: 'string', example };
    fields.push(example === undefined ? { name: pair.key } : { name: pair.key, example });
  }
  return { mediaType, schema: { type: 'object', properties }, fields };
}

/**
 * The request body as a media type, schema and example. Examples go through
 * the shared redaction: secret members and secret values are blanked before
 * the schema (which carries examples too) is inferred.
 */
export function buildOpenApiRequestBody(
  request: Request,
  version: SpecVersion,
  extras: RedactionExtras = {},
): BodyContent | null {
  const body = request.body;
  if (!body || body.type === 'none') return null;
  switch (body.type) {
    case 'raw': {
      const mediaType = RAW_TYPES[body.subType] ?? 'text/plain';
      if (body.subType === 'json' && body.content.trim() !== '') {
        try {
          const value = blankSecretsInValue(parseJson(body.content), extras);
          return { mediaType, schema: inferJsonSchema(value, version), example: value };
        } catch {
          // Not JSON: no members to tell apart, so the text stays unless it holds a secret value.
          return { mediaType, schema: { type: 'string' }, example: sharedText(body.content, extras) };
        }
      }
      return { mediaType, schema: { type: 'string' } };
    }
    case 'form-data':
      return formContent('multipart/form-data', body.pairs, extras);
    case 'x-www-form-urlencoded':
      return formContent('application/x-www-form-urlencoded', body.pairs, extras);
    case 'graphql': {
      const query = sharedText(body.query ?? '', extras);
      const properties: Obj = { query: query === undefined ? { type: 'string' } : { type: 'string', example: query }, variables: { type: 'object' } };
      const operationName = body.operationName ? sharedText(body.operationName, extras) : undefined;
      if (operationName) properties.operationName = { type: 'string', example: operationName };
      return { mediaType: 'application/json', schema: { type: 'object', properties } };
    }
    case 'binary':
      return { mediaType: 'application/octet-stream', schema: { type: 'string', format: 'binary' } };
    default:
      return null;
  }
}

// ------------------------------------------------------------ security

interface SecurityChoice {
  name: string;
  scheme: Obj;
}

function headerValue(request: Request, name: string): string | undefined {
  return enabledRows(request.headers).find((r) => r.key.toLowerCase() === name)?.value;
}

export function buildOpenApiSecurity(request: Request, version: SpecVersion): SecurityChoice | null {
  const auth: Auth | undefined = request.auth;
  const v2 = version === '2.0';
  const bearer = (): SecurityChoice => ({
    name: 'bearerAuth',
    scheme: v2 ? { type: 'apiKey', in: 'header', name: 'Authorization' } : { type: 'http', scheme: 'bearer' },
  });
  const basic = (): SecurityChoice => ({ name: 'basicAuth', scheme: v2 ? { type: 'basic' } : { type: 'http', scheme: 'basic' } });
  switch (auth?.type) {
    case 'bearer':
      return bearer();
    case 'basic':
      return basic();
    case 'apikey':
      return {
        name: 'apiKeyAuth',
        scheme: { type: 'apiKey', in: auth.apikey?.addTo === 'query' ? 'query' : 'header', name: auth.apikey?.key || 'X-API-Key' },
      };
    case 'oauth2': {
      const tokenUrl = auth.oauth2Config?.tokenUrl || 'https://example.com/oauth/token';
      return {
        name: 'oauth2Auth',
        scheme: v2
          ? { type: 'oauth2', flow: 'application', tokenUrl, scopes: {} }
          : { type: 'oauth2', flows: { clientCredentials: { tokenUrl, scopes: {} } } },
      };
    }
    case undefined:
    case 'none':
    case 'inherit': {
      const value = headerValue(request, 'authorization') ?? '';
      if (value.startsWith('Bearer ')) return bearer();
      if (value.startsWith('Basic ')) return basic();
      return null;
    }
    default:
      return null;
  }
}

// ------------------------------------------------------------ operations

export function makeOperationId(name: string | undefined, method: string, path: string): string {
  const cleaned = (name ?? '')
    .trim()
    .replace(/[^A-Za-z0-9 _-]/g, '')
    .replace(/ +/g, '_')
    .replace(/^_+|_+$/g, '');
  if (cleaned) return cleaned;
  const segments = path
    .split('/')
    .map((s) => s.replace(/[{}]/g, ''))
    .filter(Boolean);
  return `${method}_${segments.length > 0 ? segments.join('_') : 'root'}`;
}

interface Server {
  url: string;
  variables?: Record<string, { default: string }>;
}

/** "{{baseUrl}}" as a server "{baseUrl}" whose variable defaults to the collection's value. */
function serverFor(base: string, collection: Collection): Server {
  const placeholder = /^\{\{\s*([^{}]+?)\s*\}\}$/.exec(base);
  if (!placeholder) return { url: base };
  const name = sanitizeName(placeholder[1]);
  const variable = (collection.variables ?? []).find((v) => v.key === placeholder[1] && v.enabled !== false);
  const secret = variable?.type === 'secret';
  return { url: `{${name}}`, variables: { [name]: { default: (!secret && variable?.value) || base } } };
}

function resolvedBase(base: string, collection: Collection): string {
  const server = serverFor(base, collection);
  return server.variables ? Object.values(server.variables)[0].default : server.url;
}

function method(request: Request): string {
  return (request.method || 'GET').toLowerCase();
}

export function generateOpenApiSpec(collection: Collection, version: SpecVersion = '3.0'): Obj {
  const tagged = collectRequestsWithTags(collection);
  const base = mostCommonBaseUrl(tagged.map((t) => t.request));
  const paths: Record<string, Record<string, Obj>> = {};
  const canonicalPaths = new Map<string, PathInfo>();
  const tags: string[] = [];
  const schemes: Obj = {};
  const usedIds = new Map<string, number>();
  const operations: { path: string; method: string; operation: Obj }[] = [];
  const extras = secretValuesOf(collection);

  for (const { request, tags: requestTags } of tagged) {
    if (!request.url) continue;
    const split = splitBaseAndPath(request.url);
    const own = pathTemplate(split.path);
    // Paths differing only in parameter names are one path: the first naming wins.
    const canonical = own.template.replace(/\{[^{}]+\}/g, '{}');
    const first = canonicalPaths.get(canonical) ?? own;
    if (!canonicalPaths.has(canonical)) canonicalPaths.set(canonical, own);
    const renamed = new Map(own.names.map((name, index) => [name, first.names[index] ?? name]));
    const path = first.template;
    const verb = method(request);

    const operation: Obj = {
      summary: request.name || `${verb.toUpperCase()} ${path}`,
      operationId: '',
      responses: { '200': { description: 'Successful response' } },
    };
    if (requestTags.length > 0) {
      operation.tags = requestTags;
      for (const tag of requestTags) if (!tags.includes(tag)) tags.push(tag);
    }
    if (split.base && split.base !== base && version !== '2.0') {
      operation.servers = [serverFor(split.base, collection)];
    }
    const parameters = buildParameters(request, own.names, renamed, extras).map((p) => parameterObject(p, version));
    const body = buildOpenApiRequestBody(request, version, extras);
    if (version === '2.0') {
      if (body?.fields) {
        for (const field of body.fields) {
          const p: Obj = { name: field.name, in: 'formData', required: false, type: 'string' };
          if (field.example !== undefined) p['x-example'] = field.example;
          parameters.push(p);
        }
        operation.consumes = [body.mediaType];
      } else if (body) {
        operation.consumes = [body.mediaType];
        const schema: Obj = { ...body.schema };
        if (body.example !== undefined) schema.example = body.example;
        parameters.push({ in: 'body', name: 'body', required: false, schema });
      }
      operation.produces = ['application/json'];
    }
    if (parameters.length > 0) operation.parameters = parameters;
    if (body && version !== '2.0') {
      const media: Obj = { schema: body.schema };
      if (body.example !== undefined) media.example = body.example;
      operation.requestBody = { content: { [body.mediaType]: media } };
    }
    const security = buildOpenApiSecurity(request, version);
    if (security) {
      schemes[security.name] = security.scheme;
      operation.security = [{ [security.name]: [] }];
    }
    // Ordered keys: summary, operationId, responses, then the rest as added.
    const existing = paths[path]?.[verb];
    if (existing) {
      const index = operations.findIndex((o) => o.operation === existing);
      if (index >= 0) operations.splice(index, 1);
    }
    (paths[path] ??= {})[verb] = operation;
    operations.push({ path, method: verb, operation });
  }

  // Ids are given once the surviving operations are known, so a replaced one leaves no gap.
  for (const { path, method: verb, operation } of operations) {
    const wanted = makeOperationId(operation.summary as string, verb, path);
    const count = (usedIds.get(wanted) ?? 0) + 1;
    usedIds.set(wanted, count);
    operation.operationId = count === 1 ? wanted : `${wanted}_${count}`;
  }
  // A numbered id must not collide with a name that already ends in a number.
  const all = new Set<string>();
  for (const { operation } of operations) {
    let id = operation.operationId as string;
    let n = 2;
    while (all.has(id)) id = `${operation.operationId}_${n++}`;
    operation.operationId = id;
    all.add(id);
  }

  const info: Obj = { title: collection.name || 'Exported API', version: '1.0.0' };
  if (collection.description) info.description = collection.description;
  const tagList = tags.map((name) => ({ name }));

  if (version === '2.0') {
    const doc: Obj = { swagger: '2.0', info };
    if (base) {
      const real = resolvedBase(base, collection);
      try {
        const parsed = new URL(/^https?:\/\//i.test(real) ? real : 'https://' + real.replace(/^\/\//, ''));
        if (/^[A-Za-z0-9.-]+(?::\d+)?$/.test(parsed.host)) {
          doc.host = parsed.host;
          doc.basePath = parsed.pathname || '/';
          doc.schemes = [parsed.protocol.replace(':', '')];
        }
      } catch {
        // No host form: the document carries paths only.
      }
    }
    if (tagList.length > 0) doc.tags = tagList;
    doc.paths = paths;
    if (Object.keys(schemes).length > 0) doc.securityDefinitions = schemes;
    return doc;
  }
  const doc: Obj = { openapi: version === '3.1' ? '3.1.0' : '3.0.3', info };
  if (base) doc.servers = [serverFor(base, collection)];
  if (tagList.length > 0) doc.tags = tagList;
  doc.paths = paths;
  if (Object.keys(schemes).length > 0) doc.components = { securitySchemes: schemes };
  return doc;
}

export function generateOpenApiJson(collection: Collection, version: SpecVersion = '3.0'): string {
  return jsonText(generateOpenApiSpec(collection, version), 2);
}

// Writes a lossless number as its digits, untagged, so YAML readers see a plain number.
const losslessNumberTag: ScalarTag = {
  identify: (value) => value instanceof LosslessNumber,
  default: true,
  tag: 'tag:yaml.org,2002:int',
  test: /^$a/,
  resolve: (text) => text,
  stringify: (item) => String((item as { value: unknown }).value),
};

export function generateOpenApiYaml(collection: Collection, version: SpecVersion = '3.0'): string {
  const doc = new Document(generateOpenApiSpec(collection, version), { aliasDuplicateObjects: false, customTags: [losslessNumberTag] });
  return doc.toString();
}

