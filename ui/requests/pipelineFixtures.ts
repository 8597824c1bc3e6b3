// Store set-up shared by the pipeline and logging tests.
import { freshDatabase } from '../db/testSupport';
import { replaceCollectionsState } from '../store/slices/collectionsSlice';
import { replaceEnvironmentsState } from '../store/slices/environmentsSlice';
import { replaceTabsState } from '../store/slices/tabsSlice';
import { initStore, resetStoreForTests, type AppStore } from '../store/store';
import type { Collection, KeyValue, Request, Tab } from '../store/types';

let rowId = 0;
export const row = (key: string, value: string, enabled = true): KeyValue => ({ id: `row-${++rowId}`, key, value, enabled });

export function request(id: string, fields: Partial<Request> = {}): Request {
  return { id, name: id, method: 'GET', url: 'http://127.0.0.1:8080/', params: [], headers: [], body: { type: 'none' }, ...fields };
}

export function tabOf(id: string, req: Request, fields: Partial<Tab> = {}): Tab {
  return {
    id,
    requestId: req.id,
    name: req.name,
    request: req,
    response: null,
    loading: false,
    error: null,
    isDirty: false,
    requestActiveSubTab: 'params',
    ...fields,
  };
}

export interface Scene {
  collections?: Collection[];
  tabs?: Tab[];
}

/**
 * A fresh store over an empty page database, holding the given collections
 * and tabs, with no environments.
 */
export async function freshStore(scene: Scene = {}): Promise<AppStore> {
  resetStoreForTests();
  await freshDatabase();
  const store = await initStore();
  store.dispatch(replaceCollectionsState({ collections: scene.collections ?? [] }));
  store.dispatch(replaceEnvironmentsState({ environments: [], activeEnvironmentId: null, globalVariables: [] }));
  const tabs = scene.tabs ?? [];
  store.dispatch(
    replaceTabsState({
      tabsById: Object.fromEntries(tabs.map((t) => [t.id, t])),
      tabOrder: tabs.map((t) => t.id),
      activeTabId: tabs[0]?.id ?? null,
      previewTabId: null,
    }),
  );
  return store;
}

export function collection(id: string, requests: Request[], fields: Partial<Collection> = {}): Collection {
  return { id, name: id, workspaceId: 'ws-default', requests, folders: [], ...fields };
}
