// The response viewer of a request tab in the real program against the
// loopback peers: a body above the artifact threshold loaded in slices, an
// image with its byte views, the HTTP/2 badge and the TLS facts of the network
// panel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, waitFor, SHELL } from '../lib/harness.js';
import { openRequestTab, sendFromTab, viewOf } from '../lib/tabs.js';
import { largeJson, startPeers } from '../../peers/http_peers.mjs';

const MIB = 1024 * 1024;
const SLICE = 2 * MIB;

let app;
let peers;
let certDir;

before(async () => {
  certDir = mkdtempSync(join(tmpdir(), 'tivoro-e2e-peers-'));
  peers = await startPeers(certDir);
  app = await launch('response_viewer');
  await app.waitForSelector(SHELL);
  // The peers' certificates are signed by the test CA: trust it for every host.
  await app.execute(`window.__tivoroStore.dispatch({ type: 'settings/setClientCertificates', payload: arguments[0] });`, [
    { id: 'cert_ca', domain: '', caPath: peers.certs.caCert, enabled: true },
  ]);
});
after(async () => {
  await app?.close();
  await peers?.close();
  if (certDir) rmSync(certDir, { recursive: true, force: true });
});

const url = (server, path) => `${server === 'http' ? 'http' : 'https'}://127.0.0.1:${peers.ports[server]}${path}`;
const openTab = () => openRequestTab(app, 'E2E response');

/** Sends from the tab and waits for the response's status line. */
async function send(tabId, target) {
  const outcome = await sendFromTab(app, tabId, target, { timeoutMs: 20_000, summary: true });
  assert.equal(outcome.error, null, outcome.error);
  assert.equal(outcome.status, 200);
  await app.waitForSelector(`${viewOf(tabId)} [data-testid="response-viewer"] [data-testid="response-status-line"]`);
  return outcome;
}

// The code editor's document under `selector` (CodeMirror keeps its view on the content element).
const EDITOR_DOC = `const editorDoc = (selector) => {
  const content = document.querySelector(selector + ' .cm-content');
  const view = content && content.cmTile && content.cmTile.root && content.cmTile.root.view;
  return view ? view.state.doc : null;
};`;

