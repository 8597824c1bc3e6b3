// The collection runner page in the real program: a collection run fed by a
// CSV data file chosen in the file chooser, its results grouped by iteration,
// a JUnit export, Stop after leaving the page and coming back, and the runs
// read back after a restart with their final status; Stop during a request
// whose head is held back; a hostile request name in the HTML export; and the
// cleanup of stored bodies nothing names after a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { launch, SHELL, waitFor } from '../lib/harness.js';
import { openRequestTab, sendFromTab, viewOf } from '../lib/tabs.js';

// A 1x1 PNG, and a text the host keeps in the artifact store (above 10 MiB).
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
const BIG = 'line of a large body\n'.repeat(1_000_000);
// A request tab's body, stored by the host (12 MiB).
const TAB_BODY = 'line of a tab body.\n'.repeat(12 * 1024 * 1024 / 20);
const HOSTILE = '<img src=x onerror=window.__xss=1>';

const sha256 = (text) => createHash('sha256').update(text).digest('hex');
let slowHeadSent = false;

let app;
let server;
let port;
let queue;
let root;

before(async () => {
  server = http.createServer((request, response) => {
    request.resume();
    if (request.url === '/png') {
      response.writeHead(200, { 'Content-Type': 'image/png' });
      response.end(PNG);
      return;
    }
    if (request.url === '/tab-body') {
      response.writeHead(200, { 'Content-Type': 'text/plain' });
      response.end(TAB_BODY);
      return;
    }
    if (request.url === '/big') {
      response.writeHead(200, { 'Content-Type': 'text/plain' });
      response.end(BIG);
      return;
    }
    // The delay is in the path: a request's query is built from its parameter rows.
    const ms = Number(/\/(\d+)$/.exec(request.url)?.[1] ?? 0);
    setTimeout(() => {
      if (request.url.startsWith('/slow-head')) slowHeadSent = true;
      response.writeHead(request.url.startsWith('/fail') ? 500 : 200, { 'Content-Type': 'application/json' });
      response.end('{"ok":true}');
    }, ms);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;
  app = await launch('runner-page', {
    beforeStart: (a) => {
      root = a.root;
      queue = join(a.root, 'dialog-queue.json');
      writeFileSync(join(a.root, 'data.csv'), '\uFEFFname,note\r\nann,"a, b"\r\nbob,x\r\ncy,y\r\n');
      writeFileSync(queue, JSON.stringify([
        { expect: 'save', path: join(a.root, 'report.xml') },
        { expect: 'save', path: join(a.root, 'report.pdf') },
      ]));
      a.env.TIVORO_SCRIPTED_DIALOGS = queue;
    },
  });
  await app.waitForSelector(SHELL);
});
after(async () => {
  await app?.close();
  await new Promise((resolve) => server?.close(resolve));
});

const showPage = (page) =>
  app.execute(`window.__tivoroStore.dispatch({ type: 'settings/setSidebarActiveTab', payload: arguments[0] });`, page);

/** Clicks the first element matching css whose text includes text. */
async function clickText(css, text) {
  await waitFor(
    () => app.execute(`const [css, text] = arguments;
      const el = [...document.querySelectorAll(css)].find((e) => e.textContent.includes(text) && !e.disabled);
      if (!el) return false; el.click(); return true;`, css, text),
    { what: `${css} with "${text}"` },
  );
}

const pageText = () => app.execute('return document.querySelector(\'[data-testid="collection-runner"]\').innerText;');

test('a run over a 3-row CSV, its export, Stop after coming back, and the runs after a restart', async () => {
  await app.execute(`const [port] = arguments; const s = window.__tivoroStore;
    const r = (id, path, extra = {}) => ({ id, name: id, method: 'GET', url: 'http://127.0.0.1:' + port + path, params: [], headers: [], body: { type: 'none' }, ...extra });
    s.dispatch({ type: 'collections/importCollection', payload: { id: 'c-run', name: 'Пример API', workspaceId: s.getState().workspaces.activeId, folders: [], requests: [
      r('Get ok', '/ok?n={{name}}', { testScript: 'pm.test("ok", () => pm.response.to.be.ok)' }),
      r('Fails', '/fail'),
      r('Slow', '/slow/1500'),
    ] } });`, port);
  await showPage('collection-runner');
  await app.waitForSelector('[data-testid="run-config-bar"]');
  await clickText('[data-testid="run-config-bar"] button', 'Select collection');
  await clickText('button, [role="option"]', 'Пример API');
  await waitFor(async () => (await pageText()).includes('Run (3)'), { what: 'Run (3)' });

  // Under automation the web view answers its file chooser with the files sent to the input.
  await app.session.typeIntoElement(await app.session.findElement('#runner-data-file-input'), join(root, 'data.csv'));
  await waitFor(async () => (await pageText()).includes('3 rows loaded'), { what: '3 rows loaded' });
  await clickText('button', 'Preview');
  await app.waitForSelector('[data-testid="data-preview-meta"]');
  assert.equal(await app.execute('return document.querySelector(\'[data-testid="data-preview-meta"]\').innerText.trim();'), '3 rows · 2 columns');
  await app.execute('document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));');

  await clickText('[data-testid="runner-run"]', 'Run (3)');
  await app.waitForSelector('[data-testid="runner-stop"]');
  await waitFor(() => app.execute('return !!document.querySelector(\'[data-testid="runner-run"]\');'), { what: 'the run to end', timeoutMs: 30_000 });
  const text = await pageText();
  for (const n of [1, 2, 3]) assert.match(text, new RegExp(`Iteration ${n}`));
  assert.match(text, /3 iterations · data\.csv/);
  assert.equal(await app.execute('return document.querySelectorAll(\'[data-testid="run-result-row"]\').length;'), 9);
  await app.saveScreenshot('runner-page-results');

  await clickText('button', 'Export');
  await clickText('[role="menuitem"]', 'Export as JUnit XML');
  const reportPath = join(root, 'report.xml');
  await waitFor(() => { try { return readFileSync(reportPath, 'utf8').length > 0; } catch { return false; } }, { what: 'the report file' });
  execFileSync('xmllint', ['--noout', reportPath]);
  assert.match(readFileSync(reportPath, 'utf8'), /<testsuites name="Пример API" tests="9" failures="3"/);

  await clickText('button', 'Export');
  await clickText('[role="menuitem"]', 'Export as PDF');
  const pdfPath = join(root, 'report.pdf');
  await waitFor(async () => (await app.execute('return document.body.innerText;')).includes('Run report exported as PDF'), { what: 'the PDF export', timeoutMs: 60_000 });
  assert.match(execFileSync('pdftotext', [pdfPath, '-'], { encoding: 'utf8' }), /Пример API/);
  const fonts = execFileSync('pdffonts', [pdfPath], { encoding: 'utf8' });
  assert.match(fonts, /DejaVuSans.*yes/);
  assert.doesNotMatch(fonts, /Helvetica/);

  // A second run, left and come back to while it is going: Stop is still there.
  await clickText('[data-testid="runner-run"]', 'Run (3)');
  await app.waitForSelector('[data-testid="runner-stop"]');
  await showPage('collections');
  await showPage('collection-runner');
  await app.waitForSelector('[data-testid="runner-stop"]');
  await clickText('[data-testid="runner-stop"]', 'Stop');
  await waitFor(() => app.execute('return !!document.querySelector(\'[data-testid="runner-run"]\');'), { what: 'the run to stop', timeoutMs: 15_000 });
  await waitFor(async () => (await app.execute('return document.body.innerText;')).includes('Collection run stopped: Пример API'), { what: 'the stop toast' });

  // Quit as a user does, so the saves still pending (the run's last write-back) are written.
  await app.quitAndRestart();
  await app.waitForSelector(SHELL);
  await showPage('collection-runner');
  await waitFor(() => app.execute('return document.querySelectorAll(\'[data-testid="run-history"] [data-run-id]\').length === 2;'), { what: 'two stored runs' });
  const statuses = await app.execute('return [...document.querySelectorAll(\'[data-testid="run-history"] [data-run-id]\')].map((e) => e.dataset.status);');
  assert.deepEqual(statuses, ['stopped', 'completed']);
  await clickText('[data-testid="run-history"] [data-run-id]', 'Пример API');
  await waitFor(() => app.execute('return document.querySelectorAll(\'[data-testid="run-result-row"]\').length > 0;'), { what: 'stored results' });
  await app.saveScreenshot('runner-page-restart');
});

test('stored bodies after a restart: a PNG with its Hex view, a 20 MiB body read in slices', async () => {
  await app.execute(`const [port] = arguments; const s = window.__tivoroStore;
    const r = (id, path) => ({ id, name: id, method: 'GET', url: 'http://127.0.0.1:' + port + path, params: [], headers: [], body: { type: 'none' } });
    s.dispatch({ type: 'collections/importCollection', payload: { id: 'c-bodies', name: 'Stored bodies', workspaceId: s.getState().workspaces.activeId, folders: [], requests: [r('Png', '/png'), r('Big', '/big')] } });`, port);
  await showPage('collection-runner');
  await clickText('[data-testid="run-config-bar"] button', 'Select collection');
  await clickText('button, [role="option"]', 'Stored bodies');
  await clickText('[data-testid="runner-run"]', 'Run (2)');
  await app.waitForSelector('[data-testid="runner-stop"]');
  await waitFor(() => app.execute('return !!document.querySelector(\'[data-testid="runner-run"]\');'), { what: 'the run to end', timeoutMs: 60_000 });

  // Quit as a user does, so the saves still pending (the run's last write-back) are written.
  await app.quitAndRestart();
  await app.waitForSelector(SHELL);
  await showPage('collection-runner');
  await clickText('[data-testid="run-history"] [data-run-id]', 'Stored bodies');
  await waitFor(() => app.execute('return document.querySelectorAll(\'[data-testid="run-result-row"]\').length === 2;'), { what: 'two stored results' });

  await clickText('[data-testid="run-result-row"]', 'Png');
  await app.waitForSelector('[data-testid="response-image"]');
  await app.execute(`window.__tivoroStore.dispatch({ type: 'responseViewState/setResponsePdfMode', payload: { tabId: 'collection-runner-details', value: 'hex' } });`);
  await waitFor(async () => String(await app.execute('const e = document.querySelector(\'[data-testid="byte-view-editor"] .cm-content\'); return e ? e.innerText.trim() : "";')).startsWith('89 50 4e 47'), { what: 'the Hex view' });

  await clickText('[data-testid="run-result-row"]', 'Big');
  await waitFor(
    () => app.execute(`return !document.querySelector('[data-testid="stored-body-loading"]') && document.querySelector('[data-testid="response-body"]')?.dataset.bodyKind === 'text' && document.querySelector('[data-testid="response-body"]').innerText.includes('line of a large body');`),
    { what: 'the 20 MiB body read in slices', timeoutMs: 120_000 },
  );
  assert.doesNotMatch(await app.execute('return document.body.innerText;'), /Failed to read artifact/);
  await app.saveScreenshot('runner-page-stored-bodies');
});

test('Stop during a held-back head, a hostile name in the HTML export, and cleanup after a restart', async () => {
  const artifactFile = (id) => join(app.dirs.data, 'com.quillbend.tivoro', 'artifacts', id.slice(0, 2), id.slice(2, 4), id);
  writeFileSync(queue, JSON.stringify([{ expect: 'save', path: join(root, 'report.html') }]));

  // A request tab whose body the host keeps in the store: only the tab names it.
  await showPage('collections');
  const tabId = await openRequestTab(app, 'Tab with a stored body');
  const outcome = await sendFromTab(app, tabId, `http://127.0.0.1:${port}/tab-body`, { timeoutMs: 60_000, summary: true });
  assert.equal(outcome.status, 200, JSON.stringify(outcome));
  await app.waitForSelector(`${viewOf(tabId)} [data-testid="load-full-response"]`);

  await app.execute(`const [port, hostile] = arguments; const s = window.__tivoroStore;
    const r = (id, name, path) => ({ id, name, method: 'GET', url: 'http://127.0.0.1:' + port + path, params: [], headers: [], body: { type: 'none' } });
    s.dispatch({ type: 'collections/importCollection', payload: { id: 'c-stop', name: 'Held back', workspaceId: s.getState().workspaces.activeId, folders: [], requests: [
      r('hostile', hostile, '/ok'), r('slow-head', 'Slow head', '/slow-head/20000'),
    ] } });`, port, HOSTILE);
  await showPage('collection-runner');
  await clickText('[data-testid="run-config-bar"] button', 'Select collection');
  await clickText('button, [role="option"]', 'Held back');
  slowHeadSent = false;
  await clickText('[data-testid="runner-run"]', 'Run (2)');
  await waitFor(() => app.execute('return document.querySelectorAll(\'[data-testid="run-result-row"]\').length >= 1;'), { what: 'the first result' }).catch(async (error) => {
    throw new Error(`${error.message}: ${await pageText()}`);
  });
  await clickText('[data-testid="runner-stop"]', 'Stop');
  await waitFor(() => app.execute('return !!document.querySelector(\'[data-testid="runner-run"]\');'), { what: 'the run to stop' });
  assert.equal(slowHeadSent, false, 'the run ended before the peer sent its head');
  await waitFor(async () => (await app.execute('return document.body.innerText;')).includes('Collection run stopped: Held back'), { what: 'the stop toast' });
  const rows = await app.execute('return [...document.querySelectorAll(\'[data-testid="run-result-row"]\')].map((e) => e.innerText);');
  assert.equal(rows.length, 2);
  assert.match(rows[1], /Slow head[\s\S]*Skipped[\s\S]*— Stopped by user/);
  assert.ok(rows[0].includes(HOSTILE), 'the hostile name shows as text');

  await clickText('button', 'Export');
  await clickText('[role="menuitem"]', 'Export as HTML');
  await waitFor(async () => (await app.execute('return document.body.innerText;')).includes('Run report exported as HTML'), { what: 'the HTML export' });
  const html = readFileSync(join(root, 'report.html'), 'utf8');
  assert.ok(html.includes('&lt;img src=x onerror=window.__xss=1&gt;'), 'the name is escaped');
  assert.doesNotMatch(html, /<img/i);
  assert.doesNotMatch(html, /<script/i, 'the report runs nothing when opened');
  assert.equal(await app.execute('return window.__xss;'), null);

  // A stored body nothing names; the tab's and a run result's must stay.
  const orphanBody = 'a body nothing names';
  const orphan = artifactFile(sha256(orphanBody));
  mkdirSync(dirname(orphan), { recursive: true });
  writeFileSync(orphan, orphanBody);
  const kept = [artifactFile(sha256(TAB_BODY)), artifactFile(sha256(BIG))];
  for (const file of kept) assert.ok(existsSync(file), file);

  // The tab and its reference are on disk before the program goes.
  const tabBodyId = sha256(TAB_BODY);
  await waitFor(
    () => app.executeAsync(`const [tabId, id, done] = arguments;
      const open = indexedDB.open('Velkan_DB');
      open.onerror = () => done(false);
      open.onsuccess = () => {
        const get = open.result.transaction('tabs').objectStore('tabs').get(tabId);
        get.onsuccess = () => { done(JSON.stringify(get.result ?? null).includes(id)); open.result.close(); };
        get.onerror = () => done(false);
      };`, tabId, tabBodyId),
    { what: 'the tab stored with its body reference' },
  );
  await showPage('collections');
  await app.execute(`window.__tivoroStore.dispatch({ type: 'tabs/setActiveTab', payload: arguments[0] });`, tabId);
  await app.quitAndRestart();
  await app.waitForSelector(SHELL);
  // The tab's body starts loading, then cleanup runs on the runner page.
  const view = viewOf(tabId);
  await app.waitForSelector(`${view} [data-testid="load-full-response"]`).catch(async (error) => {
    throw new Error(`${error.message}: active tab ${await app.execute('return window.__tivoroStore.getState().tabs.activeTabId;')}, ${await app.execute('return document.body.innerText.slice(0, 600);')}`);
  });
  await app.session.clickElement(await app.session.findElement(`${view} [data-testid="load-full-response"]`));
  await showPage('collection-runner');
  await waitFor(() => !existsSync(orphan), { what: 'the unnamed body to be removed', timeoutMs: 30_000 });
  for (const file of kept) assert.ok(existsSync(file), `${file} is still named and stays`);

  await showPage('collections');
  await waitFor(
    () => app.execute(`const view = arguments[0];
      if (!document.querySelector(view + ' [data-testid="large-body-banner"]')) return true;
      const button = document.querySelector(view + ' [data-testid="load-full-response"]');
      if (button && !button.disabled && /Load full/.test(button.textContent)) button.click();
      return false;`, view),
    { what: 'the tab\'s whole body', timeoutMs: 120_000, intervalMs: 500 },
  );
  assert.doesNotMatch(await app.execute('return document.body.innerText;'), /Failed to read artifact|No such file/);
  assert.ok(existsSync(kept[0]));
  await app.saveScreenshot('runner-page-cleanup');
});
