// The page store in the real program: start-up creates it from the seeded first state.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, waitFor } from '../lib/harness.js';

let app;

before(async () => {
  app = await launch('store');
});
after(() => app?.close());

test('initStore resolves with the default workspace, the sample collection and environments', async () => {
  const state = await waitFor(
    () =>
      app.execute(`const s = window.__tivoroStore && window.__tivoroStore.getState();
        return s && {
          keys: Object.keys(s),
          workspaces: s.workspaces,
          collections: s.collections.collections.map((c) => ({ id: c.id, name: c.name, workspaceId: c.workspaceId, requests: c.requests.map((r) => [r.name, r.method]) })),
          environments: s.environments.environments.map((e) => [e.name, e.variables.map((v) => v.key)]),
        };`),
    { what: 'the store' },
  );
  assert.deepEqual(state.keys, [
    'collections', 'environments', 'settings', 'console', 'tabs', 'history',
    'workspaces', 'modals', 'cookieJar', 'vault', 'responseViewState',
  ]);
  assert.deepEqual(state.workspaces, { list: [{ id: 'ws-default', name: 'Default Workspace' }], activeId: 'ws-default' });
  assert.deepEqual(state.collections, [
    {
      id: 'default-collection',
      name: 'Default Collection',
      workspaceId: 'ws-default',
      requests: [['Get Countries', 'GET'], ['Create Post', 'POST']],
    },
  ]);
  assert.deepEqual(state.environments, [
    ['Development', ['baseUrl', 'apiKey']],
    ['Production', ['baseUrl', 'apiKey']],
  ]);
});
