// Small pure helpers over stored records.
import type { Collection, Folder, HistoryItem, Request, Tab, Workspace } from '../store/types';
import type { TabRow } from './appDb';

/** JSON texts compared, the cheap equality the saves use. */
export function jsonEqual(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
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
}

/** What a save compares to know whether a workspace row needs writing. */
export function workspaceSignature(workspace: Workspace, ui?: WorkspaceUi): string {
  return [
    workspace.name,
    ui ? (ui.activeTabId ?? 'null') : '-',
    ui ? (ui.activeEnvironmentId ?? 'null') : '-',
    JSON.stringify(workspace.gitConfig ?? null),
    workspace.description ?? '',
    String(workspace.locked ?? false),
  ].join('::');
}
