// The vault in the real program: set-up against the run's own gnome-keyring,
// secrets sent only to the hosts they allow (libcurl resolves *.localhost to
// loopback itself), reopening after a restart, reset, and a search of every
// folder and log the program writes for the values it was given.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:http';
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, waitFor, alive, SHELL } from '../lib/harness.js';
import { openRequestTab, viewOf } from '../lib/tabs.js';
import { filesUnder, findInFiles } from '../lib/files.js';

let app;
let peer;
let port;
/** What the peer received, newest last: the secret is checked where it lands, not in the page. */
const received = [];
const startedAt = Date.now();
const rand = () => randomBytes(6).toString('hex');
const VALUES = {
  api: `vA-${rand()}`,
  pathv: `vP-${rand()}`,
  q: `vQ+${rand()}/`,
  b: `vB ü${rand()}`,
};
const TYPED = { password: `tP-${rand()}`, token: `tT-${rand()}` };

before(async () => {
  peer = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const url = new URL(req.url, `http://${req.headers.host}`);
      received.push({ host: url.hostname, path: url.pathname, query: url.searchParams, headers: req.headers, body: Buffer.concat(chunks).toString('utf8') });
      if (url.pathname === '/redirect') {
        res.writeHead(307, { location: url.searchParams.get('to') });
        return res.end();
      }
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end('ok');
    });
  });
  await new Promise((resolve) => peer.listen(0, '127.0.0.1', resolve));
  port = peer.address().port;
  app = await launch('vault', {
    beforeStart: (a) => {
      a.env.TIVORO_SCRIPTED_DIALOGS = join(a.root, 'dialog-queue.json');
      a.env.TIVORO_SCRIPTED_DIALOGS_LOG = join(a.root, 'dialog-log.jsonl');
      writeFileSync(a.env.TIVORO_SCRIPTED_DIALOGS, '[]');
    },
  });
  await app.waitForSelector(SHELL);
});
after(async () => {
  await app?.close();
  await new Promise((resolve) => (peer ? peer.close(resolve) : resolve()));
});

const dispatch = (type, payload) =>
  app.execute('window.__tivoroStore.dispatch({ type: arguments[0], payload: arguments[1] });', type, payload);
const vaultState = () => app.execute('return window.__tivoroStore.getState().vault;');

async function secretTool(...args) {
  try {
    return await app.x('secret-tool', ...args);
  } catch {
    return null;
  }
}

async function openVault() {
  await app.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Vault').click();`);
  await app.waitForSelector('[data-testid="vault-page"]');
}

async function typeInto(css, text) {
  const field = await app.session.findElement(css);
  await app.session.clearElement(field);
  await app.session.typeIntoElement(field, text);
}

async function addSecret(key, value, allowed = '') {
  await app.execute(`[...document.querySelectorAll('[data-testid="vault-unlocked"] button')].find((b) => b.textContent === 'Add Secret').click();`);
  const form = '[data-testid="vault-add-form"]';
  await app.waitForSelector(form);
  await typeInto(`${form} input[aria-label="Key"]`, key);
  await typeInto(`${form} input[aria-label="Value"]`, value);
  if (allowed) await typeInto(`${form} input[aria-label="Allowed Domains"]`, allowed);
  await app.execute(`[...document.querySelectorAll('[data-testid="vault-add-form"] button')].find((b) => b.textContent === 'Add Secret').click();`);
  await waitFor(async () => (await vaultState()).secrets.some((s) => s.key === key), { what: `the secret ${key}` });
}

/** Sets the tab's request, presses Send and answers the tab once the send ended. */
async function send(tabId, changes) {
  await dispatch('tabs/setActiveTab', tabId);
  await dispatch('tabs/updateRequestInTab', { tabId, changes });
  await app.waitForSelector(`${viewOf(tabId)} [data-testid="send-button"][data-state="send"]`);
  await app.execute(`document.querySelector(arguments[0]).click();`, `${viewOf(tabId)} [data-testid="send-button"][data-state="send"]`);
  const tab = await app.executeAsync(`const [tabId, done] = arguments;
    const start = Date.now();
    const timer = setInterval(() => {
      const tab = window.__tivoroStore.getState().tabs.tabsById[tabId];
      if ((tab && !tab.loading && (tab.response || tab.error)) || Date.now() - start > 12000) {
        clearInterval(timer);
        done(tab);
      }
    }, 50);`, tabId);
  assert.ok(tab.response, JSON.stringify(tab.error));
  return tab;
}

/** Sends and answers what reached the peer last, with the tab. */
async function sendAndReceive(tabId, changes) {
  const before = received.length;
  const tab = await send(tabId, changes);
  assert.ok(received.length > before, `nothing reached the peer: ${JSON.stringify(tab.response).slice(0, 300)}`);
  return { tab, got: received.at(-1), hops: received.slice(before) };
}

const script = (...entries) => writeFileSync(app.env.TIVORO_SCRIPTED_DIALOGS, JSON.stringify(entries));
let backupPath;

const row = (key, value) => ({ id: `row-${rand()}`, key, value, enabled: true });
let tabId;
let vaultKey;

