// The request pipeline of a request tab in the real program against loopback
// peers: cookies across a redirect to another host, the page's time limit and
// a refused connection.
//
// URLs are typed into the tab's request editor and sent with its Send button;
// the outcome is read from the store through the automation hook.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, waitFor, freePort, SHELL } from '../lib/harness.js';
import { openRequestTab, sendFromTab as sendFromTabOf } from '../lib/tabs.js';
import { startPeers } from '../../peers/http_peers.mjs';
import { startSlowPeer } from '../peers/slow_peer.mjs';

let app;
let peers;
let slow;
let certDir;

before(async () => {
  certDir = mkdtempSync(join(tmpdir(), 'tivoro-e2e-peers-'));
  peers = await startPeers(certDir);
  slow = await startSlowPeer({ delayMs: 10_000 });
  app = await launch('pipeline');
  await app.waitForSelector(SHELL);
});
after(async () => {
  await app?.close();
  await slow?.close();
  await peers?.close();
  if (certDir) rmSync(certDir, { recursive: true, force: true });
});

const openTab = () => openRequestTab(app);
const sendFromTab = (tabId, url, options) => sendFromTabOf(app, tabId, url, options);

const cookiesInJar = () =>
  app.execute(`const jar = window.__tivoroStore.getState().cookieJar.jarJSON;
    return (jar && jar.cookies || [])
      .map((c) => ({ key: c.key, value: c.value, domain: c.domain, hostOnly: c.hostOnly, path: c.path }))
      .sort((a, b) => a.key.localeCompare(b.key));`);

/** The text the tab's view shows. */
const shownText = (tabId) =>
  app.execute(`return document.querySelector('[data-testid="tab-view"][data-tab-id="' + arguments[0] + '"]').innerText;`, tabId);

/** The values of the Cookie headers the echo endpoint saw. */
function echoedCookies(tab) {
  assert.equal(tab.response?.status, 200, JSON.stringify(tab.error ?? tab.response));
  const echo = JSON.parse(tab.response.body);
  return echo.headers.filter(([name]) => name.toLowerCase() === 'cookie').map(([, value]) => value);
}

test('cookies set on a redirect hop and on the final response are stored for their own hosts and sent back only there', async () => {
  const port = peers.ports.http;
  const tabId = await openTab();
  // 127.0.0.1 sets sid=1 and sends the client on to localhost, which sets t=2.
  const tab = await sendFromTab(tabId, `http://127.0.0.1:${port}/redirect/302?to=http://localhost:${port}/cookies?set=t=2&cookie=sid=1;Path=/`);
  assert.equal(tab.error, null);
  assert.equal(tab.response.status, 200);
  assert.equal(tab.response.body, 'cookies set');
  assert.match(tab.response.finalUrl, new RegExp(`^http://localhost:${port}/cookies\\?`));
  assert.equal(tab.response.redirectChain?.length, 1, JSON.stringify(tab.response.redirectChain));

  assert.deepEqual(await cookiesInJar(), [
    { key: 'sid', value: '1', domain: '127.0.0.1', hostOnly: true, path: '/' },
    { key: 't', value: '2', domain: 'localhost', hostOnly: true, path: '/' },
  ]);

  assert.deepEqual(echoedCookies(await sendFromTab(tabId, `http://127.0.0.1:${port}/echo`)), ['sid=1']);
  assert.deepEqual(echoedCookies(await sendFromTab(tabId, `http://localhost:${port}/echo`)), ['t=2']);
});

test('a server that answers after 10 s ends the send at the 5000 ms limit, and the host lets go of the socket', async (t) => {
  assert.equal(await app.execute('return window.__tivoroStore.getState().settings.requestTimeout;'), 5000);
  const tabId = await openTab();
  const tab = await sendFromTab(tabId, `http://127.0.0.1:${slow.port}/answers-at-10s`);
  assert.equal(tab.error, 'Request timed out after 5000 ms');
  assert.equal(tab.response, null);

  assert.equal(slow.seen.length, 1, JSON.stringify(slow.seen));
  const [exchange] = await waitFor(() => slow.seen[0].closedAt !== null && slow.seen, { what: 'the host to close its socket', timeoutMs: 5000 });
  const heldMs = exchange.closedAt - exchange.arrivedAt;
  t.diagnostic(`the server saw its socket closed ${heldMs} ms after the request arrived`);
  assert.ok(heldMs >= 4500 && heldMs <= 6500, `socket closed after ${heldMs} ms`);
  assert.equal(exchange.answered, false);

  assert.match(await shownText(tabId), /Request timed out after 5000 ms/);
});

test('a refused connection ends in a status-0 response carrying the host\'s own text', async () => {
  const port = await freePort(); // free again: nothing listens there
  const url = `http://127.0.0.1:${port}/`;
  const direct = await app.invoke('send_request', { payload: { method: 'GET', url, headers: {}, requestId: 'e2e-refused-probe' } });
  assert.equal(direct.ok, true, JSON.stringify(direct));
  assert.equal(direct.value.ok, false);
  assert.match(direct.value.error, /^Connection refused/);

  const tabId = await openTab();
  const tab = await sendFromTab(tabId, url);
  // The host's text names how long the attempt took; the rest is the same.
  const untimed = (text) => text.replace(/after \d+ ms/, 'after … ms');
  assert.equal(untimed(tab.error), untimed(direct.value.error));
  assert.equal(tab.response, null);
  assert.ok((await shownText(tabId)).includes(tab.error), await shownText(tabId));
  // The console's record of the exchange is the status-0 failure response.
  const logged = await app.execute(`return window.__tivoroStore.getState().console.logs
      .filter((e) => e.requestId === arguments[0] && e.statusCode !== undefined)
      .map((e) => ({ level: e.level, message: e.message, statusCode: e.statusCode, statusText: e.statusText }));`, tabId);
  assert.deepEqual(logged, [{ level: 'INFO', message: 'Response 0 in 0ms', statusCode: 0, statusText: 'Error' }]);
});
