// Reads this program's own export files (version 1) back into store records.
// Every record gets a new id; fields of the wrong shape fall back to defaults
// instead of reaching the store.
import { newId } from '../store/ids';
import type {
  Auth,
  Collection,
  Folder,
  KeyValue,
  Request,
  RequestBody,
  ResponseExample,
  Variable,
} from '../store/types';
import { normalizeMethod } from './curl/parseCurl';
import { parseJson, scalarText } from './parseDocument';

export type OwnExportKind = 'collection' | 'folder' | 'request';

export type OwnExport =
  | { kind: 'collection'; collection: Collection }
  | { kind: 'folder'; folder: Folder }
  | { kind: 'request'; request: Request; variables: Variable[] };

type Obj = Record<string, unknown>;
const isObject = (value: unknown): value is Obj => typeof value === 'object' && value !== null && !Array.isArray(value);
const asObject = (value: unknown): Obj => (isObject(value) ? value : {});
const asList = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

function readRows(value: unknown): KeyValue[] {
  return asList(value)
    .filter(isObject)
    .map((entry) => {
      const row: KeyValue = {
        id: newId(),
        key: scalarText(entry.key ?? ''),
        value: scalarText(entry.value ?? ''),
        enabled: entry.enabled !== false,
      };
      const description = text(entry.description);
      if (description !== undefined) row.description = description;
      return row;
    });
}

const BODY_TYPES = new Set(['none', 'raw', 'form-data', 'x-www-form-urlencoded', 'binary', 'graphql']);
const RAW_SUBTYPES = new Set(['text', 'json', 'html', 'xml']);

function readBody(value: unknown): RequestBody {
  if (!isObject(value) || typeof value.type !== 'string' || !BODY_TYPES.has(value.type)) return { type: 'none' };
  switch (value.type) {
    case 'raw':
      return {
        type: 'raw',
        subType: RAW_SUBTYPES.has(value.subType as string) ? (value.subType as 'text') : 'text',
        content: scalarText(value.content ?? ''),
      };
    case 'form-data':
    case 'x-www-form-urlencoded':
      return { type: value.type, pairs: readRows(value.pairs) };
    case 'binary': {
      const body: RequestBody = { type: 'binary' };
      if (text(value.fileName) !== undefined) body.fileName = text(value.fileName);
      if (text(value.dataBase64) !== undefined) body.dataBase64 = text(value.dataBase64);
      return body;
    }
    case 'graphql': {
      const body: RequestBody = {
        type: 'graphql',
        query: text(value.query) ?? '',
        variables: text(value.variables) ?? '',
      };
      if (text(value.operationName) !== undefined) body.operationName = text(value.operationName);
      return body;
    }
    default:
      return { type: 'none' };
  }
}

function readExamples(value: unknown): ResponseExample[] {
  return asList(value)
    .filter((entry): entry is Obj => isObject(entry) && isObject(entry.response))
    .map((entry) => ({ ...(entry as unknown as ResponseExample), id: newId() }));
}

export function importOwnRequest(value: unknown): Request {
  const source = asObject(value);
  const request: Request = {
    id: newId(),
    name: text(source.name) ?? 'Imported Request',
    method: normalizeMethod(source.method),
    url: text(source.url) ?? '',
    params: readRows(source.params),
    headers: readRows(source.headers),
    body: readBody(source.body),
  };
  if (Array.isArray(source.pathParams)) request.pathParams = readRows(source.pathParams);
  if (isObject(source.auth)) request.auth = source.auth as unknown as Auth;
  if (source.requestType === 'rest' || source.requestType === 'graphql') request.requestType = source.requestType;
  for (const key of ['preRequestScript', 'testScript', 'description'] as const) {
    const field = text(source[key]);
    if (field !== undefined) request[key] = field;
  }
  if (Array.isArray(source.examples)) request.examples = readExamples(source.examples);
  if (isObject(source.autoHeaders)) {
    request.autoHeaders = Object.fromEntries(
      Object.entries(source.autoHeaders).filter((entry): entry is [string, string] => typeof entry[1] === 'string'),
    );
  }
  if (typeof source.timestamp === 'number') request.updatedAt = source.timestamp;
  return request;
}

export function importOwnFolder(value: unknown): Folder {
  const source = asObject(value);
  const folder: Folder = {
    id: newId(),
    name: text(source.name) ?? 'Folder',
    folders: asList(source.folders).map(importOwnFolder),
    requests: asList(source.requests).map(importOwnRequest),
  };
  const description = text(source.description);
  if (description !== undefined) folder.description = description;
  return folder;
}

export function importOwnVariables(value: unknown): Variable[] {
  return asList(value)
    .filter(isObject)
    .map((entry) => {
      const variable: Variable = {
        id: newId(),
        key: text(entry.key) ?? '',
        value: entry.value === undefined || entry.value === null ? '' : scalarText(entry.value),
        enabled: entry.enabled !== false,
        type: entry.type === 'secret' ? 'secret' : 'default',
      };
      if (typeof entry.initialValue === 'string') variable.initialValue = entry.initialValue;
      if (typeof entry.description === 'string') variable.description = entry.description;
      return variable;
    });
}

function importOwnCollectionRecord(value: unknown): Collection {
  const source = asObject(value);
  const collection: Collection = {
    id: newId(),
    name: text(source.name) ?? 'Imported Collection',
    workspaceId: '',
    requests: asList(source.requests).map(importOwnRequest),
    folders: asList(source.folders).map(importOwnFolder),
  };
  const description = text(source.description);
  if (description !== undefined) collection.description = description;
  if (isObject(source.auth)) collection.auth = source.auth as unknown as Auth;
  if (Array.isArray(source.variables)) collection.variables = importOwnVariables(source.variables);
  return collection;
}

function readEnvelope(input: string): Obj {
  if (input.trim() === '') throw new Error('Empty content');
  let value: unknown;
  try {
    value = parseJson(input);
  } catch {
    throw new Error('Invalid JSON');
  }
  if (!isObject(value) || value.version !== 1 || !value.type) {
    throw new Error('Unsupported Tivoro export format or version');
  }
  return value;
}

/** The export's kind, or null when the text is no readable own export. */
export function detectOwnExportKind(input: string): OwnExportKind | null {
  try {
    const type = readEnvelope(input).type;
    return type === 'collection' || type === 'folder' || type === 'request' ? type : null;
  } catch {
    return null;
  }
}

export function parseOwnExport(input: string): OwnExport {
  const envelope = readEnvelope(input);
  switch (envelope.type) {
    case 'collection':
      return { kind: 'collection', collection: importOwnCollectionRecord(envelope.collection) };
    case 'folder':
      return { kind: 'folder', folder: importOwnFolder(envelope.folder) };
    case 'request':
      return {
        kind: 'request',
        request: importOwnRequest(envelope.request),
        variables: importOwnVariables(envelope.collectionVariables),
      };
    default:
      throw new Error('Unknown Tivoro export type');
  }
}

/** A collection for any export: a folder or request is wrapped in a new one named after it. */
export function importOwnCollection(input: string): Collection {
  const parsed = parseOwnExport(input);
  if (parsed.kind === 'collection') return parsed.collection;
  const base = { id: newId(), workspaceId: '', requests: [] as Request[], folders: [] as Folder[] };
  if (parsed.kind === 'folder') return { ...base, name: 'Imported - ' + parsed.folder.name, folders: [parsed.folder] };
  return {
    ...base,
    name: 'Imported - ' + parsed.request.name,
    requests: [parsed.request],
    variables: parsed.variables,
  };
}
