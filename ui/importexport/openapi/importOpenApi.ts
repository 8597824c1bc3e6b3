// An OpenAPI 3.x or Swagger 2.0 document as one collection: a request per
// operation with its parameters, an example body, the Accept type and
// placeholder credentials. References are followed; nothing is fetched.
import { newId } from '../../store/ids';
import type { Collection, Folder, KeyValue, Request, RequestBody } from '../../store/types';
import { buildQuery } from '../../store/urlParams';
import { makeKeyValue, normalizeMethod } from '../curl/parseCurl';
import { jsonText, parseJsonOrYaml, scalarText } from '../parseDocument';
import { deref, exampleFromSchema, resolveJsonPointerRef } from './exampleFromSchema';

export interface ImportOptions {
  requestNaming: 'url' | 'fallback';
  folderOrganization: 'flat' | 'paths' | 'tags';
}

export const DEFAULT_IMPORT_OPTIONS: ImportOptions = { requestNaming: 'url', folderOrganization: 'flat' };

type Obj = Record<string, unknown>;
const isObject = (value: unknown): value is Obj => typeof value === 'object' && value !== null && !Array.isArray(value);
const asList = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

const OPERATIONS = ['get', 'post', 'put', 'patch', 'delete', 'head', 'options', 'trace'] as const;
const EMPTY_OBJECT_TEXT = '{\n  \n}';

function paramRow(key: string, value: string, description?: unknown): KeyValue {
  const row: KeyValue = { id: newId(), key, value, enabled: true };
  if (typeof description === 'string' && description !== '') row.description = description;
  return row;
}

/** The first server with its variables at their defaults, else Swagger 2's scheme, host and base path. */
export function openApiBaseUrl(doc: Obj): string {
  const server = asList(doc.servers)[0];
  if (isObject(server) && typeof server.url === 'string') {
    const variables = isObject(server.variables) ? server.variables : {};
    return server.url.replace(/\{([^{}]+)\}/g, (whole, name: string) => {
      const variable = variables[name];
      return isObject(variable) && variable.default !== undefined ? scalarText(variable.default) : whole;
    });
  }
  if (doc.swagger === '2.0' || doc.swagger === 2 || String(doc.swagger).startsWith('2')) {
    const scheme = text(asList(doc.schemes)[0]) ?? 'https';
    return `${scheme}://${text(doc.host) ?? ''}${text(doc.basePath) ?? ''}`;
  }
  return '';
}

export function joinBaseAndPath(base: string, path: string): string {
  if (!path) return base;
  if (!base) return path;
  return base.replace(/\/$/, '') + '/' + path.replace(/^\/+/, '');
}

/** "{id}" becomes ":id"; characters a ":name" cannot hold become "_". */
export function pathParamName(name: string): string {
  const safe = name.replace(/[^A-Za-z0-9_]/g, '_');
  return /^[A-Za-z_]/.test(safe) ? safe : '_' + safe;
}

function templateToColon(path: string): string {
  return path.replace(/\{([^{}]*)\}/g, (_whole, name: string) => ':' + pathParamName(name));
}

/** Path-item parameters, then the operation's; a later one with the same name and location takes the earlier's place. */
export function mergeOpenApiParameters(pathLevel: unknown, operationLevel: unknown, doc: unknown): Obj[] {
  const merged = new Map<string, Obj>();
  for (const entry of [...asList(pathLevel), ...asList(operationLevel)]) {
    const parameter = deref(entry, doc);
    if (!isObject(parameter) || typeof parameter.name !== 'string' || typeof parameter.in !== 'string') continue;
    merged.set(`${parameter.name}::${parameter.in}`, parameter);
  }
  return [...merged.values()];
}

function parameterValue(parameter: Obj, doc: Obj): string {
  if (parameter.example !== undefined) return scalarText(parameter.example);
  if (isObject(parameter.examples)) {
    const first = deref(Object.values(parameter.examples)[0], doc);
    if (isObject(first) && first.value !== undefined) return scalarText(first.value);
  }
  if (parameter.default !== undefined) return scalarText(parameter.default);
  // Swagger 2 puts the type on the parameter itself.
  const schema = parameter.schema ?? (parameter.type !== undefined ? parameter : undefined);
  if (schema === undefined) return '';
  return scalarText(exampleFromSchema(schema === parameter ? { ...parameter, example: undefined } : schema, doc));
}

function bodyText(value: unknown): string {
  return typeof value === 'string' ? value : jsonText(value, 2);
}

function isFormType(type: string): boolean {
  const lower = type.toLowerCase();
  return lower.startsWith('multipart/form-data') || lower.startsWith('application/x-www-form-urlencoded');
}

function formPairs(schema: unknown, doc: Obj): KeyValue[] {
  const sample = exampleFromSchema(schema, doc);
  if (!isObject(sample)) return [];
  return Object.entries(sample).map(([key, value]) => paramRow(key, value === null ? '' : scalarText(value)));
}

