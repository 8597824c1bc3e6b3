// What one import adds to the store, worked out before anything is dispatched,
// so a failure anywhere leaves the store untouched.
import { timeId } from '../store/ids';
import type { Collection, Folder, Request } from '../store/types';
import { parseCurlCommand } from './curl/parseCurl';
import type { ImportFormat } from './detectFormat';
import { importOpenApi, type ImportOptions } from './openapi/importOpenApi';
import { importOpenApiOffThread } from './openapi/openApiWorkerClient';
import { importOwnCollection, parseOwnExport } from './ownFormat';
import { importPostman } from './postman/importPostman';

export type ImportResult =
  | { kind: 'collection'; collection: Collection }
  | { kind: 'request'; collectionId: string; request: Request }
  | { kind: 'folder'; collectionId: string; folder: Folder };

export interface ImportInput {
  text: string;
  format: ImportFormat;
  options: ImportOptions;
  workspaceId: string;
  /** "" makes a new collection. */
  targetCollectionId: string;
  curlName: string;
  /** The uploaded file the text was read from, if any: the worker reads it itself. */
  file?: Blob | null;
}

export function requestFromCurl(text: string, name: string): Request {
  const parsed = parseCurlCommand(text);
  return {
    id: timeId('req-'),
    name: name.trim() || parsed.url || 'Imported cURL',
    method: parsed.method ?? 'GET',
    url: parsed.url ?? '',
    params: parsed.params,
    headers: parsed.headers,
    body: parsed.body ?? { type: 'none' },
  };
}

export function runImport(input: ImportInput): ImportResult {
  const { text, format, workspaceId, targetCollectionId } = input;
  switch (format) {
    case 'curl': {
      const request = requestFromCurl(text, input.curlName);
      if (targetCollectionId) return { kind: 'request', collectionId: targetCollectionId, request };
      return {
        kind: 'collection',
        collection: {
          id: timeId('coll-'),
          name: 'cURL Import - ' + new Date().toLocaleTimeString(),
          workspaceId,
          requests: [request],
          folders: [],
        },
      };
    }
    case 'openapi':
      return { kind: 'collection', collection: { ...importOpenApi(text, input.options), workspaceId } };
    case 'postman':
      return { kind: 'collection', collection: { ...importPostman(text), workspaceId } };
    case 'tivoro': {
      const parsed = parseOwnExport(text);
      if (targetCollectionId && parsed.kind === 'request') {
        return { kind: 'request', collectionId: targetCollectionId, request: parsed.request };
      }
      if (targetCollectionId && parsed.kind === 'folder') {
        return { kind: 'folder', collectionId: targetCollectionId, folder: parsed.folder };
      }
      const collection = parsed.kind === 'collection' ? parsed.collection : importOwnCollection(text);
      return { kind: 'collection', collection: { ...collection, workspaceId } };
    }
    default:
      throw new Error('Unsupported import format.');
  }
}

/** As runImport, with OpenAPI documents (which can be many megabytes) read in a worker. */
export async function runImportOffThread(input: ImportInput): Promise<ImportResult> {
  if (input.format !== 'openapi') return runImport(input);
  const collection = await importOpenApiOffThread(input.text, input.options, input.file);
  return { kind: 'collection', collection: { ...collection, workspaceId: input.workspaceId } };
}
