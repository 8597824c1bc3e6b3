import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Middleware } from '@reduxjs/toolkit';

afterEach(() => {
  vi.resetModules();
  vi.doUnmock('./middleware/persistenceMiddleware');
  vi.doUnmock('./middleware/gitAutoExportMiddleware');
});

describe('store assembly', () => {
  it('getStore before initStore throws the fixed text', async () => {
    const { getStore } = await import('./store');
    expect(() => getStore()).toThrow(new Error('Store not initialized. Call initStore first.'));
  });

  it('initStore resolves with the seeded store that getStore then returns', async () => {
    const { initStore, getStore } = await import('./store');
    const store = await initStore();
    expect(getStore()).toBe(store);
    expect(await initStore()).toBe(store);
    const state = store.getState();
    expect(state.workspaces).toEqual({ list: [{ id: 'ws-default', name: 'Default Workspace' }], activeId: 'ws-default' });
    const [sample] = state.collections.collections;
    expect(sample.name).toBe('Default Collection');
    expect(sample.requests.map((r) => r.name)).toEqual(['Get Countries', 'Create Post']);
    expect(sample.requests[1].body).toEqual({
      type: 'raw',
      subType: 'json',
      content: '{\n  "title": "foo",\n  "body": "bar",\n  "userId": 1\n}',
    });
    expect(state.environments.environments.map((e) => [e.name, e.variables.map((v) => v.key)])).toEqual([
      ['Development', ['baseUrl', 'apiKey']],
      ['Production', ['baseUrl', 'apiKey']],
    ]);
    expect(state.environments.activeEnvironmentId).toBe(state.environments.environments[0].id);
  });

  it('combines the eleven slices in order', async () => {
    const { ROOT_STATE_KEYS } = await import('./rootReducer');
    const { createAppStore } = await import('./store');
    const expected = ['collections', 'environments', 'settings', 'console', 'tabs', 'history', 'workspaces', 'modals', 'cookieJar', 'vault', 'responseViewState'];
    expect(ROOT_STATE_KEYS).toEqual(expected);
    expect(Object.keys(createAppStore().getState())).toEqual(expected);
  });

  it('runs persistence, then git auto-export, both after the reducers', async () => {
    const seen: string[] = [];
    const spy = (name: string): Middleware => (api) => (next) => (action) => {
      seen.push(`${name} sees the action`);
      const result = next(action);
      seen.push(`${name} after reducers: git open=${(api.getState() as { modals: { isGitOpen: boolean } }).modals.isGitOpen}`);
      return result;
    };
    vi.doMock('./middleware/persistenceMiddleware', () => ({ persistenceMiddleware: spy('persistence') }));
    vi.doMock('./middleware/gitAutoExportMiddleware', () => ({ gitAutoExportMiddleware: spy('git') }));
    const { createAppStore } = await import('./store');
    const { openModal } = await import('./slices/modalsSlice');
    createAppStore().dispatch(openModal('git'));
    expect(seen).toEqual([
      'persistence sees the action',
      'git sees the action',
      'git after reducers: git open=true',
      'persistence after reducers: git open=true',
    ]);
  });

  it('keeps a preloaded state and fills the other slices from their initial states', async () => {
    const { createAppStore } = await import('./store');
    const state = createAppStore({ history: { requests: [] }, collections: { collections: [] } }).getState();
    expect(state.collections.collections).toEqual([]);
    expect(state.tabs).toEqual({ tabsById: {}, tabOrder: [], activeTabId: null, previewTabId: null });
    expect(state.cookieJar).toEqual({ jarJSON: null });
  });
});