function formBody(contentType: string, pairs: KeyValue[]): RequestBody {
  return contentType.toLowerCase().startsWith('multipart/')
    ? { type: 'form-data', pairs }
    : { type: 'x-www-form-urlencoded', pairs };
}

interface BodyAndType {
  body: RequestBody;
  contentType?: string;
}

export function openApiRequestBody(operation: Obj, parameters: Obj[], doc: Obj): BodyAndType {
  const requestBody = deref(operation.requestBody, doc);
  if (isObject(requestBody) && isObject(requestBody.content) && Object.keys(requestBody.content).length > 0) {
    const content = requestBody.content;
    const contentType = Object.keys(content)[0];
    if (isFormType(contentType)) {
      const media = content[contentType];
      const pairs = formPairs(isObject(media) ? media.schema : undefined, doc);
      // The builder writes a multipart type with its boundary; a fixed one would lack it.
      return {
        body: formBody(contentType, pairs),
        contentType: contentType.toLowerCase().startsWith('multipart/') ? undefined : contentType,
      };
    }
    const jsonLike = Object.keys(content).find((key) => /^application\/[^;]*\+json/i.test(key));
    const media = content['application/json'] ?? (jsonLike ? content[jsonLike] : undefined) ?? content[contentType];
    let textBody = EMPTY_OBJECT_TEXT;
    if (isObject(media)) {
      if (media.example !== undefined) textBody = bodyText(media.example);
      else if (isObject(media.examples) && Object.keys(media.examples).length > 0) {
        const first = deref(Object.values(media.examples)[0], doc);
        textBody = bodyText(isObject(first) ? first.value : first);
      } else {
        const sample = exampleFromSchema(media.schema, doc);
        if (sample !== null) textBody = jsonText(sample, 2);
      }
    }
    return {
      body: { type: 'raw', subType: contentType.toLowerCase().includes('json') ? 'json' : 'text', content: textBody },
      contentType,
    };
  }
  const bodyParameter = parameters.find((p) => p.in === 'body');
  if (bodyParameter) {
    const sample = exampleFromSchema(bodyParameter.schema, doc);
    return {
      body: { type: 'raw', subType: 'json', content: sample === null ? EMPTY_OBJECT_TEXT : jsonText(sample, 2) },
      contentType: 'application/json',
    };
  }
  const formData = parameters.filter((p) => p.in === 'formData');
  if (formData.length > 0) {
    const consumes = [...asList(operation.consumes), ...asList(doc.consumes)].map(String);
    const multipart =
      consumes.some((type) => type.startsWith('multipart/')) || formData.some((p) => p.type === 'file');
    const pairs = formData.map((p) => paramRow(String(p.name), p.type === 'file' ? '' : parameterValue(p, doc)));
    return multipart
      ? { body: { type: 'form-data', pairs } }
      : { body: { type: 'x-www-form-urlencoded', pairs }, contentType: 'application/x-www-form-urlencoded' };
  }
  return { body: { type: 'none' } };
}

export function openApiAcceptType(operation: Obj, doc: Obj): string | undefined {
  const types: string[] = [];
  if (isObject(operation.responses)) {
    for (const entry of Object.values(operation.responses)) {
      const response = deref(entry, doc);
      if (isObject(response) && isObject(response.content)) types.push(...Object.keys(response.content));
    }
  }
  if (types.length === 0) types.push(...asList(operation.produces).map(String));
  if (types.length === 0) types.push(...asList(doc.produces).map(String));
  if (types.length === 0) return undefined;
  return types.includes('application/json') ? 'application/json' : types[0];
}

interface Placeholders {
  headers: [string, string][];
  query: KeyValue[];
  cookies: string[];
}

export function openApiSecurityPlaceholders(operation: Obj, doc: Obj): Placeholders {
  const out: Placeholders = { headers: [], query: [], cookies: [] };
  const components = isObject(doc.components) ? doc.components : {};
  const schemes = isObject(components.securitySchemes)
    ? components.securitySchemes
    : isObject(doc.securityDefinitions)
      ? doc.securityDefinitions
      : {};
  const requirements = Array.isArray(operation.security) ? operation.security : asList(doc.security);
  const first = requirements[0];
  if (!isObject(first)) return out;
  for (const key of Object.keys(first)) {
    const scheme = deref(schemes[key], doc);
    if (!isObject(scheme)) continue;
    const httpScheme = String(scheme.scheme ?? '').toLowerCase();
    if (scheme.type === 'http' && httpScheme === 'bearer') out.headers.push(['Authorization', 'Bearer <token>']);
    else if (scheme.type === 'http' && httpScheme === 'basic') out.headers.push(['Authorization', 'Basic <credentials>']);
    else if (scheme.type === 'oauth2') out.headers.push(['Authorization', 'Bearer <token>']);
    else if (scheme.type === 'apiKey') {
      const name = text(scheme.name) ?? key;
      const value = `<${key}-value>`;
      if (scheme.in === 'header') out.headers.push([name, value]);
      else if (scheme.in === 'query') out.query.push(paramRow(name, value));
      else if (scheme.in === 'cookie') out.cookies.push(`${name}=${value}`);
    }
  }
  return out;
}

