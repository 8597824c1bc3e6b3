// Takes files changed on disk into the program's records, one record at a
// time, so the program's own unexported edits to other records stay.
import type { Collection, Environment, Folder, Request } from '../store/types';
import type { Baseline } from './diskState';
import { redactCollection, redactEnvironment, redactRequest, restoreSecrets } from './gitRedaction';
import { collectionFileRecord, dirOf, environmentFileRecord, kindOfPath, requestFileRecord, type FileKind } from './layout';

export interface DiskChange {
  path: string;
  kind: FileKind;
  id: string;
  /** The parsed file; null when the file is gone (or unreadable). */
  record: Record<string, unknown> | null;
  /** Blob id on disk; absent when the file is gone. */
  blob?: string;
  /** The disk already holds what the program would write. */
  same?: boolean;
  unreadable?: boolean;
}

export interface ApplyInput {
  collections: Collection[];
  environments: Environment[];
  /** The repository's workspace: pulled collections join it. */
  workspaceId: string;
  baseline: Baseline;
}

export interface ApplyResult {
  collections: Collection[];
  environments: Environment[];
  changed: boolean;
  count: number;
}

interface Place<T> {
  list: T[];
  index: number;
  collection: Collection;
}

function findRequest(collections: Collection[], id: string): Place<Request> | null {
  const inList = (list: Request[], collection: Collection): Place<Request> | null => {
    const index = list.findIndex((r) => r.id === id);
    return index < 0 ? null : { list, index, collection };
  };
  const walk = (folders: Folder[], collection: Collection): Place<Request> | null => {
    for (const f of folders) {
      const hit = inList(f.requests, collection) ?? walk(f.folders, collection);
      if (hit) return hit;
    }
    return null;
  };
  for (const c of collections) {
    const hit = inList(c.requests, c) ?? walk(c.folders, c);
    if (hit) return hit;
  }
  return null;
}

function findFolder(collections: Collection[], id: string): Place<Folder> | null {
  const walk = (list: Folder[], collection: Collection): Place<Folder> | null => {
    const index = list.findIndex((f) => f.id === id);
    if (index >= 0) return { list, index, collection };
    for (const f of list) {
      const hit = walk(f.folders, collection);
      if (hit) return hit;
    }
    return null;
  };
  for (const c of collections) {
    const hit = walk(c.folders, c);
    if (hit) return hit;
  }
  return null;
}

const SORT_ORDER: Record<FileKind, number> = { collection: 0, folder: 1, request: 2, environment: 3 };

