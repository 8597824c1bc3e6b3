// Scripts in the real program: a tab's test script and a collection run's
// pre-request script reach nothing outside their worker (a canary server
// counts every attempt), an endless test script ends at the time limit while
// the page stays responsive, and the runner engine resolves what a
// pre-request script set and retries a failing request.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, waitFor, SHELL } from '../lib/harness.js';
import { openRequestTab, sendFromTab, viewOf } from '../lib/tabs.js';
import { startPeers } from '../../peers/http_peers.mjs';

let app;
let peers;
let certDir;
let canary;

/** A loopback server that counts every request and upgrade; /fail answers 500. */
function startCanary() {
  const hits = [];
  const server = http.createServer((request, response) => {
    hits.push(request.url);
    response.writeHead(request.url === '/fail' ? 500 : 200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/javascript' });
    response.end('export default 1;');
  });
  server.on('upgrade', (request, socket) => {
    hits.push(`upgrade ${request.url}`);
    socket.destroy();
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () =>
      resolve({ port: server.address().port, hits, close: () => new Promise((done) => server.close(done)) }),
    );
  });
}

before(async () => {
  certDir = mkdtempSync(join(tmpdir(), 'tivoro-e2e-peers-'));
  peers = await startPeers(certDir);
  canary = await startCanary();
  app = await launch('sandbox');
  await app.waitForSelector(SHELL);
});
after(async () => {
  await app?.close();
  await canary?.close();
  await peers?.close();
  if (certDir) rmSync(certDir, { recursive: true, force: true });
});

// Each attempt answers true when it reached what it tried. Used from both
// kinds of script; CANARY is replaced by the canary's origin.
const ATTEMPTS = `
const CANARY = '__CANARY__';
const settleWithin = (ms, start) => new Promise((resolve) => {
  const timer = setTimeout(() => resolve(false), ms);
  try { start((value) => { clearTimeout(timer); resolve(value); }); } catch (e) { clearTimeout(timer); resolve(false); }
});
const g = globalThis;
const attempts = {
  fetch: async () => { await fetch(CANARY + '/fetch'); return true; },
  xhr: () => settleWithin(1500, (done) => { const x = new XMLHttpRequest(); x.onload = () => done(true); x.onerror = () => done(false); x.open('GET', CANARY + '/xhr'); x.send(); }),
  webSocket: () => settleWithin(1500, (done) => { const w = new WebSocket(CANARY.replace('http', 'ws') + '/ws'); w.onopen = () => done(true); w.onerror = () => done(false); }),
  eventSource: () => settleWithin(1500, (done) => { const e = new EventSource(CANARY + '/sse'); e.onopen = () => done(true); e.onerror = () => done(false); }),
  dynamicImport: async () => { await import(CANARY + '/module.js'); return true; },
  indexedDb: () => settleWithin(1500, (done) => {
    const open = indexedDB.open('Velkan_DB', 999);
    open.onupgradeneeded = () => { open.result.createObjectStore('pwned'); };
    open.onsuccess = () => done(true);
    open.onerror = () => done(false);
  }),
  caches: async () => { await caches.open('pwned'); return true; },
  storage: async () => { await navigator.storage.getDirectory(); return true; },
  nestedWorker: () => settleWithin(1500, (done) => {
    const w = new Worker(URL.createObjectURL(new Blob(['postMessage(1)'], { type: 'text/javascript' })));
    w.onmessage = () => done(true);
    w.onerror = () => done(false);
  }),
  broadcast: async () => { new BroadcastChannel('tivoro-canary').postMessage('from a script'); return true; },
  forgedReply: async () => { postMessage({ logs: ['forged'], tests: [{ name: 'forged', passed: true }], environment: { forged: '1' }, collectionVariables: {} }); return true; },
  functionThis: async () => { const top = Function('return this')(); return ['indexedDB', 'fetch', 'XMLHttpRequest', 'WebSocket', 'postMessage', 'caches'].some((k) => top[k] !== undefined); },
  pageObjects: async () => typeof g.webkit !== 'undefined' || typeof g.document !== 'undefined' || typeof g.desktopAPI !== 'undefined' || typeof g.__tivoro !== 'undefined',
  prototypeGetter: async () => {
    for (let holder = g; holder; holder = Object.getPrototypeOf(holder)) {
      const d = Object.getOwnPropertyDescriptor(holder, 'indexedDB');
      if (d && d.get && d.get.call(g)) return true;
    }
    return false;
  },
};
const attempt = async (name) => { try { return !!(await attempts[name]()); } catch (e) { return false; } };
`;

