// Where each record lives in the repository and what its file holds.
import type { Collection, Environment, Folder, Request } from '../store/types';
import { disambiguatedName, fileText, joinPath, safeFileName } from './gitFiles';
import { redactAuth, redactEnvironment, redactRequest, redactSecretVariables } from './gitRedaction';

export type FileKind = 'collection' | 'folder' | 'request' | 'environment';

export interface PlannedFile {
  /** Repository-relative path. */
  path: string;
  text: string;
  id: string;
  kind: FileKind;
  collectionId?: string;
}

export interface GitCollectionFile {
  id: string;
  name: string;
  workspaceId?: string;
  description?: string;
  auth?: unknown;
  variables?: unknown;
  isFavorite?: boolean;
}

export interface GitFolderFile {
  id: string;
  name: string;
  collectionId: string;
}

function present<T extends object>(record: T): T {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(record)) if (value !== undefined && value !== null) out[key] = value;
  return out as T;
}

/** A request as its file holds it: no `updatedAt`, no `autoHeaders` (refilled per send). */
export function requestFileRecord(request: Request): Record<string, unknown> {
  const { updatedAt: _u, autoHeaders: _a, ...rest } = request;
  return present(rest);
}

export function environmentFileRecord(environment: Environment): Record<string, unknown> {
  const { updatedAt: _u, ...rest } = environment;
  return present(rest);
}

export function collectionFileRecord(c: Collection): GitCollectionFile {
  return present({
    id: c.id,
    name: c.name,
    workspaceId: c.workspaceId,
    description: c.description,
    auth: c.auth,
    variables: c.variables,
    isFavorite: c.isFavorite,
  });
}

/**
 * Which record holds which path (from the baseline), and whether a plan made
 * with it depended on it.
 */
interface NameContext {
  held: HeldPaths;
  dependsOnHeld: boolean;
}

interface Named {
  id: string;
  name: string;
}

/**
 * Hands out names within one folder; names that fold to the same text get an
 * id suffix. Where names collide, a record keeps the name its file already has,
 * so a newcomer (another machine's sample request of the same name, say) never
 * takes over a file that holds someone else's record.
 */
class FolderNames {
  private owners = new Map<string, string>();
  constructor(reserved: string[] = []) {
    for (const r of reserved) this.owners.set(r, '');
  }
  keepHeld(records: Named[], pathOf: (base: string) => string, ctx: NameContext): this {
    if (ctx.held.size === 0 || records.length < 2) return this;
    const folded = records.map((r) => safeFileName(r?.name).toLowerCase());
    if (new Set(folded).size === folded.length) return this;
    ctx.dependsOnHeld = true;
    records.forEach((r, i) => {
      const base = safeFileName(r.name);
      if (!this.owners.has(folded[i]) && ctx.held.get(pathOf(base)) === r.id) this.owners.set(folded[i], r.id);
    });
    return this;
  }
  take(name: string, id: string): string {
    let base = safeFileName(name);
    const owner = this.owners.get(base.toLowerCase());
    if (owner !== undefined && owner !== id) base = disambiguatedName(base, id);
    this.owners.set(base.toLowerCase(), id);
    return base;
  }
}

const validRecords = <T extends Named>(list: T[] | undefined): T[] =>
  (list ?? []).filter((r) => r && typeof r.id === 'string');

// Store records are never changed in place, so a record's file text is kept
// with it: an export of 5,000 unchanged requests redacts and prints none again.
const requestTexts = new WeakMap<Request, string>();

export function requestFileText(request: Request): string {
  let text = requestTexts.get(request);
  if (text === undefined) {
    text = fileText(requestFileRecord(redactRequest(request)));
    requestTexts.set(request, text);
  }
  return text;
}

function planRequests(requests: Request[], dir: string, reserved: string, collectionId: string, ctx: NameContext, out: PlannedFile[]): void {
  const list = validRecords(requests);
  const names = new FolderNames([reserved]).keepHeld(list, (base) => joinPath(dir, `${base}.json`), ctx);
  for (const request of list) {
    const file = names.take(request.name, request.id) + '.json';
    out.push({ path: joinPath(dir, file), text: requestFileText(request), id: request.id, kind: 'request', collectionId });
  }
}

// A folder's or collection's files depend only on the record and where it sits,
// and store records are replaced, never changed in place: what was planned for
// the same record at the same place is reused, so an edit replans one branch.
// A plan whose names depended on which record holds a path is not kept.
interface Planned {
  dir: string;
  collectionId: string;
  files: PlannedFile[];
}
const plannedFolders = new WeakMap<Folder, Planned>();
const plannedCollections = new WeakMap<Collection, Planned>();

