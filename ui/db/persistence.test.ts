import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppStore, type AppStore } from '../store/store';
import { renameCollection, replaceCollectionsState, updateRequestInCollection, importCollection } from '../store/slices/collectionsSlice';
import { setGlobalVariables } from '../store/slices/environmentsSlice';
import { addHistoryItem, clearHistory } from '../store/slices/historySlice';
import { setActiveTab, openTabNew, replaceTabsState } from '../store/slices/tabsSlice';
import { setTheme } from '../store/slices/settingsSlice';
import { setupVault } from '../store/slices/vaultSlice';
import { addWorkspace, deleteWorkspace, setActiveWorkspace } from '../store/slices/workspacesSlice';
import { coll, folder, req, tab, tabsState } from '../store/testFixtures';
import type { Collection, HistoryItem, Request } from '../store/types';
import { installTransport } from '../bridge/transport';
import { AppDatabase, appDb, GLOBAL_SETTINGS_ID } from './appDb';
import { loadInitialState } from './loadState';
import { fullSnapshot, saveState } from './saveState';
import { freshDatabase, recordWrites, settle, tablesWritten, useSaveClock, writes } from './testSupport';

recordWrites();

async function startStore(): Promise<AppStore> {
  return createAppStore(await loadInitialState());
}

/** Two workspaces, A (active) with collection cA and tab tA, B with collection cB and tab tB. */
async function seedTwoWorkspaces() {
  await appDb.workspaces.bulkPut([
    { id: 'ws-default', name: 'Default Workspace' },
    { id: 'ws-a', name: 'A', activeTabId: 'tA' },
    { id: 'ws-b', name: 'B', activeTabId: 'tB' },
  ]);
  await appDb.collections.bulkPut([
    coll('cA', [req('rA')], [], { workspaceId: 'ws-a' }),
    coll('cB', [req('rB')], [], { workspaceId: 'ws-b' }),
  ]);
  await appDb.environments.bulkPut([{ id: 'eB', name: 'B env', variables: [], workspaceId: 'ws-b' }]);
  await appDb.tabs.bulkPut([
    { ...tab('tA', { request: req('rA') }), workspaceId: 'ws-a' },
    { ...tab('tB', { request: req('rB') }), workspaceId: 'ws-b' },
  ]);
  await appDb.settings.put({ id: GLOBAL_SETTINGS_ID, theme: 'light', lastActiveWorkspaceId: 'ws-a' });
}

function historyRows(count: number): HistoryItem[] {
  const base = Date.parse('2024-05-01T00:00:00.000Z');
  return Array.from({ length: count }, (_, i) => ({
    ...req(`hist-${base + i * 1000}`),
    timestamp: new Date(base + i * 1000).toISOString(),
  }));
}

