// The page database in the real program: what is made in the sidebar survives
// a close through the window's own Close button right after the last edit, and
// an emptied database is seeded again on the next start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, waitFor, alive, SHELL } from '../lib/harness.js';

const ENTER = '\uE007';
const byTestId = (id) => `[data-testid="${id}"]`;
// A menu entry's test id sits on a box-less label inside it; the click goes to the entry.
const menuItem = (id) => `[role="menuitem"]:has(> [data-testid="${id}"])`;

let app;

before(async () => {
  app = await launch('persistence');
  await app.waitForSelector(SHELL);
});
after(() => app?.close());

const click = (css) => app.click(css);

/**
 * Opens a tree row's menu as a right click does. (A right button pressed
 * through WebDriver actions leaves the driver's keyboard typing later capitals
 * in lower case, so the event is raised in the page.)
 */
async function contextClick(css) {
  await app.waitForSelector(css);
  await app.execute(`const row = document.querySelector(arguments[0]);
    const box = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', {
      bubbles: true, cancelable: true, button: 2,
      clientX: box.left + box.width / 2, clientY: box.top + box.height / 2,
    }));`, css);
}

/** Types over the field's whole text (clearing would blur it, and a rename ends on blur). */
async function type(css, text) {
  await app.waitForSelector(css);
  const field = await app.session.findElement(css);
  await app.execute('document.querySelector(arguments[0]).select();', css);
  await app.session.typeIntoElement(field, text);
}

/** The active workspace's collections as names, nested. */
const tree = () =>
  app.execute(`const s = window.__tivoroStore.getState();
    const folder = (f) => ({ name: f.name, folders: (f.folders || []).map(folder), requests: (f.requests || []).map((r) => r.name) });
    return s.collections.collections.filter((c) => c.workspaceId === s.workspaces.activeId).map(folder);`);

const collectionId = (name) =>
  app.execute('return window.__tivoroStore.getState().collections.collections.find((c) => c.name === arguments[0])?.id ?? null;', name);

/** Clicks the window's Close button and waits for the program to end. */
async function closeThroughButton() {
  const pid = app.pid;
  await click('.tv-window-close');
  await waitFor(() => !alive(pid), { what: 'the program to end', timeoutMs: 10_000 });
}

async function restart() {
  await app.restart();
  await app.waitForSelector(SHELL);
}

test('a collection, folder and request made in the sidebar are there after closing 100 ms after the last edit', async () => {
  await click(byTestId('rail-collections'));
  await app.waitForSelector('.tv-window-close');

  await click(byTestId('sidebar-more-actions'));
  await click(menuItem('menu-new-collection'));
  await type(byTestId('tree-rename-input'), `Persisted Collection${ENTER}`);
  const cid = await waitFor(() => collectionId('Persisted Collection'), { what: 'the renamed collection' });

  await contextClick(`${byTestId('tree-collection')}[data-id="${cid}"]`);
  await click(menuItem('menu-add-folder'));
  await type('#dialog-input', `Persisted Folder${ENTER}`);
  const fid = await waitFor(
    () =>
      app.execute(
        'return window.__tivoroStore.getState().collections.collections.find((c) => c.id === arguments[0]).folders.find((f) => f.name === "Persisted Folder")?.id;',
        cid,
      ),
    { what: 'the new folder' },
  );

  await contextClick(`${byTestId('tree-folder')}[data-id="${fid}"]`);
  await click(menuItem('menu-add-request'));
  const rid = await waitFor(
    () =>
      app.execute(
        `return window.__tivoroStore.getState().collections.collections.find((c) => c.id === arguments[0])
          .folders[0].requests[0]?.id;`,
        cid,
      ),
    { what: 'the new request' },
  );
  // The new request's tab is drawn; its name is typed in the tree's rename field.
  const folderRow = `${byTestId('tree-folder')}[data-id="${fid}"]`;
  if ((await app.execute('return document.querySelector(arguments[0]).getAttribute("aria-expanded");', folderRow)) !== 'true') {
    await click(folderRow);
  }
  await contextClick(`${byTestId('tree-request')}[data-id="${rid}"]`);
  await click(menuItem('menu-rename'));
  await type(byTestId('tree-rename-input'), 'Persisted Request');

  // The last edit (Enter ends the rename), then the window's Close button 100 ms
  // later: well inside the 500 ms the save waits for. The gap is kept in
  // localStorage and read after the restart.
  const pid = app.pid;
  await app.executeAsync(`const done = arguments[0];
    const editedAt = performance.now();
    document.querySelector('[data-testid="tree-rename-input"]')
      .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    setTimeout(() => {
      localStorage.setItem('e2e-close-after-edit-ms', String(performance.now() - editedAt));
      document.querySelector('.tv-window-close').click();
      done();
    }, 100);`);
  await waitFor(() => !alive(pid), { what: 'the program to end', timeoutMs: 10_000 });

  await restart();
  const gap = Number(await app.execute("return localStorage.getItem('e2e-close-after-edit-ms');"));
  assert.ok(gap > 0 && gap < 200, `the close came ${gap} ms after the last edit`);
  const persisted = (await tree()).find((c) => c.name === 'Persisted Collection');
  assert.deepEqual(persisted, {
    name: 'Persisted Collection',
    folders: [{ name: 'Persisted Folder', folders: [], requests: ['Persisted Request'] }],
    requests: [],
  });
  // The sidebar shows it too, with the samples still beside it.
  await waitFor(
    () =>
      app.execute(`return [...document.querySelectorAll('[data-testid="tree-collection"]')].map((e) => e.textContent);`).then(
        (names) => names.some((n) => n.includes('Persisted Collection')) && names.some((n) => n.includes('Default Collection')),
      ),
    { what: 'both collections in the sidebar' },
  );
  // And global search finds the request by the name it was given before the close.
  await click('[aria-label^="Open global search"]');
  await type(byTestId('global-search-input'), 'Persisted Request');
  await waitFor(
    () =>
      app.execute(`return [...document.querySelectorAll('[data-testid="search-result"]')].some((e) => e.textContent.includes('Persisted Request'));`),
    { what: 'the request among the search results' },
  );
  await app.session.typeIntoElement(await app.session.findElement(byTestId('global-search-input')), '\uE00C');
  await waitFor(() => app.execute('return !document.querySelector(arguments[0]);', byTestId('global-search-input')), {
    what: 'the search palette to close',
  });
});

