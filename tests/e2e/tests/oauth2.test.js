// OAuth 2.0 in the real program against a strict provider (tests/peers/oauth2_provider.py):
// tokens got from the editor for every grant, through the sign-in window or the
// token endpoint, used on requests, refreshed at send time, and kept out of clear.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { alive, launch, SHELL, waitFor } from '../lib/harness.js';
import { viewOf } from '../lib/tabs.js';
import { filesUnder, findInFiles } from '../lib/files.js';

const PROVIDER = fileURLToPath(new URL('../../peers/oauth2_provider.py', import.meta.url));
const word = (prefix) => `${prefix}-${randomBytes(12).toString('hex')}`;
const SECRETS = { web: word('web-secret'), short: word('short-secret'), port: word('port-secret'), password: word('pw') };
// A port the web view refuses to load: the sign-in window must still catch the redirect to it.
const REFUSED_PORT_REDIRECT = 'http://127.0.0.1:6000/callback';
const CLIENTS = {
  web: { secret: SECRETS.web, grants: ['authorization_code', 'refresh_token', 'client_credentials', 'password'], response_types: ['code'] },
  spa: { secret: null, grants: ['authorization_code', 'refresh_token'], response_types: ['code'], pkce: true },
  browser: { secret: null, grants: [], response_types: ['token'] },
  short: { secret: SECRETS.short, grants: ['password', 'refresh_token'], response_types: [], expires_in: 31 },
  'port-302': { secret: SECRETS.port, grants: ['authorization_code'], response_types: ['code'], redirect_uri: REFUSED_PORT_REDIRECT },
  'port-script': {
    secret: SECRETS.port, grants: ['authorization_code'], response_types: ['code'], redirect_uri: REFUSED_PORT_REDIRECT, answer_by: 'script',
  },
};

let app;
let provider;
let base;
let elsewhere;
let queue;
let work;

function startProvider() {
  const child = spawn('/usr/bin/python3', [PROVIDER], { stdio: ['pipe', 'pipe', 'inherit'] });
  child.stdin.end(JSON.stringify({ clients: CLIENTS, users: { ada: SECRETS.password } }) + '\n');
  return new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`the provider ended (${code})`)));
    createInterface({ input: child.stdout }).once('line', (line) => resolve({ child, ...JSON.parse(line) }));
  });
}
const providerGet = async (path) => (await fetch(`${base}${path}`)).json();

const config = (grantType, fields) => ({
  grantType, clientId: 'web', clientSecret: SECRETS.web, authorizationUrl: `${base}/authorize`, tokenUrl: `${base}/token`,
  redirectUri: '', scope: 'read', clientAuthentication: 'basic_auth_header', ...fields,
});
const request = (id, auth) => ({
  id, name: id, method: 'GET', url: `${base}/resource`, params: [], headers: [], body: { type: 'none' }, auth,
});
const oauth2 = (grantType, fields) => ({ type: 'oauth2', oauth2Config: config(grantType, fields) });

const grants = () => [
  ['code', oauth2('authorization_code')],
  // A public client names itself in the body: it has no secret for a Basic header.
  ['pkce-s256', oauth2('authorization_code_pkce', { clientId: 'spa', clientSecret: '', codeChallengeMethod: 'S256', clientAuthentication: 'credentials_in_body' })],
  ['pkce-plain', oauth2('authorization_code_pkce', { clientId: 'spa', clientSecret: '', codeChallengeMethod: 'plain', clientAuthentication: 'credentials_in_body' })],
  ['client-credentials-in-body', oauth2('client_credentials', { clientAuthentication: 'credentials_in_body' })],
  ['password', oauth2('password', { username: 'ada', password: SECRETS.password })],
  ['implicit', oauth2('implicit', { clientId: 'browser', clientSecret: '' })],
  // The provider's 302 to the refused port, and its page's script setting location there.
  ['refused-port-302', oauth2('authorization_code', { clientId: 'port-302', clientSecret: SECRETS.port, redirectUri: REFUSED_PORT_REDIRECT })],
  ['refused-port-script', oauth2('authorization_code', { clientId: 'port-script', clientSecret: SECRETS.port, redirectUri: REFUSED_PORT_REDIRECT })],
];
const failures = () => [
  ['tampered-state', oauth2('authorization_code', { authorizationUrl: `${base}/authorize?tamper=state` }),
    'Authorization failed: state parameter mismatch. The request may have been tampered with.'],
  ['wrong-secret', oauth2('client_credentials', { clientSecret: 'not-the-secret' }), /^invalid_client: /],
  ['redirected-off-origin', oauth2('client_credentials', { tokenUrl: `${base}/token-307` }), 'http_307: Token request failed with status 307'],
];

