// Persistence timings in the real program, through the end-to-end harness.
// Run: TIVORO_BIN=build/tivoro node bench/persistence_program_bench.mjs [rounds, default 5]
//
// A workspace of 5,000 requests in 200 folders (10 collections of 20 folders of
// 25 requests) is written straight into the page's IndexedDB. Measured:
// - cold start to a usable sidebar (the program started until the collection
//   tree shows every collection), against the same start with no collections
//   (goal: within 1.5x);
// - one save after a one-field edit: from the moment the save's debounce fires
//   until its IndexedDB transaction has completed (goal: under 20 ms), with
//   its parts and, for scale, a bare put of the same row. A collection is one
//   row holding its whole tree, so the row of the edited collection (about
//   270 KB here) is serialised and written whole whatever the edit.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, waitFor } from '../tests/e2e/lib/harness.js';
import { median, oneFieldSaves, report } from './program_saves.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const COLLECTIONS = 10;
const FOLDERS = 20;
const REQUESTS = 25;

// Builds the rows inside the page and replaces the collections store with them.
// One environment is kept so the first-run samples are not seeded again.
const SEED = `const [collections, folders, requests, done] = arguments;
  const request = (c, f, r) => {
    const id = 'req-' + c + '-' + f + '-' + r;
    return {
      id, name: 'Request ' + c + '.' + f + '.' + r, method: r % 2 ? 'POST' : 'GET',
      url: '{{baseUrl}}/collections/' + c + '/folders/' + f + '/items/' + r + '?page=1',
      params: [{ id: id + '-p', key: 'page', value: '1', enabled: true }],
      headers: [
        { id: id + '-h1', key: 'Accept', value: 'application/json', enabled: true },
        { id: id + '-h2', key: 'X-Request', value: id, enabled: true },
      ],
      body: { type: 'raw', subType: 'json', content: JSON.stringify({ id, n: r, tags: ['a', 'b', 'c'] }, null, 2) },
      auth: { type: 'inherit' },
      updatedAt: 1700000000000,
    };
  };
  const rows = Array.from({ length: collections }, (_, c) => ({
    id: 'bench-col-' + c, name: 'Collection ' + c, workspaceId: 'ws-default', requests: [],
    folders: Array.from({ length: folders }, (_, f) => ({
      id: 'bench-fold-' + c + '-' + f, name: 'Folder ' + f, folders: [],
      requests: Array.from({ length: requests }, (_, r) => request(c, f, r)),
    })),
  }));
  const open = indexedDB.open('Velkan_DB');
  open.onerror = () => done(String(open.error));
  open.onsuccess = () => {
    const db = open.result;
    const tx = db.transaction(['collections', 'environments'], 'readwrite');
    const store = tx.objectStore('collections');
    store.clear();
    for (const row of rows) store.put(row);
    // One small collection beside them, to tell a save's fixed cost from its row size.
    if (collections) store.put({ id: 'bench-small', name: 'Small', workspaceId: 'ws-default', folders: [], requests: [request('s', 0, 0)] });
    const envs = tx.objectStore('environments');
    envs.count().onsuccess = (e) => { if (e.target.result === 0) envs.put({ id: 'bench-env', name: 'Bench', variables: [] }); };
    tx.oncomplete = () => { db.close(); done(null); };
    tx.onerror = () => done(String(tx.error));
  };`;

async function seed(app, shape) {
  const error = await app.executeAsync(SEED, ...shape);
  if (error) throw new Error(`seeding failed: ${error}`);
}

/** Closes the program (its flush included) and times the next start until the sidebar shows `expected` collections. */
async function coldStart(app, expected) {
  await app.invoke('close_window').catch(() => {});
  await waitFor(async () => (await app.windowsTitled('Tivoro')).length === 0, { what: 'the window to go', timeoutMs: 10_000 });
  const started = performance.now();
  await app.restart();
  await waitFor(
    () =>
      app.execute(
        `const tree = document.querySelector('[data-testid="collection-tree"]');
         return !!tree && tree.querySelectorAll('[data-testid="tree-collection"]').length === arguments[0];`,
        expected,
      ),
    { what: `${expected} collections in the sidebar`, intervalMs: 10, timeoutMs: 60_000 },
  );
  return performance.now() - started;
}