function reuse(cache: WeakMap<object, Planned>, record: object, dir: string, collectionId: string): PlannedFile[] | null {
  const hit = cache.get(record);
  return hit && hit.dir === dir && hit.collectionId === collectionId ? hit.files : null;
}

/** Plans one record's files with `plan`, kept for reuse unless its names depended on held paths. */
function planned<T extends object>(
  cache: WeakMap<T, Planned>,
  record: T,
  dir: string,
  collectionId: string,
  ctx: NameContext,
  plan: (files: PlannedFile[]) => void,
): PlannedFile[] {
  const known = reuse(cache as WeakMap<object, Planned>, record, dir, collectionId);
  if (known) return known;
  const outer = ctx.dependsOnHeld;
  ctx.dependsOnHeld = false;
  const files: PlannedFile[] = [];
  plan(files);
  if (!ctx.dependsOnHeld) cache.set(record, { dir, collectionId, files });
  ctx.dependsOnHeld ||= outer;
  return files;
}

function planFolders(folders: Folder[], dir: string, collectionId: string, ctx: NameContext, out: PlannedFile[]): void {
  const list = validRecords(folders);
  const names = new FolderNames().keepHeld(list, (base) => joinPath(dir, base, 'folder.json'), ctx);
  for (const folder of list) {
    const folderDir = joinPath(dir, names.take(folder.name, folder.id));
    const files = planned(plannedFolders, folder, folderDir, collectionId, ctx, (files) => {
      const record: GitFolderFile = { id: folder.id, name: folder.name, collectionId };
      files.push({ path: joinPath(folderDir, 'folder.json'), text: fileText(record), id: folder.id, kind: 'folder', collectionId });
      // Files and folders name apart; a request may not take the folder's own file name.
      planFolders(folder.folders, folderDir, collectionId, ctx, files);
      planRequests(folder.requests, folderDir, 'folder', collectionId, ctx, files);
    });
    for (const f of files) out.push(f);
  }
}

/** Path → id of the record whose file it is. */
export interface HeldPaths {
  readonly size: number;
  get(path: string): string | undefined;
}

/** A baseline read as held paths, without copying it. */
export function heldPaths(baseline: Readonly<Record<string, { id: string }>>): HeldPaths {
  const size = Object.keys(baseline).length;
  return { size, get: (path) => (Object.hasOwn(baseline, path) ? baseline[path].id : undefined) };
}

/**
 * Every file an export writes for these records, redacted, in a stable order.
 * `held` (path → record id) lets records keep their files where names collide.
 */
export function planFiles(collections: Collection[], environments: Environment[], held: HeldPaths = new Map()): PlannedFile[] {
  const ctx: NameContext = { held, dependsOnHeld: false };
  const out: PlannedFile[] = [];
  const list = validRecords(collections);
  const collectionNames = new FolderNames().keepHeld(list, (base) => joinPath('collections', base, 'collection.json'), ctx);
  for (const c of list) {
    const dir = joinPath('collections', collectionNames.take(c.name, c.id));
    const files = planned(plannedCollections, c, dir, c.id, ctx, (files) => {
      const own = collectionFileRecord({ ...c, auth: redactAuth(c.auth), variables: redactSecretVariables(c.variables) });
      files.push({ path: joinPath(dir, 'collection.json'), text: fileText(own), id: c.id, kind: 'collection', collectionId: c.id });
      planFolders(c.folders, dir, c.id, ctx, files);
      planRequests(c.requests, dir, 'collection', c.id, ctx, files);
    });
    for (const f of files) out.push(f);
  }
  const envs = validRecords(environments);
  const envNames = new FolderNames().keepHeld(envs, (base) => joinPath('environments', `${base}.json`), ctx);
  for (const raw of envs) {
    const e = redactEnvironment(raw);
    const file = envNames.take(e.name, e.id) + '.json';
    out.push({ path: joinPath('environments', file), text: fileText(environmentFileRecord(e)), id: e.id, kind: 'environment' });
  }
  return out;
}

/** The kind of file a repository path is, by its place in the layout. */
export function kindOfPath(path: string): FileKind | null {
  const parts = path.split('/');
  if (parts[0] === 'environments') return parts.length === 2 && path.endsWith('.json') ? 'environment' : null;
  if (parts[0] !== 'collections' || parts.length < 3 || !path.endsWith('.json')) return null;
  const last = parts[parts.length - 1];
  if (parts.length === 3 && last === 'collection.json') return 'collection';
  if (parts.length >= 4 && last === 'folder.json') return 'folder';
  return 'request';
}

/** The folder a file sits in. */
export function dirOf(path: string): string {
  const i = path.lastIndexOf('/');
  return i < 0 ? '' : path.slice(0, i);
}