const dispatch = (type, payload) =>
  app.execute('window.__tivoroStore.dispatch({ type: arguments[0], payload: arguments[1] });', type, payload);
const clickText = (css, text) =>
  app.execute('[...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]).click();', css, text);
const activeTab = () => app.execute('return window.__tivoroStore.getState().tabs.activeTabId;');

before(async () => {
  provider = await startProvider();
  ({ url: base, elsewhere } = provider);
  app = await launch('oauth2', {
    beforeStart: (a) => {
      queue = join(a.root, 'dialog-queue.json');
      work = join(a.root, 'work');
      mkdirSync(work);
      writeFileSync(queue, '[]');
      a.env.TIVORO_SCRIPTED_DIALOGS = queue;
      a.env.TIVORO_SCRIPTED_DIALOGS_LOG = join(a.root, 'dialog-log.jsonl');
    },
  });
  await app.waitForSelector(SHELL);
  await waitFor(() => app.execute('return !!window.__tivoroStore;'), { what: 'store' });
});
after(async () => {
  await app?.close();
  provider?.child.kill();
});

const COLLECTION_ROW = '[data-testid="tree-collection"][data-id="oauth-e2e"]';

async function openCollectionPage() {
  await app.waitForSelector(COLLECTION_ROW);
  await app.execute('document.querySelector(arguments[0]).querySelector(".tv-tree-name").click();', COLLECTION_ROW);
  await app.waitForSelector('[data-testid="collection-page"]');
}

/** Opens a stored request from the tree on its Auth section; answers its tab id. */
async function openRequest(id) {
  const row = `[data-testid="tree-request"][data-id="${id}"]`;
  await app.waitForSelector(COLLECTION_ROW);
  await app.execute(`const row = document.querySelector(arguments[0]);
    if (row.getAttribute('aria-expanded') !== 'true') row.querySelector('.tv-tree-chevron').click();`, COLLECTION_ROW);
  await app.waitForSelector(row);
  await app.execute('document.querySelector(arguments[0]).click();', row);
  const tabId = await waitFor(async () => {
    const seen = await app.execute(`const t = window.__tivoroStore.getState().tabs;
      const tab = t.tabsById[t.activeTabId]; return tab && tab.request && tab.request.id === arguments[0] ? t.activeTabId : null;`, id);
    return seen;
  }, { what: `the tab of ${id}` });
  await app.waitForSelector(`${viewOf(tabId)} [data-testid="subtab-auth"]`);
  await app.execute('document.querySelector(arguments[0]).click();', `${viewOf(tabId)} [data-testid="subtab-auth"]`);
  return tabId;
}

/** Presses Get New Access Token in `scope` and answers the badge text or the error text. */
async function getToken(scope) {
  await app.waitForSelector(`${scope} [data-testid="oauth2-editor"]`);
  await clickText(`${scope} [data-testid="oauth2-editor"] button`, 'Get New Access Token');
  return waitFor(() => app.execute(`const scope = document.querySelector(arguments[0]);
    const error = scope.querySelector('[data-testid="oauth2-error"]');
    if (error) return { error: error.textContent };
    const badge = scope.querySelector('[data-testid="oauth2-current-token"] .tv-badge');
    const busy = [...scope.querySelectorAll('button')].some((b) => b.textContent === 'Requesting Token...');
    return badge && !busy ? { badge: badge.textContent } : null;`, scope), { what: 'the token or its error', timeoutMs: 60_000 });
}

