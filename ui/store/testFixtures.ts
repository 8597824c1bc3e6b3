// Small records for the store's tests.
import type { Collection, Folder, KeyValue, Request, Tab, TabsState } from './types';

export function kv(key: string, value = '', enabled = true, extra: Partial<KeyValue> = {}): KeyValue {
  return { id: `kv-${key}-${value}-${enabled ? 'on' : 'off'}`, key, value, enabled, ...extra };
}

export function req(id: string, fields: Partial<Request> = {}): Request {
  return { id, name: id, method: 'GET', url: `https://example.test/${id}`, params: [], headers: [], body: { type: 'none' }, ...fields };
}

export function folder(id: string, requests: Request[] = [], folders: Folder[] = []): Folder {
  return { id, name: id, requests, folders };
}

export function coll(id: string, requests: Request[] = [], folders: Folder[] = [], fields: Partial<Collection> = {}): Collection {
  return { id, name: id, workspaceId: 'ws-default', requests, folders, ...fields };
}

export function tab(id: string, fields: Partial<Tab> = {}): Tab {
  const request = fields.request ?? req(fields.requestId ?? `r-${id}`);
  return {
    id,
    requestId: request.id,
    name: request.name,
    request,
    response: null,
    loading: false,
    error: null,
    isDirty: false,
    requestActiveSubTab: 'params',
    ...fields,
  };
}

export function tabsState(tabs: Tab[], fields: Partial<TabsState> = {}): TabsState {
  return {
    tabsById: Object.fromEntries(tabs.map((t) => [t.id, t])),
    tabOrder: tabs.map((t) => t.id),
    activeTabId: tabs[0]?.id ?? null,
    previewTabId: null,
    ...fields,
  };
}