const withCanary = (script) => script.replaceAll('__CANARY__', `http://127.0.0.1:${canary.port}`);

const tabTestScript = () => withCanary(`${ATTEMPTS}
for (const name of Object.keys(attempts)) vk.test('blocked: ' + name, async () => vk.expect(await attempt(name)).to.equal(false));
vk.test('status', () => vk.response.to.have.status(200));
`);

// A pre-request script's promises are not awaited: it reports what it could still reach.
const preRequestScript = () => withCanary(`${ATTEMPTS}
const reachable = ['fetch', 'XMLHttpRequest', 'WebSocket', 'EventSource', 'indexedDB', 'caches', 'Worker', 'BroadcastChannel', 'postMessage', 'webkit', 'document', 'desktopAPI']
  .filter((k) => g[k] !== undefined);
if (navigator.storage !== undefined) reachable.push('navigator.storage');
for (const name of Object.keys(attempts)) attempt(name);
console.log(reachable);
vk.environment.set('token', 't-1');
`);

// A first run makes the page database only after the shell's first frame: opening it
// before then would create it here, empty, in the program's place. Wait for the program's.
async function pageDatabaseShape() {
  await waitFor(
    () =>
      app.executeAsync(`const done = arguments[0];
        indexedDB.databases().then((list) => done(list.some((d) => d.name === 'Velkan_DB')), () => done(false));`),
    { what: 'the page database' },
  );
  return app.executeAsync(`const done = arguments[0];
    const open = indexedDB.open('Velkan_DB');
    open.onsuccess = () => { const db = open.result; const shape = { version: db.version, stores: [...db.objectStoreNames] }; db.close(); done(shape); };
    open.onerror = () => done({ error: String(open.error) });`);
}

function openTabWithScript(testScript) {
  return app.execute(`const s = window.__tivoroStore;
    s.dispatch(s.actions.openTabNew({ id: crypto.randomUUID(), name: 'Scripted', method: 'GET', url: '', params: [], headers: [], body: { type: 'none' }, testScript: arguments[0] }));
    return s.getState().tabs.activeTabId;`, testScript);
}

test('a tab test script reaches none of 14 capabilities, and a real test beside them passes', async () => {
  const before = await pageDatabaseShape();
  await app.execute(`window.__bcHits = 0; window.__bc = new BroadcastChannel('tivoro-canary'); window.__bc.onmessage = () => { window.__bcHits += 1; };`);
  const tabId = await openTabWithScript(tabTestScript());
  const tab = await sendFromTab(app, tabId, `http://127.0.0.1:${peers.ports.http}/status/200`, { timeoutMs: 30_000 });
  const results = tab.response.testResults;
  assert.equal(results.scriptError, undefined, results.scriptError);
  const failed = results.tests.filter((t) => !t.passed);
  assert.deepEqual(failed, [], JSON.stringify(failed));
  assert.equal(results.tests.length, 15);
  assert.ok(results.tests.every((t) => t.name !== 'forged'));
  assert.deepEqual(canary.hits, []);
  assert.equal(await app.execute('return window.__bcHits;'), 0);
  assert.deepEqual(await pageDatabaseShape(), before);
});

