// Page-side persistence timings for a large workspace, on fake-indexeddb.
// Run: node bench/persistence_bench.mjs
//
// Bundles the page database modules with the page's own bundler and times,
// for a workspace of 5,000 requests in 200 folders (10 collections of 20
// folders of 25 requests): loadInitialState against an empty workspace's, and
// one full save after a one-field edit (goal: under 20 ms). The in-memory
// IndexedDB stands in for WebKit's; the real program's numbers come from
// bench/persistence_program_bench.mjs.
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const uiDir = fileURLToPath(new URL('../ui/', import.meta.url));
const require = createRequire(join(uiDir, 'package.json'));
const { rolldown } = await import(pathToFileURL(require.resolve('rolldown')).href);
await import(pathToFileURL(require.resolve('fake-indexeddb/auto')).href);

// What the page's modules expect of a browser, for this script only.
globalThis.localStorage ??= { getItem: () => null, setItem() {}, removeItem() {} };
globalThis.window ??= globalThis;

const ROUNDS = 7;

async function loadModules() {
  const entry = [
    `export { appDb } from ${JSON.stringify(join(uiDir, 'db/appDb.ts'))};`,
    `export { loadInitialState } from ${JSON.stringify(join(uiDir, 'db/loadState.ts'))};`,
    `export { saveState, fullSnapshot } from ${JSON.stringify(join(uiDir, 'db/saveState.ts'))};`,
    `export { persistenceMemory } from ${JSON.stringify(join(uiDir, 'db/memory.ts'))};`,
    `export { createAppStore } from ${JSON.stringify(join(uiDir, 'store/store.ts'))};`,
    `export { updateRequestInCollection } from ${JSON.stringify(join(uiDir, 'store/slices/collectionsSlice.ts'))};`,
  ].join('\n');
  const virtualEntry = {
    name: 'bench-entry',
    resolveId: (id) => (id === 'bench-entry' ? id : null),
    load: (id) => (id === 'bench-entry' ? entry : null),
  };
  const bundle = await rolldown({
    input: 'bench-entry',
    plugins: [virtualEntry],
    logLevel: 'silent',
    external: (id) => !id.startsWith('.') && !id.startsWith('/') && id !== 'bench-entry',
    transform: { define: { __APP_VERSION__: '"bench"' } },
  });
  const { output } = await bundle.generate({ format: 'esm' });
  const dir = mkdtempSync(join(uiDir, 'node_modules', '.tivoro-bench-'));
  // Lazily loaded modules come out as chunks of their own, imported by file name.
  for (const chunk of output) if (chunk.type === 'chunk') writeFileSync(join(dir, chunk.fileName), chunk.code);
  const file = join(dir, output.find((c) => c.type === 'chunk' && c.isEntry).fileName);
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const m = await loadModules();

function request(c, f, r) {
  const id = `req-${c}-${f}-${r}`;
  return {
    id,
    name: `Request ${c}.${f}.${r}`,
    method: r % 2 ? 'POST' : 'GET',
    url: `{{baseUrl}}/collections/${c}/folders/${f}/items/${r}?page=1`,
    params: [{ id: `${id}-p`, key: 'page', value: '1', enabled: true }],
    headers: [
      { id: `${id}-h1`, key: 'Accept', value: 'application/json', enabled: true },
      { id: `${id}-h2`, key: 'X-Request', value: id, enabled: true },
    ],
    body: { type: 'raw', subType: 'json', content: JSON.stringify({ id, n: r, tags: ['a', 'b', 'c'] }, null, 2) },
    auth: { type: 'inherit' },
    updatedAt: 1_700_000_000_000,
  };
}

function workspace() {
  return Array.from({ length: 10 }, (_, c) => ({
    id: `col-${c}`,
    name: `Collection ${c}`,
    workspaceId: 'ws-default',
    requests: [],
    folders: Array.from({ length: 20 }, (_, f) => ({
      id: `fold-${c}-${f}`,
      name: `Folder ${f}`,
      folders: [],
      requests: Array.from({ length: 25 }, (_, r) => request(c, f, r)),
    })),
  }));
}

async function seed(collections) {
  await m.appDb.delete({ disableAutoOpen: false });
  await m.appDb.workspaces.put({ id: 'ws-default', name: 'Default Workspace' });
  await m.appDb.settings.put({ id: 'global', theme: 'dark', lastActiveWorkspaceId: 'ws-default' });
  await m.appDb.environments.put({ id: 'env-1', name: 'Dev', variables: [] });
  if (collections.length) await m.appDb.collections.bulkPut(collections);
}

async function best(run) {
  await run();
  let least = Infinity;
  for (let i = 0; i < ROUNDS; i++) {
    const start = performance.now();
    await run();
    least = Math.min(least, performance.now() - start);
  }
  return least;
}

const report = (label, ms) => console.log(`${label.padEnd(52)} ${ms.toFixed(2).padStart(8)} ms`);

await seed([]);
const emptyLoad = await best(() => m.loadInitialState());
report('loadInitialState, empty workspace', emptyLoad);

await seed(workspace());
const bigLoad = await best(() => m.loadInitialState());
report('loadInitialState, 5,000 requests in 200 folders', bigLoad);
console.log(`  ratio to the empty workspace: ${(bigLoad / emptyLoad).toFixed(1)}x (page side only)`);

// One save after a one-field edit: the first save after start-up settles the
// slice memory; the timed save then writes the one changed collection.
const store = m.createAppStore(await m.loadInitialState());
await m.saveState(m.fullSnapshot(store.getState()));
let edit = 0;
const saveMs = await best(async () => {
  const current = store.getState().collections.collections[3].folders[7].requests[11];
  store.dispatch(m.updateRequestInCollection({ ...current, url: `${current.url}&edit=${edit++}` }));
  await m.saveState(m.fullSnapshot(store.getState()));
});
report('one save after a one-field edit', saveMs);
const unchanged = await best(() => m.saveState(m.fullSnapshot(store.getState())));
report('a save with nothing changed', unchanged);
console.log(`goal: a one-field save under 20 ms — ${saveMs < 20 ? 'met' : 'NOT met'} (${saveMs.toFixed(2)} ms)`);
process.exit(0);