test('set-up keeps the shown key in the keychain; a secret reaches only the hosts it allows', async () => {
  await openVault();
  await app.waitForSelector('[data-testid="vault-setup"]');
  vaultKey = await app.execute(`return document.querySelector('[data-testid="vault-setup-key"]').value;`);
  assert.match(vaultKey, /^[0-9a-f]{64}$/);
  await app.execute(`[...document.querySelectorAll('[data-testid="vault-setup"] button')].find((b) => b.textContent === 'Open Vault').click();`);
  await app.waitForSelector('[data-testid="vault-unlocked"]');
  assert.equal((await secretTool('lookup', 'service', 'tivoro', 'account', 'tivoro-vault-key'))?.trim(), vaultKey);
  await addSecret('api', VALUES.api, '*.good.localhost');
  assert.equal((await secretTool('lookup', 'service', 'tivoro', 'account', 'tivoro-vault-secret:api'))?.trim(), VALUES.api);
  assert.ok(!JSON.stringify(await vaultState()).includes(VALUES.api));
  await app.saveScreenshot('vault-unlocked');

  tabId = await openRequestTab(app);
  const headers = [row('X-Api-Key', '{{vault:api}}')];
  const good = await sendAndReceive(tabId, { url: `http://good.localhost:${port}/echo`, headers });
  assert.equal(good.got.host, 'good.localhost');
  assert.equal(good.got.headers['x-api-key'], VALUES.api);

  const evil = await sendAndReceive(tabId, { url: `http://evil.localhost:${port}/echo`, headers });
  assert.equal(evil.got.host, 'evil.localhost');
  assert.equal(evil.got.headers['x-api-key'], '{{vault:api}}');

  // A variable that moves the host out of the allowed domain.
  await dispatch('environments/addEnvironment', {
    id: 'env-e2e',
    name: 'E2E',
    variables: [{ id: 'v1', key: 'sub', value: `evil.localhost:${port}/echo?`, enabled: true }],
  });
  await dispatch('environments/setActiveEnvironment', 'env-e2e');
  const moved = await sendAndReceive(tabId, { url: `http://{{sub}}.good.localhost:${port}/echo`, headers });
  assert.equal(moved.got.host, 'evil.localhost');
  assert.equal(moved.got.headers['x-api-key'], '{{vault:api}}');
  await dispatch('environments/setActiveEnvironment', null);

  // A 307 to another host is answered, not followed: the header and body stay at home.
  const redirect = await sendAndReceive(tabId, {
    url: `http://good.localhost:${port}/redirect`,
    params: [row('to', `http://evil.localhost:${port}/echo`)],
    headers,
  });
  assert.equal(redirect.tab.response.status, 307);
  assert.deepEqual(redirect.hops.map((r) => r.host), ['good.localhost']);
  const warnings = await app.execute(`return window.__tivoroStore.getState().console.logs.filter((l) => l.level === 'WARN').map((l) => l.message);`);
  assert.ok(warnings.includes('Vault reference not resolved: api (not allowed for evil.localhost)'), JSON.stringify(warnings));
});

test('a restart reopens the vault with the stored key on first view', async () => {
  // Quit as a user does: ending the session kills the program, and the set-up's save may still be pending.
  await app.quitAndRestart();
  await app.waitForSelector(SHELL);
  assert.equal((await vaultState()).isUnlocked, false);
  await openVault();
  await app.waitForSelector('[data-testid="vault-unlocked"]');
  assert.deepEqual((await vaultState()).secrets.map((s) => s.key), ['api']);
});