function localTime(): string {
  return new Date().toLocaleTimeString();
}

interface OperationInput {
  path: string;
  method: string;
  operation: Obj;
  pathItem: Obj;
}

function buildRequest({ path, method, operation, pathItem }: OperationInput, base: string, doc: Obj, options: ImportOptions): Request {
  const parameters = mergeOpenApiParameters(pathItem.parameters, operation.parameters, doc);
  const query: KeyValue[] = [];
  const pathRows: KeyValue[] = [];
  const headerPairs: [string, string][] = [];
  const cookies: string[] = [];
  for (const parameter of parameters) {
    const name = String(parameter.name);
    if (parameter.in === 'query') query.push(paramRow(name, parameterValue(parameter, doc), parameter.description));
    else if (parameter.in === 'path') {
      pathRows.push(paramRow(pathParamName(name), parameterValue(parameter, doc), parameter.description));
    } else if (parameter.in === 'header') headerPairs.push([name, parameterValue(parameter, doc)]);
    else if (parameter.in === 'cookie') cookies.push(`${name}=${parameterValue(parameter, doc)}`);
  }
  const { body, contentType } = openApiRequestBody(operation, parameters, doc);
  const accept = openApiAcceptType(operation, doc);
  const security = openApiSecurityPlaceholders(operation, doc);

  const headerMap = new Map<string, string>();
  const put = (name: string, value: string) => {
    const lower = name.toLowerCase();
    headerMap.delete(lower);
    headerMap.set(lower, value);
  };
  if (contentType) put('Content-Type', contentType);
  if (accept) put('Accept', accept);
  for (const [name, value] of headerPairs) put(name, value);
  for (const [name, value] of security.headers) put(name, value);
  const allCookies = [...cookies, ...security.cookies];
  if (allCookies.length > 0) put('cookie', allCookies.join('; '));
  const headers = [...headerMap].map(([name, value]) => makeKeyValue(name, value));

  query.push(...security.query);
  const joined = templateToColon(joinBaseAndPath(base, path));
  const enabledQuery = query.filter((row) => row.enabled);
  const url = enabledQuery.length > 0 ? `${joined}?${buildQuery(enabledQuery)}` : joined;

  const upper = method.toUpperCase();
  const fallbackName =
    text(operation.summary) ||
    text(operation.operationId) ||
    text(operation.description) ||
    joined ||
    path ||
    `${upper} ${joined}`;
  const name = options.requestNaming === 'fallback' ? fallbackName : path || joined || fallbackName;

  const request: Request = {
    id: newId(),
    name,
    method: normalizeMethod(upper),
    url,
    params: query,
    headers,
    body,
  };
  if (pathRows.length > 0) request.pathParams = pathRows;
  return request;
}

function folderKey(input: OperationInput, options: ImportOptions): string | null {
  if (options.folderOrganization === 'tags') {
    const tag = asList(input.operation.tags)[0];
    return tag === undefined || tag === null ? null : String(tag);
  }
  if (options.folderOrganization === 'paths') return input.path.split('/').find((segment) => segment !== '') ?? null;
  return null;
}

export function importOpenApi(input: string, options: ImportOptions = DEFAULT_IMPORT_OPTIONS): Collection {
  const doc = parseJsonOrYaml(input);
  if (!isObject(doc) || (!doc.openapi && !doc.swagger)) throw new Error('Not a valid openapi/Swagger document');
  const info = isObject(doc.info) ? doc.info : {};
  const base = openApiBaseUrl(doc);

  const requests: Request[] = [];
  const folders = new Map<string, Folder>();
  const paths = isObject(doc.paths) ? doc.paths : {};
  for (const [path, rawItem] of Object.entries(paths)) {
    const pathItem = deref(rawItem, doc);
    if (!isObject(pathItem)) continue;
    for (const method of OPERATIONS) {
      const operation = pathItem[method];
      if (!isObject(operation)) continue;
      const entry: OperationInput = { path, method, operation, pathItem };
      const request = buildRequest(entry, base, doc, options);
      const key = folderKey(entry, options);
      if (key === null) {
        requests.push(request);
        continue;
      }
      let folder = folders.get(key);
      if (!folder) {
        folder = { id: newId(), name: key, folders: [], requests: [] };
        folders.set(key, folder);
      }
      folder.requests.push(request);
    }
  }
  return {
    id: newId(),
    name: text(info.title) || 'OpenAPI Import - ' + localTime(),
    workspaceId: '',
    description: text(info.description) ?? '',
    requests,
    folders: [...folders.values()],
  };
}

export { resolveJsonPointerRef };
