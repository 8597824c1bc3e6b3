// A one-field save with the credential store on, beside the same save with it
// off, in the real program (the harness's own gnome-keyring), in one launch.
// One collection of 200 requests, each with its own bearer token: 200 secrets.
// With the store on every save turns them into references; the values met
// before are answered from the page's cache, not asked of the keychain again.
// Printed: each save's time from its debounce firing to the committed write,
// and the ratio of the medians (goal: at most 2x).
// Run: TIVORO_BIN=build/tivoro node bench/keychain_save_bench.mjs [rounds, default 9]
import { randomBytes } from 'node:crypto';
import { launch, SHELL, waitFor } from '../tests/e2e/lib/harness.js';
import { median, oneFieldSaves, report } from './program_saves.mjs';

const ROUNDS = Number(process.argv[2] ?? 9);
const SECRETS = 200;
const ID = 'bench-keys';
const LOCATE = `(cs) => cs.find((c) => c.id === '${ID}').requests[${SECRETS / 2}]`;

const collection = {
  id: ID,
  name: 'Keychain bench',
  workspaceId: 'ws-default',
  folders: [],
  variables: [],
  requests: Array.from({ length: SECRETS }, (_, i) => ({
    id: `${ID}-r${i}`,
    name: `Request ${i}`,
    method: 'GET',
    url: `https://api.example.test/items/${i}?page=1`,
    params: [{ id: 'p', key: 'page', value: '1', enabled: true }],
    headers: [{ id: 'h', key: 'Accept', value: 'application/json', enabled: true }],
    body: { type: 'none' },
    auth: { type: 'bearer', bearer: { token: `tok-${i}-${randomBytes(12).toString('hex')}` } },
  })),
};

// The stored row's tokens: how many are references, how many still in clear.
const STORED_TOKENS = `const [id, done] = arguments;
  const open = indexedDB.open('Velkan_DB');
  open.onerror = () => done({ error: String(open.error) });
  open.onsuccess = () => {
    const db = open.result;
    const get = db.transaction(['collections']).objectStore('collections').get(id);
    get.onsuccess = () => {
      db.close();
      const tokens = (get.result ? get.result.requests : []).map((r) => r.auth.bearer.token);
      done({ refs: tokens.filter((t) => t.startsWith('{{keychain:')).length, clear: tokens.filter((t) => t.startsWith('tok-')).length });
    };
    get.onerror = () => done({ error: String(get.error) });
  };`;

const setStore = (app, on) =>
  app.execute(`window.__tivoroStore.dispatch({ type: 'settings/setUseKeychainStore', payload: arguments[0] });`, on);
const storedTokens = (app) => app.executeAsync(STORED_TOKENS, ID);

const app = await launch('keychain-save-bench');
try {
  await app.waitForSelector(SHELL);
  await setStore(app, false);
  await app.execute(`window.__tivoroStore.dispatch({ type: 'collections/importCollection', payload: arguments[0] });`, collection);
  await waitFor(async () => (await storedTokens(app)).clear === SECRETS, { what: 'the collection stored', timeoutMs: 30_000 });
  const off = await oneFieldSaves(app, LOCATE, ROUNDS);

  await setStore(app, true);
  const on = await oneFieldSaves(app, LOCATE, ROUNDS);
  const stored = await storedTokens(app);

  report(`one-field save, credential store off (${SECRETS} secrets in clear)`, off.map((s) => s.total));
  report('  page work before the first put', off.map((s) => s.before));
  report(`one-field save, credential store on (${SECRETS} references)`, on.map((s) => s.total));
  report('  page work before the first put', on.map((s) => s.before));
  console.log(`  stored row with the store on: ${stored.refs} references, ${stored.clear} tokens in clear`);
  if (stored.refs !== SECRETS) console.log('  the credential store did not take every secret: the two figures are not comparable');
  const ratio = median(on.map((s) => s.total)) / median(off.map((s) => s.total));
  console.log(`ratio (on / off, medians): ${ratio.toFixed(2)}x (goal: at most 2x — ${ratio <= 2 ? 'met' : 'NOT met'})`);
} finally {
  await app.close();
}
process.exit(0);
