// The request editor of a tab in the real program against the loopback echo
// peer: what is typed into the URL bar, the headers table and the body editor
// is what the server receives; a binary body chosen in the file picker arrives
// byte for byte; key-value rows reorder by dragging only once the
// pointer has moved far enough.
//
// Everything is done through the page as a person would (WebDriver clicks,
// typing, keys and pointer moves); the store is read only to wait and check.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, waitFor, SHELL } from '../lib/harness.js';
import { Keys } from '../lib/webdriver.js';
import { startPeers } from '../../peers/http_peers.mjs';

let app;
let peers;
let work;
let fixture;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'tivoro-e2e-editor-'));
  peers = await startPeers(join(work, 'certs'));
  // Every byte value, then random bytes: a body that survives no text round trip.
  fixture = join(work, 'payload.bin');
  const bytes = Buffer.concat([Buffer.from(Array.from({ length: 256 }, (_, i) => i)), randomBytes(96 * 1024)]);
  writeFileSync(fixture, bytes);
  app = await launch('request-editor', {
    beforeStart: ({ dirs }) => {
      // No animations: a spinner under Xvfb holds back the page's messages.
      mkdirSync(join(dirs.config, 'gtk-3.0'), { recursive: true });
      writeFileSync(join(dirs.config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n');
    },
  });
  await app.waitForSelector(SHELL);
});

