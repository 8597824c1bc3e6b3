// Pure walks over the collection tree. Folder and request ids are unique across
// all collections, so every search stops at its first match.
import { deepCopy } from './clone';
import { newId } from './ids';
import type { Auth, Collection, Folder, KeyValue, Request } from './types';

export interface RequestLocation {
  folder?: Folder;
  /** Folder names from the collection root down to and including the folder. */
  folderPath: string[];
}

export type RequestVisitor = (request: Request, location: RequestLocation) => void;

export function forEachFolderRequest(folder: Folder, visit: RequestVisitor, path: string[] = []): void {
  const folderPath = [...path, folder.name];
  for (const request of folder.requests ?? []) visit(request, { folder, folderPath });
  for (const sub of folder.folders ?? []) forEachFolderRequest(sub, visit, folderPath);
}

export function forEachCollectionRequest(collection: Collection, visit: RequestVisitor): void {
  for (const request of collection.requests ?? []) visit(request, { folderPath: [] });
  for (const folder of collection.folders ?? []) forEachFolderRequest(folder, visit, []);
}

export function listCollectionRequests(collection: Collection): Request[] {
  const out: Request[] = [];
  forEachCollectionRequest(collection, (request) => out.push(request));
  return out;
}

export function findFolderInFolders(folders: Folder[] | undefined, folderId: string): Folder | null {
  for (const folder of folders ?? []) {
    if (folder.id === folderId) return folder;
    const inner = findFolderInFolders(folder.folders, folderId);
    if (inner) return inner;
  }
  return null;
}

export function findFolderInCollection(collection: Collection, folderId: string): Folder | null {
  return findFolderInFolders(collection.folders, folderId);
}

export function listFolderRequests(collection: Collection, folderId: string): Request[] {
  const folder = findFolderInCollection(collection, folderId);
  if (!folder) return [];
  const out: Request[] = [];
  forEachFolderRequest(folder, (request) => out.push(request));
  return out;
}

function folderNamePath(folders: Folder[] | undefined, folderId: string, trail: string[]): string[] | null {
  for (const folder of folders ?? []) {
    const here = [...trail, folder.name];
    if (folder.id === folderId) return here;
    const inner = folderNamePath(folder.folders, folderId, here);
    if (inner) return inner;
  }
  return null;
}

const PATH_SEPARATOR = ' › ';

/** The collection's name, its parent folders' names and the folder's own, each whole (a name may hold the separator). */
export function findFolderNames(collections: Collection[], folderId: string): string[] | null {
  for (const collection of collections) {
    const names = folderNamePath(collection.folders, folderId, [collection.name]);
    if (names) return names;
  }
  return null;
}

export function findFolderPath(collections: Collection[], folderId: string): string | null {
  return findFolderNames(collections, folderId)?.join(PATH_SEPARATOR) ?? null;
}

export function findRequestPath(collections: Collection[], requestId: string): string | null {
  for (const collection of collections) {
    let found: string[] | null = null;
    forEachCollectionRequest(collection, (request, { folderPath }) => {
      if (!found && request.id === requestId) found = [collection.name, ...folderPath];
    });
    if (found) return (found as string[]).join(PATH_SEPARATOR);
  }
  return null;
}

export interface CollectionIndexMaps {
  requestToCollectionId: Map<string, string>;
  folderToCollectionId: Map<string, string>;
}

export function buildCollectionIndexMaps(collections: Collection[]): CollectionIndexMaps {
  const requestToCollectionId = new Map<string, string>();
  const folderToCollectionId = new Map<string, string>();
  const walkFolders = (folders: Folder[] | undefined, collectionId: string) => {
    for (const folder of folders ?? []) {
      folderToCollectionId.set(folder.id, collectionId);
      for (const request of folder.requests ?? []) requestToCollectionId.set(request.id, collectionId);
      walkFolders(folder.folders, collectionId);
    }
  };
  for (const collection of collections) {
    for (const request of collection.requests ?? []) requestToCollectionId.set(request.id, collection.id);
    walkFolders(collection.folders, collection.id);
  }
  return { requestToCollectionId, folderToCollectionId };
}