test('a 12 MiB JSON body shows its preview banner, then loads in 2 MiB slices with rising progress and ends formatted and intact', async () => {
  const fullSize = 12 * MIB;
  const expected = largeJson(fullSize, SLICE);
  // Pretty-printing keeps every token, so the page's text is the two-space form of the records.
  const pretty = JSON.stringify(JSON.parse(expected.toString('utf8')), null, 2);
  const tabId = await openTab();
  const view = viewOf(tabId);
  await send(tabId, url('http', `/large-json?bytes=${fullSize}&split=${SLICE}`));

  await app.waitForSelector(`${view} [data-testid="large-body-banner"]`);
  assert.equal(
    await app.execute('return document.querySelector(arguments[0]).textContent;', `${view} [data-testid="large-body-banner-text"]`),
    'Response is 12.00 MB — showing first 512 B preview only.',
  );
  const preview = await app.execute(`${EDITOR_DOC} const doc = editorDoc(arguments[0]); return doc && doc.toString();`, `${view} [data-testid="response-body"]`);
  assert.ok(preview.startsWith(expected.subarray(0, 512).toString('latin1')), preview.slice(0, 80));
  assert.ok(preview.endsWith('// ... [Preview only — 12.00 MB total. Click "Load full response" to view everything.]'), preview.slice(-120));

  // Every text the button shows while the load runs, and the slices asked for.
  await app.execute(`const [selector] = arguments;
    const seen = (window.__e2eLoadTexts = []);
    const button = document.querySelector(selector);
    new MutationObserver(() => seen.push(button.textContent.trim())).observe(button, { subtree: true, childList: true, characterData: true });
    // Slices come through the host's channel of slices, as bare base64.
    const channel = window.webkit.messageHandlers.tivoroSlices;
    const ask = channel.postMessage.bind(channel);
    const slices = (window.__e2eSlices = []);
    channel.postMessage = (text) => {
      const range = new URLSearchParams(text.slice(text.indexOf('?') + 1));
      slices.push([Number(range.get('start')), Number(range.get('end')), 'base64']);
      return ask(text);
    };`, `${view} [data-testid="load-full-response"]`);
  await app.session.clickElement(await app.session.findElement(`${view} [data-testid="load-full-response"]`));

  await waitFor(() => app.execute('return !document.querySelector(arguments[0]);', `${view} [data-testid="large-body-banner"]`), {
    what: 'the banner to go once the body is loaded',
    timeoutMs: 60_000,
  });
  const slices = await app.execute('return window.__e2eSlices;');
  assert.deepEqual(slices, Array.from({ length: fullSize / SLICE }, (_, i) => [i * SLICE, (i + 1) * SLICE, 'base64']));
  const percents = (await app.execute('return window.__e2eLoadTexts;'))
    .map((text) => /^(\d+)%$/.exec(text))
    .filter(Boolean)
    .map((m) => Number(m[1]));
  assert.ok(new Set(percents.filter((p) => p > 0 && p < 100)).size >= 2, `percentages seen: ${percents}`);
  assert.deepEqual(percents, [...percents].sort((a, b) => a - b), `percentages rise: ${percents}`);

  // The worker formats the text, then the editor fills piece by piece.
  const shown = await waitFor(
    () =>
      app.execute(`${EDITOR_DOC} const [selector, length] = arguments;
        if (document.querySelector(selector + ' [data-testid="formatting-overlay"]')) return null;
        const doc = editorDoc(selector);
        return doc && doc.length === length ? doc.toString() : null;`, `${view} [data-testid="response-body"]`, pretty.length),
    { what: 'the formatted body in the editor', timeoutMs: 90_000, intervalMs: 500 },
  );
  assert.ok(!shown.includes('\ufffd'), 'no replacement character');
  assert.ok(shown.includes('"mark": "\u20ac"'), 'the character cut by the first slice boundary is whole');
  assert.equal(createHash('sha256').update(shown).digest('hex'), createHash('sha256').update(pretty).digest('hex'));
});

test('a PNG shows as an image, and its Hex view begins with the PNG signature', async () => {
  const tabId = await openTab();
  const view = viewOf(tabId);
  await send(tabId, url('http', '/png'));
  const image = `${view} [data-testid="response-image"]`;
  // Decoded, not only placed: the data URL passes the page's policy.
  await waitFor(() => app.execute('const img = document.querySelector(arguments[0]); return !!img && img.complete && img.naturalWidth === 1;', image), {
    what: 'the decoded image',
  });
  assert.equal(await app.execute('return document.querySelector(arguments[0]).alt;', image), 'Response image');

  await app.session.clickElement(await app.session.findElement(`${view} [data-testid="media-bar"] .tv-select-button`));
  await app.waitForSelector(`${view} [data-testid="media-bar"] [role="option"]`);
  const hexOption = await app.execute(`return [...document.querySelectorAll(arguments[0])].findIndex((o) => o.textContent.trim() === 'Hex');`,
    `${view} [data-testid="media-bar"] [role="option"]`);
  assert.ok(hexOption >= 0);
  await app.session.clickElement(await app.session.findElement(`${view} [data-testid="media-bar"] [role="option"]:nth-child(${hexOption + 1})`));

  const hex = `${view} [data-testid="byte-view"][data-mode="hex"]`;
  await app.waitForSelector(hex);
  const firstLine = await waitFor(() => app.execute(`${EDITOR_DOC} const doc = editorDoc(arguments[0]); return doc && doc.line(1).text;`, hex), {
    what: 'the hex text',
  });
  assert.ok(firstLine.startsWith('89 50 4e 47 0d 0a 1a 0a'), firstLine);
});

