// Git sync over a large workspace beside git itself, in one run.
// Run: node bench/git_sync_bench.mjs
//
// Bundles git sync with the page's own bundler and drives it against real git
// and files (the host's commands done with node:fs and child processes, behind
// the page's real bridge), for 5,000 requests in 200 folders (10 collections of
// 20 folders of 25 requests). Beside it, on the same tree: `git checkout` of
// the committed tree into an empty work tree, and `git status --porcelain -uall`.
// Goals: an edit's export and an unchanged focus check within 2× status; the
// first export within 3× checkout.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const uiDir = fileURLToPath(new URL('../ui/', import.meta.url));
const require = createRequire(join(uiDir, 'package.json'));
const { rolldown } = await import(pathToFileURL(require.resolve('rolldown')).href);

globalThis.localStorage ??= { getItem: () => null, setItem() {}, removeItem() {} };
globalThis.window ??= globalThis;
globalThis.window.addEventListener ??= () => {};
globalThis.window.dispatchEvent ??= () => true;
globalThis.CustomEvent ??= class extends Event {
  constructor(type, init) {
    super(type);
    this.detail = init?.detail;
  }
};

const ROUNDS = Number(process.env.BENCH_ROUNDS) || 5;

async function loadModules() {
  const entry = [
    `export { scanDisk, readBaseline, readIndexStatus } from ${JSON.stringify(join(uiDir, 'git/diskState.ts'))};`,
    `export { planFiles } from ${JSON.stringify(join(uiDir, 'git/layout.ts'))};`,
    `export { GitRepoManager } from ${JSON.stringify(join(uiDir, 'git/gitRepoManager.ts'))};`,
    `export { installRealGit, gitEnv } from ${JSON.stringify(join(uiDir, 'git/testGitHost.ts'))};`,
    `export { installFakeHost } from ${JSON.stringify(join(uiDir, 'requests/testHost.ts'))};`,
    `export { rootReducer } from ${JSON.stringify(join(uiDir, 'store/rootReducer.ts'))};`,
    `export { DEFAULT_GIT_CONFIG } from ${JSON.stringify(join(uiDir, 'store/defaults.ts'))};`,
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
  for (const chunk of output) if (chunk.type === 'chunk') writeFileSync(join(dir, chunk.fileName), chunk.code);
  const file = join(dir, output.find((c) => c.type === 'chunk' && c.isEntry).fileName);
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const m = await loadModules();
const { configureStore } = await import(pathToFileURL(require.resolve('@reduxjs/toolkit')).href);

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
  };
}

const collections = Array.from({ length: 10 }, (_, c) => ({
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

const git = (cwd, ...args) => execFileSync('git', args, { cwd, env: m.gitEnv(), encoding: 'utf8', maxBuffer: 1 << 28 });
const time = async (run) => {
  const start = performance.now();
  await run();
  return performance.now() - start;
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

m.installRealGit(m.installFakeHost());

function openRepo(repo) {
  const store = configureStore({
    reducer: m.rootReducer,
    preloadedState: {
      collections: { collections: structuredClone(collections) },
      environments: { environments: [{ id: 'env-1', name: 'Dev', variables: [] }], activeEnvironmentId: null, globalVariables: [] },
      workspaces: { list: [{ id: 'ws-default', name: 'W', gitConfig: { ...m.DEFAULT_GIT_CONFIG, enabled: true, localRepoPath: repo } }], activeId: 'ws-default' },
    },
    middleware: (gdm) => gdm({ serializableCheck: false, immutableCheck: false }),
  });
  return { store, manager: new m.GitRepoManager(() => store, async () => {}) };
}

const first = [];
const checkout = [];
const edits = [];
const focus = [];
const status = [];
for (let round = 0; round < ROUNDS; round++) {
  const root = mkdtempSync(join(tmpdir(), 'git-sync-bench-'));
  const repo = join(root, 'repo');
  const { store, manager } = openRepo(repo);
  await manager.initializeFromSettings();
  first.push(await time(() => manager.exportFiles()));
  git(repo, 'add', '-A');
  git(repo, 'commit', '-qm', 'tree');

  const other = join(root, 'other');
  git(root, 'clone', '-q', '--no-checkout', repo, other);
  checkout.push(await time(() => git(other, 'checkout', '-q', 'main')));

  const current = store.getState().collections.collections[3].folders[7].requests[11];
  store.dispatch(m.updateRequestInCollection({ ...current, url: `${current.url}&edit=${round}` }));
  edits.push(await time(() => manager.exportFiles()));
  git(repo, 'add', '-A');
  git(repo, 'commit', '-qm', 'edit');
  focus.push(await time(() => manager.importFromDisk()));
  status.push(await time(() => git(repo, 'status', '--porcelain', '-uall')));
  if (process.env.PROFILE) {
    console.log('scan', (await time(() => m.scanDisk(repo))).toFixed(0), 'baseline', (await time(() => m.readBaseline(repo))).toFixed(0),
      'status', (await time(() => m.readIndexStatus(repo))).toFixed(0), 'plan', (await time(() => m.planFiles(store.getState().collections.collections, []))).toFixed(0));
  }
  rmSync(root, { recursive: true, force: true });
}

const line = (label, ms) => console.log(`${label.padEnd(46)} ${median(ms).toFixed(1).padStart(9)} ms`);
line('first export, 5,000 requests in 200 folders', first);
line('git checkout of that tree', checkout);
line('export after a one-field edit', edits);
line('focus check, nothing changed', focus);
line('git status --porcelain -uall', status);
const r1 = median(first) / median(checkout);
const r2 = median(edits) / median(status);
const r3 = median(focus) / median(status);
console.log(`first export / checkout: ${r1.toFixed(2)}x (goal ≤ 3)`);
console.log(`edit export / status:    ${r2.toFixed(2)}x (goal ≤ 2)`);
console.log(`focus check / status:    ${r3.toFixed(2)}x (goal ≤ 2)`);
process.exit(0);