beforeEach(async () => {
  await freshDatabase();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('start-up load', () => {
  it('an empty database starts with exactly the seeded data', async () => {
    const state = await loadInitialState();
    expect(state.workspaces).toEqual({ list: [{ id: 'ws-default', name: 'Default Workspace' }], activeId: 'ws-default' });
    expect(state.collections!.collections.map((c) => [c.id, c.name, c.workspaceId])).toEqual([
      ['default-collection', 'Default Collection', 'ws-default'],
    ]);
    expect(state.environments!.environments.map((e) => [e.name, e.workspaceId])).toEqual([
      ['Development', undefined],
      ['Production', undefined],
    ]);
    expect(state.environments!.activeEnvironmentId).toBe(state.environments!.environments[0].id);
    expect(state.settings!.theme).toBe('dark');
    expect(state.settings!.maxRedirectsDefault).toBe(10);
    expect(state.settings!.followRedirectsDefault).toBe(true);
    expect(state.tabs).toEqual({ tabsById: {}, tabOrder: [], activeTabId: null, previewTabId: null });
    expect(state.history).toEqual({ requests: [] });
    expect(state.cookieJar).toEqual({ jarJSON: null });
    const row = await appDb.settings.get(GLOBAL_SETTINGS_ID);
    expect(row).toMatchObject({ theme: 'dark', requestTimeout: 5000, redactMode: 'mask', editorFontSize: 12 });
    expect(row).not.toHaveProperty('maxRedirectsDefault');
    expect(await appDb.collections.count()).toBe(1);
    expect(await appDb.environments.count()).toBe(2);
  });

  it('a first run shows the rows the next start reads back, in the same order', async () => {
    const first = await loadInitialState();
    // The shell opens the database after its first frame; the next start reads what that wrote.
    await appDb.open();
    const next = await loadInitialState();
    for (const slice of ['workspaces', 'collections', 'environments', 'tabs', 'history', 'settings', 'vault'] as const) {
      expect(next[slice], slice).toEqual(first[slice]);
    }
  });

  it('a save right after a first run keeps the edit and the seed beside it', async () => {
    const store = await startStore();
    store.dispatch(renameCollection({ id: 'default-collection', name: 'Mine' }));
    store.dispatch(setTheme('nord'));
    await saveState(fullSnapshot(store.getState()));
    const again = await loadInitialState();
    expect(again.collections!.collections.map((c) => c.name)).toEqual(['Mine']);
    expect(again.environments!.environments.map((e) => e.name)).toEqual(['Development', 'Production']);
    expect(again.settings).toMatchObject({ theme: 'nord', requestTimeout: 5000 });
    expect(again.workspaces!.list.map((w) => w.id)).toEqual(['ws-default']);
  });

  it("a first run loads none of the database's code, and whichever use loads it later writes the seed", async () => {
    appDb.close();
    vi.resetModules();
    let databaseCodeLoaded = false;
    vi.doMock('./appDb', async (importOriginal) => {
      databaseCodeLoaded = true;
      return importOriginal();
    });
    try {
      const fresh = await import('./loadState');
      const first = await fresh.loadInitialState();
      await vi.dynamicImportSettled();
      expect(databaseCodeLoaded).toBe(false);
      // The runner's and git sync's way in: the module itself, not the page's loader.
      const { appDb: loadedLater } = await import('./appDb');
      await loadedLater.open();
      const next = await fresh.loadInitialState(loadedLater);
      expect(next.collections).toEqual(first.collections);
      expect(await loadedLater.settings.get(GLOBAL_SETTINGS_ID)).toMatchObject({ theme: 'dark' });
      loadedLater.close();
    } finally {
      vi.doUnmock('./appDb');
      vi.resetModules();
    }
  });

  it('a first run writes no seed into a database someone else created meanwhile', async () => {
    await loadInitialState();
    const other = new AppDatabase();
    await other.workspaces.put({ id: 'ws-other', name: 'Other' });
    other.close();
    expect(await appDb.workspaces.toArray()).toEqual([{ id: 'ws-other', name: 'Other' }]);
    expect(await appDb.collections.count()).toBe(0);
    expect(await appDb.settings.count()).toBe(0);
  });

  it.each([
    ['the default workspace', 'ws-default', ['tD']],
    ['another workspace', 'ws-a', ['tA']],
  ])('brings back only the tabs of the last active workspace when that is %s', async (_what, active, expected) => {
    await seedTwoWorkspaces();
    await appDb.tabs.put({ ...tab('tD', { request: req('rD') }), workspaceId: 'ws-default' });
    await appDb.settings.update(GLOBAL_SETTINGS_ID, { lastActiveWorkspaceId: active });
    const state = await loadInitialState();
    expect(state.workspaces!.activeId).toBe(active);
    expect(state.tabs!.tabOrder).toEqual(expected);
  });

  it('seeds the samples again after everything was deleted, into the active workspace, leaving the settings row alone', async () => {
    await appDb.workspaces.bulkPut([
      { id: 'ws-default', name: 'Default Workspace' },
      { id: 'ws-x', name: 'X' },
    ]);
    await appDb.settings.put({ id: GLOBAL_SETTINGS_ID, theme: 'nord', lastActiveWorkspaceId: 'ws-x' });
    const state = await loadInitialState();
    expect(state.workspaces!.activeId).toBe('ws-x');
    expect(state.collections!.collections.map((c) => c.workspaceId)).toEqual(['ws-x']);
    expect(state.environments!.environments).toHaveLength(2);
    expect(state.settings!.theme).toBe('nord');
    expect((await appDb.settings.get(GLOBAL_SETTINGS_ID))!.theme).toBe('nord');
  });

  it.each([
    ['maxRedirectsDefault', {}, 10],
    ['followRedirectsDefault', {}, true],
    ['sslVerificationEnabled', {}, true],
    ['clientCertificates', { clientCertificates: 'nope' }, []],
    ['editorFontSize', { editorFontSize: 0 }, 12],
  ])('fills %s in a settings row that lacks it', async (field, row, expected) => {
    await appDb.settings.put({ id: GLOBAL_SETTINGS_ID, theme: 'light', ...row } as never);
    await appDb.collections.put(coll('c1'));
    const state = await loadInitialState();
    expect((state.settings as unknown as Record<string, unknown>)[field]).toEqual(expected);
    expect(state.settings).not.toHaveProperty('id');
  });

  it('restores the vault flags, the cookie jar and the global variables from the settings row', async () => {
    const store = await startStore();
    store.dispatch(setupVault({ vaultKeyHash: 'h', vaultKeyStored: true }));
    store.dispatch(setGlobalVariables([{ id: 'g1', key: 'host', value: 'example.test', enabled: true }]));
    await saveState(fullSnapshot(store.getState()));
    const again = await loadInitialState();
    expect(again.vault).toMatchObject({ isUnlocked: false, hasVault: true, vaultKeyStored: true });
    expect(again.environments!.globalVariables).toEqual([{ id: 'g1', key: 'host', value: 'example.test', enabled: true }]);
  });

  it('opens a workspace whose stored active tab is gone with its first tab, and no tab stays loading', async () => {
    await appDb.workspaces.put({ id: 'ws-default', name: 'Default Workspace', activeTabId: 'gone' });
    await appDb.collections.put(coll('c1'));
    await appDb.tabs.bulkPut([
      { ...tab('t2', { loading: true }), workspaceId: 'ws-default' },
      { ...tab('t1'), workspaceId: 'ws-default' },
    ]);
    const state = await loadInitialState();
    expect(state.tabs!.tabOrder).toEqual(['t1', 't2']);
    expect(state.tabs!.activeTabId).toBe('t1');
    expect(state.tabs!.tabsById.t2.loading).toBe(false);
    expect(state.tabs!.tabsById.t1).not.toHaveProperty('workspaceId');
  });

  it('brings the tabs back in the strip\'s order with the same active tab, whatever their ids sort to', async () => {
    const store = await startStore();
    // Ids that sort differently from the strip's order.
    const opened = ['t-c', 't-a', 't-d', 't-b'];
    store.dispatch(replaceTabsState(tabsState(opened.map((id) => tab(id)), { activeTabId: 't-a' })));
    await saveState(fullSnapshot(store.getState()));
    const again = await loadInitialState();
    expect(again.tabs!.tabOrder).toEqual(opened);
    expect(again.tabs!.activeTabId).toBe(opened[1]);
  });

  it('puts tabs the stored order does not name after it, in table order', async () => {
    await appDb.workspaces.put({ id: 'ws-default', name: 'Default Workspace', tabOrder: ['t3', 'gone', 't1'] });
    await appDb.collections.put(coll('c1'));
    await appDb.tabs.bulkPut(['t1', 't2', 't3', 't4'].map((id) => ({ ...tab(id), workspaceId: 'ws-default' })));
    const state = await loadInitialState();
    expect(state.tabs!.tabOrder).toEqual(['t3', 't1', 't2', 't4']);
    expect(state.tabs!.activeTabId).toBe('t3');
    expect(state.workspaces!.list[0]).not.toHaveProperty('tabOrder');
  });

  it('removes a stray settings field from requests at every depth, in tabs and in history', async () => {
    const stray = (id: string) => ({ ...req(id), settings: { x: 1 } });
    await appDb.collections.put(coll('c1', [stray('r1')], [{ id: 'f', name: 'f', requests: [stray('r2')], folders: [] }]));
    await appDb.tabs.put({ ...tab('t1', { request: stray('r3') }), workspaceId: 'ws-default' });
    await appDb.history.put({ ...stray('hist-1'), timestamp: '2024-01-01T00:00:00.000Z' });
    const state = await loadInitialState();
    const json = JSON.stringify([state.collections, state.tabs, state.history]);
    expect(json).not.toContain('"settings"');
  });

  it('shows environments without a workspace in every workspace, beside the workspace\'s own', async () => {
    await seedTwoWorkspaces();
    await appDb.environments.put({ id: 'eShared', name: 'Shared', variables: [] });
    await appDb.settings.update(GLOBAL_SETTINGS_ID, { lastActiveWorkspaceId: 'ws-b' });
    const state = await loadInitialState();
    expect(state.environments!.environments.map((e) => e.id).sort()).toEqual(['eB', 'eShared']);
  });
});

describe('debounced saves', () => {
  it('ten dispatches 100 ms apart give one transaction about 500 ms after the last', async () => {
    const store = await startStore();
    useSaveClock();
    const transaction = vi.spyOn(appDb, 'transaction');
    for (let i = 0; i < 10; i++) {
      store.dispatch(renameCollection({ id: 'default-collection', name: `Name ${i}` }));
      await vi.advanceTimersByTimeAsync(100);
    }
    // The last dispatch was 100 ms ago.
    await vi.advanceTimersByTimeAsync(399);
    await settle();
    expect(transaction).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(transaction).toHaveBeenCalledTimes(1);
    expect((await appDb.collections.get('default-collection'))!.name).toBe('Name 9');
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    expect(transaction).toHaveBeenCalledTimes(1);
  });

  it('changes that never pause are still written every 3 s, not only when they stop', async () => {
    const store = await startStore();
    useSaveClock();
    const start = Date.now();
    const before = writes.length;
    // A change every 100 ms for 7 s: a trailing debounce alone would write nothing until they stop.
    for (let i = 0; i < 70; i++) {
      store.dispatch(renameCollection({ id: 'default-collection', name: `Name ${i}` }));
      await vi.advanceTimersByTimeAsync(100);
      await settle();
    }
    const saveTimes = [...new Set(writes.slice(before).filter((w) => w.table === 'collections').map((w) => w.at - start))];
    expect(saveTimes).toEqual([3000, 6000]);
    await vi.advanceTimersByTimeAsync(500);
    await settle();
    expect((await appDb.collections.get('default-collection'))!.name).toBe('Name 69');
  });

  it('setActiveTab writes only the workspace row, 160 ms later', async () => {
    await appDb.collections.put(coll('c1'));
    await appDb.tabs.bulkPut([
      { ...tab('t1'), workspaceId: 'ws-default' },
      { ...tab('t2'), workspaceId: 'ws-default' },
    ]);
    const store = await startStore();
    useSaveClock();
    const before = writes.length;
    store.dispatch(setActiveTab('t2'));
    await vi.advanceTimersByTimeAsync(159);
    await settle();
    expect(writes.length).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(tablesWritten(before)).toEqual(['workspaces']);
    expect((await appDb.workspaces.get('ws-default'))!.activeTabId).toBe('t2');
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(tablesWritten(before)).toEqual(['workspaces']);
  });

  it('a full save still pending after setActiveTab keeps the newer active tab', async () => {
    await appDb.collections.put(coll('c1'));
    await appDb.tabs.bulkPut([
      { ...tab('t1'), workspaceId: 'ws-default' },
      { ...tab('t2'), workspaceId: 'ws-default' },
    ]);
    const store = await startStore();
    useSaveClock();
    store.dispatch(renameCollection({ id: 'c1', name: 'renamed' }));
    store.dispatch(setActiveTab('t2'));
    await vi.advanceTimersByTimeAsync(600);
    await settle();
    expect((await appDb.workspaces.get('ws-default'))!.activeTabId).toBe('t2');
  });

  it('with 50 stored history rows, restart and send keeps the 49 newest and the new one', async () => {
    const rows = historyRows(50);
    await appDb.collections.put(coll('c1'));
    await appDb.history.bulkPut(rows);
    const store = await startStore();
    expect(store.getState().history.requests).toHaveLength(50);
    useSaveClock();
    store.dispatch(addHistoryItem(req('sent')));
    await vi.advanceTimersByTimeAsync(500);
    await settle();
    const stored = await appDb.history.orderBy('timestamp').reverse().toArray();
    expect(stored).toHaveLength(50);
    expect(stored[0].name).toBe('sent');
    expect(stored.slice(1).map((r) => r.id)).toEqual(rows.slice(1).reverse().map((r) => r.id));
  });

  it('"Clear history" also removes stored rows beyond the loaded fifty', async () => {
    await appDb.collections.put(coll('c1'));
    await appDb.history.bulkPut(historyRows(60));
    const store = await startStore();
    store.dispatch(clearHistory());
    await saveState(fullSnapshot(store.getState()));
    expect(await appDb.history.count()).toBe(0);
  });

  it('fills a missing history timestamp from the id, a "-N" suffix included', async () => {
    const store = await startStore();
    const item = { ...req('hist-1714521600000-2') } as HistoryItem;
    await saveState({ ...fullSnapshot(store.getState()), history: { requests: [item] } });
    expect((await appDb.history.get('hist-1714521600000-2'))!.timestamp).toBe('2024-05-01T00:00:00.000Z');
  });

  it('a save writes only what it changed and leaves rows another writer changed or added', async () => {
    await seedTwoWorkspaces();
    await appDb.collections.put(coll('cA2', [], [], { workspaceId: 'ws-a' }));
    const store = await startStore();
    // Git sync writes straight into the database meanwhile.
    await appDb.collections.put(coll('cA2', [req('fromDisk')], [], { workspaceId: 'ws-a' }));
    await appDb.collections.put(coll('cA3', [], [], { workspaceId: 'ws-a' }));
    store.dispatch(renameCollection({ id: 'cA', name: 'edited' }));
    await saveState(fullSnapshot(store.getState()));
    expect((await appDb.collections.get('cA'))!.name).toBe('edited');
    expect((await appDb.collections.get('cA2'))!.requests.map((r) => r.id)).toEqual(['fromDisk']);
    expect(await appDb.collections.get('cA3')).toBeDefined();
  });

  it('keeps environments without a workspace unscoped when saving', async () => {
    const store = await startStore();
    store.dispatch(setTheme('light'));
    const env = store.getState().environments.environments[0];
    store.dispatch({ type: 'environments/updateEnvironment', payload: { ...env, name: 'Dev' } });
    await saveState(fullSnapshot(store.getState()));
    const rows = await appDb.environments.toArray();
    expect(rows.map((r) => r.workspaceId)).toEqual([undefined, undefined]);
    expect(rows.map((r) => r.name).sort()).toEqual(['Dev', 'Production']);
  });

  it('decides by content whether a collection is written, whatever objects hold it', async () => {
    const deep = (url: string) =>
      coll('big', [req('top')], [folder('f1', [req('a'), req('b')]), folder('f2', [req('c')], [folder('f3', [req('d', { url })])])]);
    await appDb.collections.bulkPut([deep('https://example.test/d'), coll('other', [req('o')])]);
    const store = await startStore();
    const save = async (collections: Collection[]) => {
      store.dispatch(replaceCollectionsState({ collections }));
      const from = writes.length;
      await saveState(fullSnapshot(store.getState()));
      return writes.slice(from).filter((w) => w.table === 'collections').flatMap((w) => w.keys);
    };
    const steps: [string, (cs: Collection[]) => Collection[], string[], string][] = [
      ['an equal copy of every collection', (cs) => JSON.parse(JSON.stringify(cs)), [], 'https://example.test/d'],
      ['a field set to undefined that was absent', (cs) => cs.map((c) => ({ ...c, description: undefined })), [], 'https://example.test/d'],
      ['one field deep in a folder', (cs) => cs.map((c) => (c.id === 'big' ? deep('https://example.test/edited') : c)), ['big'], 'https://example.test/edited'],
      ['the same field back to its first value', (cs) => cs.map((c) => (c.id === 'big' ? deep('https://example.test/d') : c)), ['big'], 'https://example.test/d'],
      ['the fields of a request in another order', (cs) => cs.map((c) => (c.id === 'other' ? { ...c, requests: [Object.fromEntries(Object.entries(c.requests[0]).reverse()) as Request] } : c)), ['other'], 'https://example.test/d'],
    ];
    for (const [what, change, written, url] of steps) {
      expect(await save(change(store.getState().collections.collections)), what).toEqual(written);
      const stored = (await appDb.collections.get('big'))!;
      expect(stored.folders[1].folders[0].requests[0].url, what).toBe(url);
    }
  });

  it('global variables survive a restart', async () => {
    const store = await startStore();
    useSaveClock();
    store.dispatch(setGlobalVariables([{ id: 'g', key: 'token', value: 'abc', enabled: true }]));
    await vi.advanceTimersByTimeAsync(500);
    await settle();
    expect((await loadInitialState()).environments!.globalVariables.map((v) => v.key)).toEqual(['token']);
  });
});

describe('workspaces', () => {
  it('switching workspaces 100 ms after an edit keeps the edit', async () => {
    await seedTwoWorkspaces();
    const store = await startStore();
    useSaveClock();
    store.dispatch(updateRequestInCollection({ ...req('rA'), url: 'https://edited.test/' }));
    store.dispatch(openTabNew(req('rNew')));
    await vi.advanceTimersByTimeAsync(100);
    store.dispatch(setActiveWorkspace('ws-b'));
    await settle();
    const state = store.getState();
    expect(state.collections.collections.map((c) => c.id)).toEqual(['cB']);
    expect(state.tabs.tabOrder).toEqual(['tB']);
    expect(state.environments.environments.map((e) => e.id)).toEqual(['eB']);
    const stored = await appDb.collections.get('cA');
    expect(stored!.requests[0].url).toBe('https://edited.test/');
    // The old workspace's tabs stay its own; none was written as the new one's.
    const tabRows = await appDb.tabs.toArray();
    expect(tabRows.filter((t) => t.workspaceId === 'ws-b').map((t) => t.id)).toEqual(['tB']);
    expect(tabRows.filter((t) => t.workspaceId === 'ws-a')).toHaveLength(2);
    expect((await appDb.settings.get(GLOBAL_SETTINGS_ID))!.lastActiveWorkspaceId).toBe('ws-b');

    store.dispatch(setActiveWorkspace('ws-a'));
    await settle();
    expect(store.getState().collections.collections[0].requests[0].url).toBe('https://edited.test/');
    expect(store.getState().tabs.tabOrder).toHaveLength(2);
  });

  it('adding a workspace keeps the history and starts the new workspace empty', async () => {
    await appDb.collections.put(coll('c1'));
    await appDb.history.bulkPut(historyRows(3));
    const store = await startStore();
    store.dispatch(addWorkspace({ name: 'Fresh' }));
    await settle();
    const state = store.getState();
    expect(state.collections.collections).toEqual([]);
    expect(state.history.requests).toHaveLength(3);
    expect((await appDb.workspaces.get(state.workspaces.activeId))!.name).toBe('Fresh');
  });

  it('deleting a workspace right after an edit in it removes its rows and writes none of them back', async () => {
    await seedTwoWorkspaces();
    const store = await startStore();
    useSaveClock();
    store.dispatch(renameCollection({ id: 'cA', name: 'edited just before delete' }));
    store.dispatch(deleteWorkspace('ws-a'));
    const stale = fullSnapshot(store.getState());
    await settle();
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    // A snapshot taken before the delete and saved after it brings nothing back.
    await saveState({ ...stale, workspaces: { ...stale.workspaces, activeId: 'ws-a', list: [...stale.workspaces.list, { id: 'ws-a', name: 'A' }] } });
    expect(await appDb.workspaces.get('ws-a')).toBeUndefined();
    expect(await appDb.collections.where('workspaceId').equals('ws-a').count()).toBe(0);
    expect(await appDb.tabs.where('workspaceId').equals('ws-a').count()).toBe(0);
    expect(await appDb.collections.get('cB')).toBeDefined();
    // The first remaining workspace (rows come in id order) is active now.
    expect(store.getState().workspaces.activeId).toBe('ws-b');
    expect(store.getState().collections.collections.map((c) => c.id)).toEqual(['cB']);
  });

  it('never deletes the rows of the protected default workspace', async () => {
    const store = await startStore();
    store.dispatch(deleteWorkspace('ws-default'));
    await settle();
    expect(await appDb.workspaces.get('ws-default')).toBeDefined();
    expect(await appDb.collections.get('default-collection')).toBeDefined();
  });
});

describe('window close', () => {
  it('flushes a pending edit through the host\'s close hook at once', async () => {
    const transport = installTransport(window);
    const store = await startStore();
    useSaveClock();
    store.dispatch(importCollection(coll('made-just-now')));
    await vi.advanceTimersByTimeAsync(50);
    await transport.__beforeClose();
    expect(await appDb.collections.get('made-just-now')).toBeDefined();
  });
});