test('an HTTP/2 response shows the "HTTP/2" badge and an HTTP/1.1 one its own', async () => {
  const h2Tab = await openTab();
  const h2 = await send(h2Tab, url('h2', '/echo'));
  assert.equal(h2.protocolVersion, 'h2');
  assert.equal(await app.execute('return document.querySelector(arguments[0]).textContent;', `${viewOf(h2Tab)} [data-testid="protocol-badge"]`), 'HTTP/2');

  const h1Tab = await openTab();
  await send(h1Tab, url('http', '/echo'));
  assert.equal(await app.execute('return document.querySelector(arguments[0]).textContent;', `${viewOf(h1Tab)} [data-testid="protocol-badge"]`), 'HTTP/1.1');
});

test('the network panel of an https response shows the TLS session and the certificate of the server', async () => {
  const tabId = await openTab();
  const view = viewOf(tabId);
  const { network } = await send(tabId, url('https', '/echo'));
  const cert = network.tls.peerCertificate;
  assert.equal(cert.subject.commonName, 'peer-a.test');

  // The panel opens while the pointer is over its button.
  const button = await app.session.findElement(`${view} [data-testid="network-info-button"]`);
  await app.session.performActions([
    { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, origin: { 'element-6066-11e4-a52e-4f735466cecf': button }, x: 0, y: 0 }] },
  ]);
  await app.waitForSelector('[data-testid="network-info-panel"]');
  const rows = await app.execute(`return [...document.querySelectorAll('[data-testid="network-info-panel"] .tv-resp-info-row')]
    .map((row) => [row.children[0].textContent, row.children[1].textContent]);`);
  await app.session.releaseActions();
  const facts = Object.fromEntries(rows);
  assert.equal(facts['HTTP Version'], 'HTTP/1.1');
  assert.equal(facts['Remote Address'], `127.0.0.1:${peers.ports.https}`);
  assert.equal(facts['TLS Protocol'], network.tls.protocol);
  assert.match(facts['TLS Protocol'], /^TLSv1\.[23]$/);
  assert.equal(facts.Cipher, network.tls.cipher.name);
  assert.equal(facts['Certificate CN'], 'peer-a.test');
  assert.equal(facts['Issuer CN'], 'Tivoro Test CA');
  assert.equal(facts['Valid Until'], cert.validTo);
  assert.ok(cert.validTo, 'the certificate names its end of validity');
});

/** Starts collecting the page's policy violations; answers a reader of them. */
async function watchPolicy() {
  await app.execute(`const seen = (window.__e2eViolations = []);
    document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective + ' ' + String(e.blockedURI).slice(0, 40)));`);
  return () => app.execute('return window.__e2eViolations;');
}

test("a PDF previews in a frame and a WAV in a player, both from data URLs the page's policy lets through", async () => {
  const violations = await watchPolicy();

  const pdfTab = await openTab();
  await send(pdfTab, url('http', '/pdf'));
  const frame = `${viewOf(pdfTab)} iframe[title="PDF"]`;
  await app.waitForSelector(frame);
  assert.match(await app.execute('return document.querySelector(arguments[0]).src;', frame), /^data:application\/pdf;base64,JVBERi0xLjQK.*#toolbar=0&navpanes=0&scrollbar=0$/);

  const wavTab = await openTab();
  await send(wavTab, url('http', '/wav'));
  const player = `${viewOf(wavTab)} audio[data-testid="response-audio"]`;
  // Metadata only arrive once the media element may load the data URL.
  const duration = await waitFor(
    () => app.execute('const a = document.querySelector(arguments[0]); return a && a.readyState >= 1 ? a.duration : null;', player),
    { what: 'the audio metadata' },
  );
  assert.ok(Math.abs(duration - 0.1) < 0.01, `duration ${duration}`);

  // The frame may take its time; a blocked one shows up as a violation.
  await new Promise((r) => setTimeout(r, 1000));
  assert.deepEqual(await violations(), []);
  // No download (and so no save dialog) came of the preview.
  assert.equal((await app.managedWindows()).length, 1);
});