test('secrets run: no value the program was given is on disk or in its output in clear', async () => {
  await dispatch('settings/setUseKeychainStore', true);
  await dispatch('settings/setEnableTraceLogging', true);
  await openVault();
  await app.waitForSelector('[data-testid="vault-unlocked"]');
  for (const key of ['pathv', 'q', 'b']) await addSecret(key, VALUES[key]);

  tabId = await openRequestTab(app, 'Secrets run');
  const request = {
    method: 'POST',
    url: `http://good.localhost:${port}/echo`,
    headers: [row('X-Api-Key', '{{vault:api}}'), row('Content-Type', 'application/json')],
    params: [row('q', '{{vault:q}}')],
    auth: { type: 'basic', basic: { username: 'user', password: TYPED.password } },
    body: { type: 'raw', subType: 'json', content: '{"b":"{{vault:b}}"}' },
  };
  const checkReceived = ({ got }) => {
    assert.equal(got.headers['x-api-key'], VALUES.api);
    assert.equal(got.query.get('q'), VALUES.q);
    assert.deepEqual(JSON.parse(got.body), { b: VALUES.b });
    assert.equal(got.headers.authorization, `Basic ${Buffer.from(`user:${TYPED.password}`).toString('base64')}`);
  };
  checkReceived(await sendAndReceive(tabId, request));
  const bearerTab = await openRequestTab(app, 'Bearer');
  const bearer = await sendAndReceive(bearerTab, {
    url: `http://good.localhost:${port}/items/{{vault:pathv}}`,
    auth: { type: 'bearer', bearer: { token: TYPED.token } },
  });
  assert.equal(bearer.got.headers.authorization, `Bearer ${TYPED.token}`);
  assert.equal(decodeURIComponent(bearer.got.path), `/items/${VALUES.pathv}`);

  // An encrypted backup, kept in HOME so the search below reads it too.
  backupPath = join(app.dirs.home, 'vault-backup.json');
  script({ expect: 'save', path: backupPath });
  // Sending from the tabs brought them to the front; the vault page is opened again.
  await openVault();
  await app.execute(`document.querySelector('[title="Export encrypted vault backup"]').click();`);
  await waitFor(() => existsSync(backupPath) && readFileSync(backupPath, 'utf8').includes('ciphertext'), { what: 'the vault backup' });

  // Quit through the window's Close button, which flushes the pending save.
  const pid = app.pid;
  await app.execute(`document.querySelector('.tv-window-close').click();`);
  await waitFor(() => !alive(pid), { what: 'the program to end', timeoutMs: 10_000 });

  const places = [
    ...['home', 'config', 'data', 'cache', 'state'].flatMap((d) => [...filesUnder(app.dirs[d], new Set(['keyrings']))]),
    ...[...filesUnder(app.logDir)],
    ...readdirSync(tmpdir())
      .map((name) => join(tmpdir(), name))
      .filter((path) => {
        try {
          const info = statSync(path);
          return info.isFile() && info.mtimeMs >= startedAt && info.size < 64 * 1024 * 1024;
        } catch {
          return false;
        }
      }),
  ];
  assert.ok(places.some((p) => p.includes('IndexedDB') || p.includes('indexeddb') || p.includes('databases')), 'the page database was searched');
  const hits = findInFiles(places, Object.entries({ ...VALUES, ...TYPED }));
  assert.deepEqual(hits, []);

  await app.restart();
  await app.waitForSelector(SHELL);
  await openVault();
  await app.waitForSelector('[data-testid="vault-unlocked"]');
  const restored = await app.execute(
    'const t = window.__tivoroStore.getState().tabs; return t.tabOrder.find((id) => t.tabsById[id].name === "Secrets run");',
  );
  assert.ok(restored, 'the tab is back');
  checkReceived(await sendAndReceive(restored, {}));
  const restoredBearer = await app.execute(
    'const t = window.__tivoroStore.getState().tabs; return t.tabOrder.find((id) => t.tabsById[id].name === "Bearer");',
  );
  assert.equal((await sendAndReceive(restoredBearer, {})).got.headers.authorization, `Bearer ${TYPED.token}`);
});

test('reset deletes the vault entries from the keychain; a restart lists no secrets', async () => {
  await openVault();
  await app.waitForSelector('[data-testid="vault-unlocked"]');
  await app.execute(`[...document.querySelectorAll('[data-testid="vault-unlocked"] button')].find((b) => b.textContent === 'Reset vault').click();`);
  await app.execute(`[...document.querySelectorAll('[data-testid="vault-unlocked"] button')].find((b) => b.textContent === 'Reset').click();`);
  await app.waitForSelector('[data-testid="vault-setup"]');
  const found = (await secretTool('search', '--all', 'service', 'tivoro')) ?? '';
  const items = await app.x('sh', '-c', 'secret-tool search --all service tivoro 2>&1 || true');
  assert.ok(!/tivoro-vault/.test(found + items), items);
  // Closed by its own button, so the reset's pending save is written first.
  const pid = app.pid;
  await app.execute(`document.querySelector('.tv-window-close').click();`);
  await waitFor(() => !alive(pid), { what: 'the program to end', timeoutMs: 10_000 });
  await app.restart();
  await app.waitForSelector(SHELL);
  assert.deepEqual((await vaultState()).secrets, []);
  assert.equal((await vaultState()).hasVault, false);
});

test('a backup imports into a new vault with the key it was made with', async () => {
  await openVault();
  await app.execute(`[...document.querySelectorAll('[data-testid="vault-setup"] button')].find((b) => b.textContent === 'Open Vault').click();`);
  await app.waitForSelector('[data-testid="vault-unlocked"]');
  await app.execute(`document.querySelector('[title="Import vault backup"]').click();`);
  await app.waitForSelector('[data-testid="vault-import"]');
  // The driver hands the file to the chooser's input, as a user's pick would.
  await app.session.typeIntoElement(await app.session.findElement('[data-testid="vault-import-file"]'), backupPath);
  await waitFor(() => app.execute(`return document.querySelector('[data-testid="vault-import"]').textContent.includes('vault-backup.json');`), {
    what: 'the chosen backup',
  });
  const key = await app.session.findElement('[data-testid="vault-import-key"]');
  await app.session.typeIntoElement(key, vaultKey);
  await app.execute(`[...document.querySelectorAll('[data-testid="vault-import"] button')].find((b) => b.textContent === 'Import').click();`);
  await waitFor(async () => (await vaultState()).secrets.length === 4, { what: 'the imported secrets' });
  for (const [name, value] of Object.entries(VALUES)) {
    assert.equal((await secretTool('lookup', 'service', 'tivoro', 'account', `tivoro-vault-secret:${name}`))?.trim(), value);
  }
});