export function lookupId<V>(map: Map<string, V> | Record<string, V> | null | undefined, id: string): V | null {
  if (!map) return null;
  if (map instanceof Map) return map.has(id) ? (map.get(id) as V) : null;
  return Object.prototype.hasOwnProperty.call(map, id) ? map[id] : null;
}

function collectionHoldsRequest(collection: Collection, requestId: string): boolean {
  if ((collection.requests ?? []).some((r) => r.id === requestId)) return true;
  const inFolders = (folders: Folder[] | undefined): boolean =>
    (folders ?? []).some((f) => (f.requests ?? []).some((r) => r.id === requestId) || inFolders(f.folders));
  return inFolders(collection.folders);
}

export function findCollectionOfRequest(collections: Collection[], requestId: string): Collection | null {
  return collections.find((c) => collectionHoldsRequest(c, requestId)) ?? null;
}

export function findCollectionIdOfRequest(collections: Collection[], requestId: string): string | null {
  return findCollectionOfRequest(collections, requestId)?.id ?? null;
}

export function findCollectionIdOfFolder(collections: Collection[], folderId: string): string | null {
  return collections.find((c) => findFolderInCollection(c, folderId) !== null)?.id ?? null;
}

/**
 * Whether a request sends its collection's auth: its type is "inherit", or
 * it has an auth without a type inside a collection that has auth (shown as
 * "Inherit" without storing that type).
 */
export function inheritsCollectionAuth(request: Request, collection: Collection | null | undefined): boolean {
  const auth = request.auth;
  return auth?.type === 'inherit' || (auth !== undefined && !auth.type && !!collection?.auth);
}

/** The stored request with this id, in any collection or folder. */
export function findStoredRequest(collections: Collection[], requestId: string): Request | null {
  for (const collection of collections) {
    let found: Request | null = null;
    forEachCollectionRequest(collection, (request) => {
      if (!found && request.id === requestId) found = request;
    });
    if (found) return found;
  }
  return null;
}

/** A request that inherits its auth gets a copy of its collection's auth ("none" when it has none). */
export function resolveInheritedAuth(request: Request, collections: Collection[]): Request {
  if (request.auth?.type !== 'inherit') return request;
  const collection = findCollectionOfRequest(collections, request.id);
  const auth: Auth = collection?.auth ? deepCopy(collection.auth) : { type: 'none' };
  return { ...request, auth };
}

export function requestMatchesFilter(request: Request, query: string): boolean {
  const q = (query ?? '').trim().toLowerCase();
  if (!q) return true;
  return (
    (request.name ?? '').toLowerCase().includes(q) ||
    (request.url ?? '').toLowerCase().includes(q) ||
    (request.method ?? '').toLowerCase().includes(q)
  );
}

// ---------------------------------------------------------------- copying

function renewRows(rows: KeyValue[] | undefined): KeyValue[] | undefined {
  return rows?.map((row) => ({ ...row, id: newId() }));
}

/**
 * A deep copy of a request in which the request, its rows and its examples all
 * carry new ids, so the copy can be saved without touching the original.
 */
export function copyRequestWithNewIds(request: Request): Request {
  const copy: Request = deepCopy(request);
  copy.id = newId();
  copy.params = renewRows(copy.params) ?? [];
  copy.headers = renewRows(copy.headers) ?? [];
  if (copy.pathParams) copy.pathParams = renewRows(copy.pathParams);
  if (copy.body && (copy.body.type === 'form-data' || copy.body.type === 'x-www-form-urlencoded')) {
    copy.body.pairs = renewRows(copy.body.pairs) ?? [];
  }
  if (copy.examples) copy.examples = copy.examples.map((example) => ({ ...example, id: newId() }));
  return copy;
}