/** Presses Send in each tab in one go and answers each status once all have ended. */
async function sendAll(tabIds, timeoutMs = 60_000) {
  // Each tab is brought to the front and sent as soon as its button shows, without waiting for the sends before.
  await app.executeAsync(`const [ids, done] = arguments;
    const s = window.__tivoroStore;
    const next = (i) => {
      if (i === ids.length) return done();
      s.dispatch({ type: 'tabs/setActiveTab', payload: ids[i] });
      const press = () => {
        const button = document.querySelector('[data-testid="tab-view"][data-tab-id="' + ids[i] + '"] [data-testid="send-button"][data-state="send"]');
        if (!button) return requestAnimationFrame(press);
        button.click();
        next(i + 1);
      };
      press();
    };
    next(0);`, tabIds);
  return waitFor(() => app.execute(`const t = window.__tivoroStore.getState().tabs;
    const tabs = arguments[0].map((id) => t.tabsById[id]);
    return tabs.every((tab) => !tab.loading && (tab.response || tab.error)) ? tabs.map((tab) => tab.response ? tab.response.status : tab.error) : null;`,
  tabIds), { what: 'the sends to end', timeoutMs });
}

const storedAuth = (id) => app.execute(`const c = window.__tivoroStore.getState().collections.collections.find((c) => c.id === 'oauth-e2e');
  return arguments[0] ? c.requests.find((r) => r.id === arguments[0]).auth : c.auth;`, id ?? null);

test('every grant gets a token from the editor and the provider accepts it on a request', async () => {
  await dispatch('settings/setUseKeychainStore', true);
  await dispatch('settings/setEnableTraceLogging', true);
  await dispatch('settings/setRequestTimeout', 30_000);
  const inherit = { type: 'inherit' };
  await dispatch('collections/importCollection', {
    id: 'oauth-e2e', name: 'OAuth E2E', workspaceId: await app.execute('return window.__tivoroStore.getState().workspaces.activeId;'),
    auth: oauth2('password', { clientId: 'short', clientSecret: SECRETS.short, username: 'ada', password: SECRETS.password }),
    requests: [
      ...grants().map(([id, auth]) => request(id, auth)),
      ...failures().map(([id, auth]) => request(id, auth)),
      request('inherits-a', inherit),
      request('inherits-b', inherit),
      request('silent-refresh', oauth2('password', {
        tokenUrl: `${base}/silent`, accessToken: 'stale-access', refreshToken: 'stale-refresh', expiresIn: 60, expiresAt: Date.now() - 60_000,
      })),
    ],
    folders: [],
  });
  for (const [id] of grants()) {
    const tabId = await openRequest(id);
    assert.deepEqual(await getToken(viewOf(tabId)), { badge: 'Active' }, id);
    assert.deepEqual(await sendAll([tabId]), [200], id);
  }
  await app.saveScreenshot('oauth2-active-token');
  const calls = (await providerGet('/stats')).token_calls;
  assert.deepEqual(calls, { authorization_code: 5, client_credentials: 1, password: 1 });
});

test('failures show their texts and nothing reaches another origin', async () => {
  for (const [id, , expected] of failures()) {
    const tabId = await openRequest(id);
    const { error } = await getToken(viewOf(tabId));
    if (expected instanceof RegExp) assert.match(error, expected, id);
    else assert.equal(error, expected, id);
  }
  assert.equal((await providerGet('/stats')).elsewhere, 0);
});