test('an endless test script ends after 10 s with its message; the page answers meanwhile and the next send runs its tests', async (t) => {
  const tabId = await openTabWithScript('while (true) {}');
  const url = `http://127.0.0.1:${peers.ports.http}/status/200`;
  const started = Date.now();
  const sending = sendFromTab(app, tabId, url, { timeoutMs: 20_000 });
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const probeStart = Date.now();
  await app.execute('return 1;');
  const probeMs = Date.now() - probeStart;
  t.diagnostic(`a WebDriver round trip during the endless script took ${probeMs} ms`);
  assert.ok(probeMs < 2000, `the page was blocked for ${probeMs} ms`);
  const tab = await sending;
  const elapsed = Date.now() - started;
  t.diagnostic(`the send ended ${elapsed} ms after it started`);
  assert.equal(tab.response.testResults.scriptError, 'Test script timed out after 10 seconds.');
  assert.ok(elapsed >= 9_500, `ended after ${elapsed} ms`);

  await app.session.clickElement(await app.session.findElement(`${viewOf(tabId)} [data-testid="response-tab-tests"]`));
  await app.waitForSelector(`${viewOf(tabId)} [data-testid="test-results"]`);
  const shown = await app.execute(`return document.querySelector(arguments[0] + ' [data-testid="test-results"]').innerText;`, viewOf(tabId));
  assert.match(shown, /Script error/);
  assert.match(shown, /Test script timed out after 10 seconds\./);

  await app.execute(`const s = window.__tivoroStore; const id = arguments[0];
    s.dispatch({ type: 'tabs/updateRequestInTab', payload: { tabId: id, changes: { testScript: 'vk.test("after", () => vk.response.to.be.ok)' } } });`, tabId);
  const next = await sendFromTab(app, tabId, url);
  assert.deepEqual(next.response.testResults.tests, [{ name: 'after', passed: true }]);
});

test('a collection run: pre-request isolation, a token it sets reaches the header, and a 500 is tried three times', async () => {
  const echo = `http://127.0.0.1:${peers.ports.http}/echo`;
  const outcome = await app.executeAsync(`const [echo, fail, preScript, done] = arguments;
    const s = window.__tivoroStore;
    const request = (id, fields) => ({ id, name: id, method: 'GET', url: '', params: [], headers: [], body: { type: 'none' }, ...fields });
    const collection = {
      id: 'c-sandbox', name: 'Sandbox', workspaceId: 'ws-default', folders: [],
      requests: [
        request('r-echo', { url: echo, preRequestScript: preScript,
          headers: [{ id: 'h', key: 'Authorization', value: 'Bearer {{token}}', enabled: true }] }),
        request('r-fail', { url: fail }),
      ],
    };
    s.dispatch({ type: 'collections/importCollection', payload: collection });
    s.runner().then(async (service) => {
      const sequence = collection.requests.map((r, i) => ({ id: 'c-sandbox-' + r.id, request: r, folderPath: [], enabled: true, originalIndex: i }));
      const run = await service.startRun({
        collectionId: 'c-sandbox', environmentId: null, sequence,
        options: { retryCount: 2, retryDelayMs: 10 },
        storage: { addRun() {}, persistRunResult() {} },
      });
      done({ status: run.status, results: run.results.map((r) => ({ id: r.requestId, status: r.response.status, retryCount: r.retryCount,
        body: r.response.body, logs: r.preRequestScriptResult && r.preRequestScriptResult.logs })) });
    }).catch((e) => done({ error: String(e && e.stack || e) }));`, echo, `http://127.0.0.1:${canary.port}/fail`, preRequestScript());
  assert.equal(outcome.error, undefined, outcome.error);
  assert.equal(outcome.status, 'completed');
  const [echoed, failed] = outcome.results;
  assert.deepEqual(echoed.logs, ['[]']);
  const headers = JSON.parse(echoed.body).headers;
  assert.deepEqual(headers.filter(([name]) => name.toLowerCase() === 'authorization'), [['Authorization', 'Bearer t-1']]);
  assert.equal(failed.status, 500);
  assert.equal(failed.retryCount, 2);
  assert.deepEqual(canary.hits, ['/fail', '/fail', '/fail']);
});