// The same row put straight into the collections store, outside the page's
// save: what the engine alone takes for a row of this size.
const BARE_PUT = `const [id, rounds, done] = arguments;
  const row = window.__tivoroStore.getState().collections.collections.find((c) => c.id === id);
  const open = indexedDB.open('Velkan_DB');
  open.onerror = () => done(String(open.error));
  open.onsuccess = async () => {
    const db = open.result;
    const times = [];
    for (let i = 0; i < rounds; i++) {
      const started = performance.now();
      const tx = db.transaction(['collections'], 'readwrite');
      tx.objectStore('collections').put(row);
      await new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onerror = () => reject(tx.error); });
      times.push(performance.now() - started);
    }
    db.close();
    done(times);
  };`;


const app = await launch('persistence-bench', {
  beforeStart: ({ dirs }) => {
    mkdirSync(join(dirs.config, 'gtk-3.0'), { recursive: true });
    writeFileSync(join(dirs.config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n');
  },
});
try {
  await app.waitForSelector('[data-testid="app-shell"]');

  // An empty workspace: no collections at all (the empty note stands for the tree).
  await seed(app, [0, 0, 0]);
  const emptyStarts = [];
  for (let i = 0; i < ROUNDS + 1; i++) {
    await app.invoke('close_window').catch(() => {});
    await waitFor(async () => (await app.windowsTitled('Tivoro')).length === 0, { what: 'the window to go', timeoutMs: 10_000 });
    const started = performance.now();
    await app.restart();
    await waitFor(
      () =>
        app.execute(
          `return !!document.querySelector('[data-testid="sidebar-panel"] .tv-sidebar-empty') &&
             window.__tivoroStore.getState().collections.collections.length === 0;`,
        ),
      { what: 'the empty sidebar', intervalMs: 10, timeoutMs: 60_000 },
    );
    if (i > 0) emptyStarts.push(performance.now() - started);
  }
  report('cold start to sidebar, empty workspace', emptyStarts);

  await seed(app, [COLLECTIONS, FOLDERS, REQUESTS]);
  const bigStarts = [];
  for (let i = 0; i < ROUNDS + 1; i++) {
    const ms = await coldStart(app, COLLECTIONS + 1);
    if (i > 0) bigStarts.push(ms);
  }
  const requests = await app.execute(`return window.__tivoroStore.getState().collections.collections
    .reduce((n, c) => n + c.folders.reduce((m, f) => m + f.requests.length, 0), 0);`);
  report(`cold start to sidebar, ${requests} requests in ${COLLECTIONS * FOLDERS} folders`, bigStarts);
  const ratio = median(bigStarts) / median(emptyStarts);
  console.log(`  ratio to the empty workspace: ${ratio.toFixed(2)}x (goal: within 1.5x — ${ratio <= 1.5 ? 'met' : 'NOT met'})`);

  const saves = await oneFieldSaves(app, "(cs) => cs.find((c) => c.id === 'bench-col-3').folders[7].requests[11]", ROUNDS);
  report('one save after a one-field edit (debounce fired → committed)', saves.map((s) => s.total));
  report('  page work before the first put', saves.map((s) => s.before));
  report('  the put call (the engine serialising the row)', saves.map((s) => s.put));
  report('  after the put until committed', saves.map((s) => s.commit));
  const bare = await app.executeAsync(BARE_PUT, 'bench-col-3', ROUNDS);
  if (!Array.isArray(bare)) throw new Error(`bare put failed: ${bare}`);
  report('  for scale: a bare put of the same row, no page work', bare);
  const small = await oneFieldSaves(app, "(cs) => cs.find((c) => c.id === 'bench-small').requests[0]", ROUNDS);
  report('the same save in a one-request collection', small.map((s) => s.total));
  const saveMs = median(saves.map((s) => s.total));
  console.log(`goal: a one-field save under 20 ms — ${saveMs < 20 ? 'met' : 'NOT met'} (${saveMs.toFixed(1)} ms median)`);
} finally {
  await app.close();
}
process.exit(0);