test('two inheriting sends of an expired token refresh once; after a restart the rotated token still refreshes', async () => {
  await openCollectionPage();
  await clickText('[data-testid="collection-page"] [role="tab"]', 'Authorization');
  assert.deepEqual(await getToken('[data-testid="collection-page"]'), { badge: 'Active' });
  const first = await storedAuth();
  // 31 s of life less the 30 s margin: expired a second after it came.
  await waitFor(() => Date.now() > first.oauth2Config.expiresAt - 29_000, { what: 'the token to count as expired' });
  const a = await openRequest('inherits-a');
  const b = await openRequest('inherits-b');
  assert.deepEqual(await sendAll([a, b]), [200, 200]);
  const after = await providerGet('/stats');
  assert.equal(after.token_calls.refresh_token, 1);
  assert.equal(after.reuse_detected, 0);
  const refreshed = await storedAuth();
  assert.notEqual(refreshed.oauth2Config.refreshToken, first.oauth2Config.refreshToken);
  assert.deepEqual([(await storedAuth('inherits-a')).type, (await storedAuth('inherits-b')).type], ['inherit', 'inherit']);

  const pid = app.pid;
  await app.execute(`document.querySelector('.tv-window-close').click();`);
  await waitFor(() => !alive(pid), { what: 'the program to end', timeoutMs: 20_000 });
  await app.restart();
  await app.waitForSelector(SHELL);
  await waitFor(async () => (await app.execute('return !!window.__tivoroStore;')) && (await storedAuth())?.oauth2Config?.refreshToken,
    { what: 'the collection after the restart' });
  await waitFor(() => Date.now() > refreshed.oauth2Config.expiresAt - 29_000, { what: 'the rotated token to count as expired' });
  const again = await openRequest('inherits-a');
  assert.deepEqual(await sendAll([again]), [200]);
  const last = await providerGet('/stats');
  assert.equal(last.token_calls.refresh_token, 2);
  assert.equal(last.reuse_detected, 0);
});

test('a token URL that never answers still lets the send go with the old token', async () => {
  await dispatch('settings/setRequestTimeout', 4_000);
  const tabId = await openRequest('silent-refresh');
  // The stale token is the provider's to refuse: the send ended rather than waiting on the refresh.
  assert.deepEqual(await sendAll([tabId], 90_000), [401]);
  assert.equal((await providerGet('/stats')).silent, 1);
  await dispatch('settings/setRequestTimeout', 30_000);
});

test('the saved console log and the app data hold no secret, password, code, verifier or token', async () => {
  const log = join(work, 'console.log');
  writeFileSync(queue, JSON.stringify([{ expect: 'save', path: log }]));
  await clickText('button', 'Console');
  await app.waitForSelector('[data-testid="console-entry"]');
  await app.execute('document.querySelector(\'[title="Download console logs"]\').click();');
  await waitFor(() => existsSync(log) && readFileSync(log, 'utf8').includes('POST'), { what: 'the saved console log' });

  const pid = app.pid;
  await app.execute(`document.querySelector('.tv-window-close').click();`);
  await waitFor(() => !alive(pid), { what: 'the program to end', timeoutMs: 20_000 });

  const issued = await providerGet('/issued');
  // Codes, verifiers, access and refresh tokens of every grant above.
  assert.ok(issued.length >= 15, `the provider handed out codes and tokens: ${issued.length}`);
  const values = [...Object.values(SECRETS), `web:${SECRETS.web}`, `short:${SECRETS.short}`, `port-302:${SECRETS.port}`,
    `port-script:${SECRETS.port}`, ...issued];
  const places = [log, ...['home', 'config', 'data', 'cache', 'state'].flatMap((d) => [...filesUnder(app.dirs[d], new Set(['keyrings']))])];
  assert.ok(places.some((p) => /indexeddb|databases/i.test(p)), 'the page database was searched');
  const hits = findInFiles(places, values.map((value) => [`${value.slice(0, 6)}…`, value]));
  assert.deepEqual(hits, []);
});
