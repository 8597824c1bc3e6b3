// Small pure helpers over stored records.
import type { Collection, Folder, HistoryItem, Request, Tab, Workspace } from '../store/types';
import type { TabRow } from './appDb';

/** JSON texts compared, the cheap equality the saves use. */
export function jsonEqual(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** Values JSON.stringify leaves out of objects (and writes as null in arrays). */
function omitted(value: unknown): boolean {
  const t = typeof value;
  return t === 'undefined' || t === 'function' || t === 'symbol';
}

/** Arrays and objects JSON.stringify writes field by field, with no toJSON of their own. */
function isPlainData(value: unknown): value is object {
  if (typeof value !== 'object' || value === null) return false;
  if (Array.isArray(value)) return true;
  const proto = Object.getPrototypeOf(value);
  return (proto === Object.prototype || proto === null) && typeof (value as { toJSON?: unknown }).toJSON !== 'function';
}

function writtenKeys(value: object): string[] {
  const keys = Object.keys(value);
  for (const key of keys) {
    if (omitted((value as Record<string, unknown>)[key])) return keys.filter((k) => !omitted((value as Record<string, unknown>)[k]));
  }
  return keys;
}

/** `a` and `b` as one element of an array, where left-out values become null. */
function sameElement(a: unknown, b: unknown): boolean {
  return sameJson(omitted(a) ? null : a, omitted(b) ? null : b);
}

/**
 * Whether JSON.stringify gives both values the same text, without writing the
 * texts: the store shares unchanged subtrees between a record's old and new
 * objects, so a one-field edit in a large collection compares only the path
 * down to the field.
 */
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  const plainA = isPlainData(a);
  const plainB = isPlainData(b);
  if ((!plainA && isOwnJson(a)) || (!plainB && isOwnJson(b))) return JSON.stringify(a) === JSON.stringify(b);
  if (!plainA || !plainB) return !plainA && !plainB && leaf(a) === leaf(b);
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && !sameElement(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const ka = writtenKeys(a);
  const kb = writtenKeys(b);
  if (ka.length !== kb.length) return false;
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  for (let i = 0; i < ka.length; i++) {
    if (ka[i] !== kb[i] || !sameJson(ra[ka[i]], rb[kb[i]])) return false;
  }
  return true;
}

const OMITTED = Symbol('omitted');

/** A value JSON.stringify writes by its own rules (dates, boxed primitives, toJSON, big integers). */
function isOwnJson(value: unknown): boolean {
  return (typeof value === 'object' && value !== null) || typeof value === 'bigint';
}

/** What a primitive is written as, in a form `===` compares like the written texts. */
function leaf(value: unknown): unknown {
  if (omitted(value)) return OMITTED;
  if (typeof value === 'number' && !Number.isFinite(value)) return null;
  return value;
}

export interface RecordDiff<T> {
  upserts: T[];
  deletes: string[];
}

/**
 * Rows to write so that `stored` becomes `current`: a record is upserted when
 * no stored row has its id or the stored row's JSON differs; a stored row no
 * current record has is deleted.
 */
export function diffRecords<T extends { id: string }, S extends { id: string }>(current: T[], stored: S[]): RecordDiff<T> {
  const byId = new Map(stored.map((row) => [row.id, row]));
  const upserts = current.filter((record) => {
    const row = byId.get(record.id);
    return !row || !jsonEqual(row, record);
  });
  const ids = new Set(current.map((record) => record.id));
  const deletes = stored.filter((row) => !ids.has(row.id)).map((row) => row.id);
  return { upserts, deletes };
}

// ----------------------------------------------------- stray request fields

function withoutSettings<T extends Request>(request: T): T {
  if (!request || typeof request !== 'object' || !('settings' in request)) return request;
  const { settings: _settings, ...rest } = request as T & { settings?: unknown };
  return rest as T;
}

function cleanFolder(folder: Folder): Folder {
  const requests = (folder.requests ?? []).map(withoutSettings);
  const folders = (folder.folders ?? []).map(cleanFolder);
  const same =
    requests.every((r, i) => r === folder.requests?.[i]) && folders.every((f, i) => f === folder.folders?.[i]);
  return same ? folder : { ...folder, requests, folders };
}

/** The collection without a stray `settings` field on any request; the same object when there is none. */
export function cleanCollection(collection: Collection): Collection {
  const requests = (collection.requests ?? []).map(withoutSettings);
  const folders = (collection.folders ?? []).map(cleanFolder);
  const same =
    requests.every((r, i) => r === collection.requests?.[i]) && folders.every((f, i) => f === collection.folders?.[i]);
  return same ? collection : { ...collection, requests, folders };
}

export function cleanHistoryItem(item: HistoryItem): HistoryItem {
  return withoutSettings(item);
}

/**
 * A stored tab as the store holds it: without its `workspaceId`, and never
 * "loading": no send survives a restart, so a tab that was sending must not
 * keep its spinner (and its Send button blocked) forever.
 */
export function tabFromRow(row: TabRow): Tab {
  const { workspaceId: _ws, ...tab } = row;
  const request = withoutSettings(tab.request);
  if (!tab.loading && request === tab.request) return tab as Tab;
  return { ...(tab as Tab), request, loading: false };
}

// ------------------------------------------------------------------ history

/** The milliseconds an id "hist-<ms>" or "hist-<ms>-<n>" was made at, or NaN. */
export function historyIdTime(id: string): number {
  if (typeof id !== 'string' || !id.startsWith('hist-')) return NaN;
  return parseInt(id.slice('hist-'.length), 10);
}

export function historyTimestamp(item: HistoryItem, now: () => number = Date.now): string {
  if (item.timestamp) return item.timestamp;
  const ms = historyIdTime(item.id);
  return new Date(Number.isFinite(ms) ? ms : now()).toISOString();
}

// --------------------------------------------------------------- workspaces

export interface WorkspaceUi {
  activeTabId: string | null;
  activeEnvironmentId: string | null;
  /** The tab strip's order; stored tab rows carry no position of their own. */
  tabOrder?: readonly string[];
}

/** What a save compares to know whether a workspace row needs writing. */
export function workspaceSignature(workspace: Workspace, ui?: WorkspaceUi): string {
  return [
    workspace.name,
    ui ? (ui.activeTabId ?? 'null') : '-',
    ui ? (ui.activeEnvironmentId ?? 'null') : '-',
    ui ? (ui.tabOrder ?? []).join(',') : '-',
    JSON.stringify(workspace.gitConfig ?? null),
    workspace.description ?? '',
    String(workspace.locked ?? false),
  ].join('::');
}