export function applyDiskChanges(input: ApplyInput, changes: DiskChange[]): ApplyResult {
  const collections: Collection[] = structuredClone(input.collections);
  const environments: Environment[] = structuredClone(input.environments);
  let count = 0;

  // Which record each collection and folder directory stands for.
  const dirIds = new Map<string, string>();
  for (const [path, entry] of Object.entries(input.baseline)) {
    const kind = kindOfPath(path);
    if (kind === 'collection' || kind === 'folder') dirIds.set(dirOf(path), entry.id);
  }
  for (const c of changes) if (c.record && (c.kind === 'collection' || c.kind === 'folder')) dirIds.set(dirOf(c.path), c.id);
  const readded = new Set(changes.filter((c) => c.record).map((c) => `${c.kind}:${c.id}`));

  for (const change of changes) {
    if (change.record || readded.has(`${change.kind}:${change.id}`)) continue;
    if (change.kind === 'collection') {
      const i = collections.findIndex((c) => c.id === change.id);
      if (i >= 0) collections.splice(i, 1), (count += 1);
    } else if (change.kind === 'folder') {
      const place = findFolder(collections, change.id);
      if (place) place.list.splice(place.index, 1), (count += 1);
    } else if (change.kind === 'request') {
      const place = findRequest(collections, change.id);
      if (place) place.list.splice(place.index, 1), (count += 1);
    } else {
      const i = environments.findIndex((e) => e.id === change.id);
      if (i >= 0) environments.splice(i, 1), (count += 1);
    }
  }

  const upserts = changes
    .filter((c) => c.record && !c.same)
    .sort((a, b) => SORT_ORDER[a.kind] - SORT_ORDER[b.kind] || a.path.split('/').length - b.path.split('/').length);

  /** The request and folder lists of the folder (or collection) a file's directory stands for. */
  const container = (path: string, collectionDir: string): { requests: Request[]; folders: Folder[] } | null => {
    const collection = collections.find((c) => c.id === dirIds.get(collectionDir));
    if (!collection) return null;
    if (path === collectionDir) return collection;
    const folderId = dirIds.get(path);
    return folderId ? (findFolder([collection], folderId)?.list.find((f) => f.id === folderId) ?? null) : null;
  };

  for (const change of upserts) {
    const record = change.record!;
    const parts = change.path.split('/');
    const collectionDir = parts.slice(0, 2).join('/');
    if (change.kind === 'collection') {
      const existing = collections.find((c) => c.id === change.id);
      const fields = existing
        ? (restoreSecrets(record, collectionFileRecord(redactCollection(existing)), collectionFileRecord(existing)) as Record<string, unknown>)
        : record;
      const own: Partial<Collection> = {
        id: change.id,
        name: typeof fields.name === 'string' ? fields.name : 'Collection',
        workspaceId: input.workspaceId,
      };
      for (const key of ['description', 'auth', 'variables', 'isFavorite'] as const) {
        if (fields[key] !== undefined) (own as Record<string, unknown>)[key] = fields[key];
      }
      if (existing) {
        for (const key of ['description', 'auth', 'variables', 'isFavorite'] as const) delete existing[key];
        Object.assign(existing, own, { updatedAt: Date.now() });
      } else {
        collections.push({ requests: [], folders: [], ...own, updatedAt: Date.now() } as Collection);
      }
      count += 1;
    } else if (change.kind === 'folder') {
      const parent = container(dirOf(dirOf(change.path)), collectionDir);
      if (!parent) continue;
      const name = typeof record.name === 'string' ? record.name : 'Folder';
      const place = findFolder(collections, change.id);
      if (place) {
        const folder = place.list[place.index];
        folder.name = name;
        if (place.list !== parent.folders) {
          place.list.splice(place.index, 1);
          parent.folders.push(folder);
        }
      } else {
        parent.folders.push({ id: change.id, name, folders: [], requests: [] });
      }
      count += 1;
    } else if (change.kind === 'request') {
      const parent = container(dirOf(change.path), collectionDir);
      if (!parent) continue;
      const place = findRequest(collections, change.id);
      const stored = place ? place.list[place.index] : null;
      const restored = stored
        ? (restoreSecrets(record, requestFileRecord(redactRequest(stored)), requestFileRecord(stored)) as unknown as Request)
        : (record as unknown as Request);
      const request: Request = {
        ...restored,
        params: Array.isArray(restored.params) ? restored.params : [],
        headers: Array.isArray(restored.headers) ? restored.headers : [],
        body: restored.body && typeof restored.body === 'object' ? restored.body : { type: 'none' },
        updatedAt: Date.now(),
      };
      if (place && place.list === parent.requests) place.list[place.index] = request;
      else {
        if (place) place.list.splice(place.index, 1);
        parent.requests.push(request);
      }
      count += 1;
    } else {
      const i = environments.findIndex((e) => e.id === change.id);
      const stored = i >= 0 ? environments[i] : null;
      const restored = stored
        ? (restoreSecrets(record, environmentFileRecord(redactEnvironment(stored)), environmentFileRecord(stored)) as unknown as Environment)
        : (record as unknown as Environment);
      const environment: Environment = {
        ...restored,
        variables: Array.isArray(restored.variables) ? restored.variables : [],
        updatedAt: Date.now(),
      };
      if (stored) {
        if (stored.workspaceId) environment.workspaceId = stored.workspaceId;
        else delete environment.workspaceId;
      } else if (record.workspaceId || environments.some((e) => e.workspaceId === input.workspaceId)) {
        // Joins the repository's workspace; one of no workspace stays so while the workspace has none of its
        // own, as its file says, so taking it in does not rewrite the file.
        environment.workspaceId = input.workspaceId;
      }
      if (i >= 0) environments[i] = environment;
      else environments.push(environment);
      count += 1;
    }
  }
  return { collections, environments, changed: count > 0, count };
}