test('indexedDB holds "Velkan_DB" with its six stores', async () => {
  const seen = await app.executeAsync(`const done = arguments[0];
    (async () => {
      const names = indexedDB.databases ? (await indexedDB.databases()).map((d) => d.name) : null;
      const db = await new Promise((resolve, reject) => {
        const req = indexedDB.open('Velkan_DB');
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
      });
      const stores = [...db.objectStoreNames].sort();
      const version = db.version;
      db.close();
      return { names, stores, version };
    })().then(done, (err) => done({ error: String(err) }));`);
  assert.equal(seen.error, undefined, seen.error);
  if (seen.names) assert.ok(seen.names.includes('Velkan_DB'), JSON.stringify(seen.names));
  assert.deepEqual(seen.stores, ['collections', 'environments', 'history', 'settings', 'tabs', 'workspaces']);
  // Dexie stores its version times ten.
  assert.equal(seen.version, 20);
});

test('deleting every collection and environment brings the samples back on the next start', async () => {
  await click(byTestId('rail-collections'));
  for (;;) {
    const ids = await app.execute(
      `return [...document.querySelectorAll('[data-testid="tree-collection"]')].map((e) => e.dataset.id);`,
    );
    if (ids.length === 0) break;
    await contextClick(`${byTestId('tree-collection')}[data-id="${ids[0]}"]`);
    await click(menuItem('menu-delete'));
    await click(byTestId('confirm-ok'));
    await waitFor(() => collectionsGone(ids[0]), { what: `collection ${ids[0]} to go` });
  }
  // Environments are managed outside the sidebar; the store's own action removes them.
  await app.execute(`const s = window.__tivoroStore;
    for (const e of s.getState().environments.environments) s.dispatch({ type: 'environments/deleteEnvironment', payload: e.id });`);
  assert.deepEqual(await app.execute('return window.__tivoroStore.getState().environments.environments.length;'), 0);
  assert.deepEqual(await tree(), []);

  await closeThroughButton();
  await restart();
  const state = await app.execute(`const s = window.__tivoroStore.getState();
    return {
      collections: s.collections.collections.map((c) => [c.name, c.requests.map((r) => r.name)]),
      environments: s.environments.environments.map((e) => e.name),
    };`);
  assert.deepEqual(state, {
    collections: [['Default Collection', ['Get Countries', 'Create Post']]],
    environments: ['Development', 'Production'],
  });
});

const collectionsGone = (id) =>
  app.execute('return !window.__tivoroStore.getState().collections.collections.some((c) => c.id === arguments[0]);', id);