after(async () => {
  await app?.close();
  await peers?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

const echoUrl = (query = '') => `http://127.0.0.1:${peers.ports.http}/echo${query}`;
const viewOf = (tabId) => `[data-testid="tab-view"][data-tab-id="${tabId}"]`;
const tabState = (tabId) => app.execute('return window.__tivoroStore.getState().tabs.tabsById[arguments[0]];', tabId);

/** Opens a new request tab holding `fields`; answers its id once its editor shows. */
async function openTab(fields = {}) {
  const tabId = await app.execute(`const s = window.__tivoroStore;
    s.dispatch(s.actions.openTabNew({ id: crypto.randomUUID(), name: 'E2E request', method: 'GET', url: '',
      params: [], headers: [], body: { type: 'none' }, ...arguments[0] }));
    return s.getState().tabs.activeTabId;`, fields);
  await app.waitForSelector(`${viewOf(tabId)} [data-testid="request-editor"]`);
  return tabId;
}

const click = (css) => app.click(css);

async function type(css, text) {
  await app.waitForSelector(css);
  const el = await app.session.findElement(css);
  await app.session.clickElement(el);
  await app.session.typeIntoElement(el, text);
}

/**
 * Waits inside the page for a send of the tab to end with a response other
 * than the one it showed when `mark` was taken (none for a fresh tab).
 */
async function sendEnded(tabId, { timeoutMs = 12_000 } = {}) {
  const outcome = await app.executeAsync(`const [tabId, limitMs, done] = arguments;
    const before = (window.__e2eShown || {})[tabId] || null;
    const deadline = Date.now() + limitMs;
    const timer = setInterval(() => {
      const tab = window.__tivoroStore.getState().tabs.tabsById[tabId];
      const ended = tab && !tab.loading && ((tab.response && tab.response !== before) || tab.error);
      if (ended || Date.now() > deadline) {
        clearInterval(timer);
        done({ ended: !!ended, tab });
      }
    }, 50);`, tabId, timeoutMs);
  assert.ok(outcome.ended, `the send did not end within ${timeoutMs} ms: ${JSON.stringify(outcome.tab)}`);
  assert.equal(outcome.tab.error, null, outcome.tab.error);
  assert.equal(outcome.tab.response.status, 200, JSON.stringify(outcome.tab.response));
  return outcome.tab;
}

/** Notes the response the tab shows now, so that sendEnded waits for a new one. */
const mark = (tabId) =>
  app.execute(`window.__e2eShown = window.__e2eShown || {};
    window.__e2eShown[arguments[0]] = window.__tivoroStore.getState().tabs.tabsById[arguments[0]].response;`, tabId);

/** What the echo endpoint saw, with the body as bytes. */
function echoed(tab) {
  const echo = JSON.parse(tab.response.body);
  return { ...echo, body: Buffer.from(echo.body, 'base64') };
}

const headerValues = (echo, name) => echo.headers.filter(([n]) => n.toLowerCase() === name.toLowerCase()).map(([, v]) => v);

test('method, URL with query, a typed header and a JSON body with a 20-digit integer reach the server exactly, sent with Ctrl+Enter', async () => {
  const tabId = await openTab();
  const view = viewOf(tabId);

  await click(`${view} [data-testid="method-picker"]`);
  await click(`${view} [data-testid="method-option-PUT"]`);

  // A header row typed into the Headers table.
  await click(`${view} [data-testid="subtab-headers"]`);
  await click(`${view} [data-testid="kv-editor-headers"] [data-testid="kv-add"]`);
  const rowId = await waitFor(async () => (await tabState(tabId)).request.headers.at(-1)?.id, { what: 'the new header row' });
  const row = `${view} [data-testid="kv-editor-headers"] [data-row-id="${rowId}"]`;
  await type(`${row} [data-testid="kv-key"]`, 'X-Trace-Id');
  await type(`${row} [data-testid="kv-value"]`, 'trace-42 {"a":1}');

  // A raw JSON body typed into the code editor.
  await click(`${view} [data-testid="subtab-body"]`);
  await click(`${view} [data-testid="body-type-raw"]`);
  await click(`${view} [data-testid="raw-subtype-select"] button`);
  await click(`${view} [data-testid="raw-subtype-select"] [role="option"]:nth-child(2)`);
  await waitFor(async () => (await tabState(tabId)).request.body.subType === 'json', { what: 'the JSON sub-type' });
  const json = '{"id":12345678901234567890,"name":"tivoro"}';
  await type(`${view} [data-testid="body-editor"] .cm-content`, json);
  await waitFor(async () => (await tabState(tabId)).request.body.content === json, {
    what: 'the typed JSON body in the tab',
  });

  // The URL last, and Ctrl+Enter at once: the query's pending sync into the
  // parameters table must not change what is sent.
  const query = '?page=2&q=abc';
  await type(`${view} [data-testid="url-input"]`, echoUrl(query));
  await app.session.chord(Keys.CONTROL, Keys.ENTER);
  const first = echoed(await sendEnded(tabId));
  assert.equal(first.method, 'PUT');
  assert.equal(first.path, `/echo${query}`);
  assert.deepEqual(headerValues(first, 'X-Trace-Id'), ['trace-42 {"a":1}']);
  assert.ok(first.headers.some(([n]) => n === 'X-Trace-Id'), 'the header name is sent as written');
  assert.equal(first.body.toString('utf8'), json);

  const tab = await tabState(tabId);
  assert.deepEqual(tab.request.params.map((p) => [p.key, p.value]), [['page', '2'], ['q', 'abc']]);

  // Ctrl+Enter inside the code editor sends as well, and adds no line break first.
  await mark(tabId);
  await click(`${view} [data-testid="body-editor"] .cm-content`);
  await app.session.chord(Keys.CONTROL, Keys.ENTER);
  const second = echoed(await sendEnded(tabId));
  assert.equal(second.body.toString('utf8'), json);
  assert.equal((await tabState(tabId)).request.body.content, json);
});

// A session under automation answers the web view's file chooser itself (the
// host's dialogs are never asked), with the files sent to the file input.
test('a binary body chosen in the file picker arrives with the file\'s SHA-256', async () => {
  const tabId = await openTab({ method: 'POST', url: echoUrl() });
  const view = viewOf(tabId);
  await click(`${view} [data-testid="subtab-body"]`);
  await click(`${view} [data-testid="body-type-binary"]`);
  await app.waitForSelector(`${view} [data-testid="binary-select-button"]`);
  await app.session.typeIntoElement(await app.session.findElement(`${view} [data-testid="binary-file-input"]`), fixture);
  await app.waitForSelector(`${view} [data-testid="binary-file-name"]`);
  const tab = await tabState(tabId);
  assert.equal(tab.request.body.fileName, 'payload.bin');

  await click(`${view} [data-testid="send-button"][data-state="send"]`);
  const echo = echoed(await sendEnded(tabId));
  const file = readFileSync(fixture);
  assert.equal(echo.method, 'POST');
  assert.equal(echo.body.length, file.length);
  assert.equal(createHash('sha256').update(echo.body).digest('hex'), createHash('sha256').update(file).digest('hex'));
});

test('a key-value row dragged by its handle starts moving after 5 px, not after 3 px, and then reorders', async () => {
  const params = ['a', 'b', 'c'].map((key, i) => ({ id: `p-${key}`, key, value: String(i + 1), enabled: true }));
  const tabId = await openTab({ url: 'http://127.0.0.1:9/list?a=1&b=2&c=3', params });
  const table = `${viewOf(tabId)} [data-testid="kv-editor-params"]`;
  await app.waitForSelector(`${table} [data-row-id="p-c"]`);

  // The page notes how far the pointer had moved from where it was pressed
  // when a row first took its dragging look.
  await app.execute(`const table = document.querySelector(arguments[0]);
    const seen = (window.__e2eDrag = { startY: null, lastY: null, activatedAt: null });
    window.addEventListener('pointerdown', (e) => { seen.startY = e.clientY; seen.activatedAt = null; }, true);
    window.addEventListener('pointermove', (e) => { seen.lastY = e.clientY; }, true);
    new MutationObserver(() => {
      if (seen.activatedAt === null && table.querySelector('.tv-kv-row-dragging')) seen.activatedAt = seen.lastY - seen.startY;
    }).observe(table, { subtree: true, attributes: true, attributeFilter: ['class'] });`, table);

  const centre = (css) =>
    app.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, css);
  const order = async () => (await tabState(tabId)).request.params.map((p) => p.key);

  // Press on the handle, move straight down one pixel at a time up to `steps`,
  // with a pause after each move so the page settles, then optionally go on to `to`.
  const drag = async (steps, to) => {
    const from = await centre(`${table} [data-row-id="p-a"] [data-testid="kv-drag-handle"]`);
    const actions = [{ type: 'pointerMove', x: from.x, y: from.y, duration: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pause', duration: 60 }];
    for (let dy = 1; dy <= steps; dy++) actions.push({ type: 'pointerMove', x: from.x, y: from.y + dy, duration: 0 }, { type: 'pause', duration: 60 });
    if (to) {
      for (const f of [0.5, 1]) actions.push({ type: 'pointerMove', x: from.x, y: Math.round(from.y + steps + (to.y - from.y - steps) * f), duration: 0 }, { type: 'pause', duration: 100 });
    }
    actions.push({ type: 'pointerUp', button: 0 });
    await app.session.performActions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }]);
    await app.session.releaseActions();
    return app.execute('return window.__e2eDrag;');
  };

  const short = await drag(3);
  assert.equal(short.activatedAt, null, `a 3 px move started a drag: ${JSON.stringify(short)}`);
  assert.deepEqual(await order(), ['a', 'b', 'c']);

  const target = await centre(`${table} [data-row-id="p-c"]`);
  const long = await drag(5, target);
  assert.equal(long.activatedAt, 5, `the drag started at ${long.activatedAt} px: ${JSON.stringify(long)}`);
  await waitFor(async () => (await order()).join() === 'b,c,a', { what: 'the reordered rows' });
  // The query of the URL follows the parameters' new order.
  assert.equal((await tabState(tabId)).request.url, 'http://127.0.0.1:9/list?b=2&c=3&a=1');
});
