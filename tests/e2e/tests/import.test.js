// The import dialog in the real program against the loopback echo peer: an
// uploaded OpenAPI document becomes requests that reach the server as the
// document describes them; a browser's "Copy as cURL" command, pasted into the
// dialog or into the URL field, is sent exactly as cURL would send it; GitHub's
// 13 MB description imports; a YAML alias bomb fails and adds nothing. The
// sidebar's export writes a file that imports back to the same collection, and
// its generated Swagger 2.0 document validates.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, waitFor, SHELL } from '../lib/harness.js';
import { openRequestTab, viewOf } from '../lib/tabs.js';
import { startPeers } from '../../peers/http_peers.mjs';

const require = createRequire(import.meta.url);
const uiRequire = createRequire(new URL('../../../ui/package.json', import.meta.url));
const GITHUB_DESCRIPTION = require.resolve('@octokit/openapi/generated/api.github.com.json');
const DIALOG = '[role="dialog"][aria-label="Import"]';

let app;
let peers;
let work;
let exportPath;
let openApiPath;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'tivoro-e2e-import-'));
  peers = await startPeers(join(work, 'certs'));
  exportPath = join(work, 'exported.json');
  openApiPath = join(work, 'openapi.json');
  const queue = join(work, 'dialogs.json');
  writeFileSync(queue, JSON.stringify([{ expect: 'save', path: exportPath }, { expect: 'save', path: openApiPath }]));
  app = await launch('import', {
    beforeStart: (a) => {
      const { dirs } = a;
      a.env.TIVORO_SCRIPTED_DIALOGS = queue;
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

const collectionCount = () => app.execute('return window.__tivoroStore.getState().collections.collections.length;');

async function openDialog() {
  await app.execute("window.dispatchEvent(new Event('__menu:import'));");
  await app.waitForSelector(DIALOG);
}

async function uploadFile(path) {
  await openDialog();
  const input = await app.session.findElement(`${DIALOG} [data-testid="import-file-input"]`);
  await app.session.typeIntoElement(input, path);
  await waitFor(() => app.execute(`return !!document.querySelector('${DIALOG} [data-testid="import-format-banner"]');`), {
    what: 'the uploaded file read',
    timeoutMs: 30_000,
  });
}

const clickImport = async () =>
  app.session.clickElement(await app.session.findElement(`${DIALOG} .tv-import-actions .tv-button-primary`));

const toastWith = (text) =>
  waitFor(
    () => app.execute('return [...document.querySelectorAll("[data-sonner-toast]")].some((t) => t.textContent.includes(arguments[0]));', text),
    { what: `the toast "${text}"`, timeoutMs: 30_000 },
  );

/** The last collection, once the dialog has closed after an import. */
async function importedCollection(before) {
  await waitFor(async () => (await collectionCount()) > before, { what: 'the imported collection', timeoutMs: 60_000 });
  return app.execute('const all = window.__tivoroStore.getState().collections.collections; return all[all.length - 1];');
}

/** Opens the request from the sidebar, sends it and answers what the echo saw. */
async function sendFromSidebar(collectionId, requestId) {
  const row = `[data-testid="tree-request"][data-id="${requestId}"]`;
  await app.waitForSelector(`[data-testid="tree-collection"][data-id="${collectionId}"]`);
  if (!(await app.execute('return !!document.querySelector(arguments[0]);', row))) {
    await app.session.clickElement(await app.session.findElement(`[data-testid="tree-collection"][data-id="${collectionId}"] .tv-tree-chevron`));
  }
  await app.waitForSelector(`[data-testid="tree-request"][data-id="${requestId}"]`);
  await app.session.clickElement(await app.session.findElement(`[data-testid="tree-request"][data-id="${requestId}"]`));
  const tabId = await waitFor(
    () =>
      app.execute(
        'const s = window.__tivoroStore.getState(); const t = s.tabs.tabsById[s.tabs.activeTabId]; return t && t.requestId === arguments[0] ? t.id : null;',
        requestId,
      ),
    { what: 'the request open in a tab' },
  );
  return sendTab(tabId);
}

async function sendTab(tabId) {
  await app.waitForSelector(`${viewOf(tabId)} [data-testid="send-button"][data-state="send"]`);
  await app.session.clickElement(await app.session.findElement(`${viewOf(tabId)} [data-testid="send-button"][data-state="send"]`));
  const response = await waitFor(
    () =>
      app.execute(
        'const t = window.__tivoroStore.getState().tabs.tabsById[arguments[0]]; return t && !t.loading && t.response ? t.response : null;',
        tabId,
      ),
    { what: 'the echo', timeoutMs: 15_000 },
  );
  assert.equal(response.status, 200, JSON.stringify(response).slice(0, 500));
  return JSON.parse(response.body);
}

const header = (echo, name) => echo.headers.filter(([key]) => key.toLowerCase() === name).map(([, value]) => value);

test('an uploaded OpenAPI YAML operation with a path parameter reaches the echo as described', async () => {
  const file = join(work, 'users.openapi.yaml');
  writeFileSync(
    file,
    [
      'openapi: 3.0.3',
      'info: {title: E2E Users}',
      `servers: [{url: "http://127.0.0.1:${peers.ports.http}/echo"}]`,
      'paths:',
      '  /users/{id}:',
      '    get:',
      '      parameters:',
      '        - {name: id, in: path, required: true, example: 42}',
      '        - {name: limit, in: query, example: 10}',
      '      responses:',
      "        '200': {description: ok, content: {application/json: {}}}",
      '',
    ].join('\n'),
  );
  const before = await collectionCount();
  await uploadFile(file);
  await clickImport();
  await toastWith('Imported "E2E Users".');
  const collection = await importedCollection(before);
  const [request] = collection.requests;
  assert.equal(request.url, `http://127.0.0.1:${peers.ports.http}/echo/users/:id?limit=10`);
  const echo = await sendFromSidebar(collection.id, request.id);
  assert.equal(echo.method, 'GET');
  assert.equal(echo.path, '/echo/users/42?limit=10');
  assert.deepEqual(header(echo, 'accept'), ['application/json']);
});

const browserCommand = (port) =>
  [
    `curl 'http://127.0.0.1:${port}/echo/orders?ref=a%20b' \\`,
    `  -X 'PUT' \\`,
    `  -H 'accept: application/json' \\`,
    `  -H 'content-type: application/json' \\`,
    `  -H 'x-quote: it'"'"'s' \\`,
    `  -b 'session=abc; theme=dark' \\`,
    `  --data-raw $'{"note":"it\\'s","lines":"a\\\\nb","euro":"€"}' \\`,
    `  --compressed`,
  ].join('\n');
const expectedBody = '{"note":"it\'s","lines":"a\\nb","euro":"€"}';

function assertBrowserCommandArrived(echo) {
  assert.equal(echo.method, 'PUT');
  assert.equal(echo.path, '/echo/orders?ref=a%20b');
  assert.deepEqual(header(echo, 'accept'), ['application/json']);
  assert.deepEqual(header(echo, 'content-type'), ['application/json']);
  assert.deepEqual(header(echo, 'x-quote'), ["it's"]);
  assert.deepEqual(header(echo, 'cookie'), ['session=abc; theme=dark']);
  assert.equal(Buffer.from(echo.body, 'base64').toString('hex'), Buffer.from(expectedBody, 'utf8').toString('hex'));
}

test('a browser-style cURL command pasted into the dialog is sent exactly', async () => {
  const before = await collectionCount();
  await openDialog();
  await app.session.clickElement(await app.session.findElement(`${DIALOG} .tv-import-tab:nth-child(2)`));
  const area = await app.session.findElement(`${DIALOG} .tv-import-text`);
  await app.session.typeIntoElement(area, browserCommand(peers.ports.http));
  await waitFor(() => app.execute(`return document.querySelector('${DIALOG} [data-testid="import-format-banner"]')?.textContent.includes('cURL detected');`), {
    what: 'cURL detected',
  });
  await clickImport();
  const collection = await importedCollection(before);
  assert.match(collection.name, /^cURL Import - /);
  assertBrowserCommandArrived(await sendFromSidebar(collection.id, collection.requests[0].id));
});

test('the same command pasted into the URL field fills the request and is sent exactly', async () => {
  const tabId = await openRequestTab(app, 'Pasted');
  await app.waitForSelector(`${viewOf(tabId)} [data-testid="url-input"]`);
  await app.execute(
    `const input = document.querySelector(arguments[0]);
     input.focus();
     const data = new DataTransfer();
     data.setData('text/plain', arguments[1]);
     input.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`,
    `${viewOf(tabId)} [data-testid="url-input"]`,
    browserCommand(peers.ports.http),
  );
  await toastWith('cURL imported successfully');
  assertBrowserCommandArrived(await sendTab(tabId));
});

test("GitHub's 13 MB description imports", async () => {
  const before = await collectionCount();
  await uploadFile(GITHUB_DESCRIPTION);
  // Watches the main thread from inside the page: the longest gap between 10 ms ticks.
  await app.execute(`window.__importGap = { max: 0, last: performance.now() };
    window.__importTimer = setInterval(() => { const now = performance.now(); const g = window.__importGap;
      g.max = Math.max(g.max, now - g.last); g.last = now; }, 10);
    window.__importStart = performance.now();`);
  await clickImport();
  // Only the id is read back while the page is watched: sending the whole collection over WebDriver blocks the page itself.
  await waitFor(async () => (await collectionCount()) > before, { what: 'the imported collection', timeoutMs: 60_000 });
  const id = await app.execute('const all = window.__tivoroStore.getState().collections.collections; return all[all.length - 1].id;');
  await app.waitForSelector(`[data-testid="tree-collection"][data-id="${id}"]`);
  const figures = await app.execute(`clearInterval(window.__importTimer);
    return { ms: performance.now() - window.__importStart, longestBlockMs: window.__importGap.max };`);
  const total = await app.execute(
    'const c = window.__tivoroStore.getState().collections.collections.find((x) => x.id === arguments[0]); return c.requests.length + c.folders.reduce((n, f) => n + f.requests.length, 0);',
    id,
  );
  assert.ok(total > 1000, `only ${total} requests`);
  console.log(`GitHub description: Import click to sidebar ${figures.ms.toFixed(0)} ms, longest main-thread block ${figures.longestBlockMs.toFixed(0)} ms`);
});

test('a YAML alias bomb fails to parse and adds nothing', async () => {
  const lines = ['openapi: 3.0.0', 'a: &a ["x","x","x","x","x","x","x","x","x"]'];
  for (let i = 1; i < 9; i++) {
    const prev = String.fromCharCode(96 + i);
    const name = String.fromCharCode(97 + i);
    lines.push(`${name}: &${name} [${Array(9).fill('*' + prev).join(',')}]`);
  }
  const file = join(work, 'bomb.yaml');
  writeFileSync(file, lines.join('\n'));
  const before = await collectionCount();
  await uploadFile(file);
  await clickImport();
  await toastWith('Import failed: Failed to parse content as JSON or YAML');
  assert.equal(await collectionCount(), before);
  assert.equal(await app.execute(`return !!document.querySelector('${DIALOG}');`), true);
});

/** Clicks the element of that role whose text is `text` (a WebDriver click, found by its text). */
async function clickByText(role, text) {
  await waitFor(
    () =>
      app.execute(
        `const entry = [...document.querySelectorAll('[role="' + arguments[1] + '"]')].find((e) => e.textContent.trim() === arguments[0]);
         document.querySelectorAll('[data-e2e-target]').forEach((e) => e.removeAttribute('data-e2e-target'));
         if (entry) entry.setAttribute('data-e2e-target', '1');
         return !!entry;`,
        text,
        role,
      ),
    { what: `the ${role} ${text}` },
  );
  await app.session.clickElement(await app.session.findElement('[data-e2e-target="1"]'));
}
const clickMenuEntry = (text) => clickByText('menuitem', text);

/** Opens the collection row's context menu and its "More" entry. */
async function openCollectionMore(collectionId) {
  await app.execute(
    `const row = document.querySelector(arguments[0]);
     const r = row.getBoundingClientRect();
     row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: r.left + 20, clientY: r.top + 5 }));`,
    `[data-testid="tree-collection"][data-id="${collectionId}"]`,
  );
  await clickMenuEntry('More');
}

const withoutIds = (value) =>
  JSON.parse(JSON.stringify(value, (key, v) => (key === 'id' || key === 'updatedAt' ? undefined : v)));

test('a collection exported from the sidebar imports back unchanged but for ids', async () => {
  const original = await app.execute(
    'return window.__tivoroStore.getState().collections.collections.find((c) => c.name === "E2E Users");',
  );
  await openCollectionMore(original.id);
  await clickMenuEntry('Export collection');
  await toastWith(`Exported to ${exportPath}`);
  const file = JSON.parse(readFileSync(exportPath, 'utf8'));
  assert.deepEqual(Object.keys(file), ['type', 'version', 'workspace', 'collection']);
  const before = await collectionCount();
  await uploadFile(exportPath);
  await clickImport();
  const back = await importedCollection(before);
  assert.notEqual(back.id, original.id);
  assert.deepEqual(withoutIds(back), withoutIds(original));
});

test('Generate Specification writes a Swagger 2.0 JSON document that validates', async () => {
  const original = await app.execute(
    'return window.__tivoroStore.getState().collections.collections.find((c) => c.name === "E2E Users");',
  );
  await openCollectionMore(original.id);
  await clickMenuEntry('Generate Specification');
  const dialog = '[role="dialog"][aria-label="Generate Specification"]';
  await app.waitForSelector(dialog);
  // The Type row, then the Format row.
  await app.session.clickElement(await app.session.findElement(`${dialog} div.tv-import-option:nth-of-type(2) .tv-select-button`));
  await clickByText('option', 'OpenAPI 2.0');
  await app.session.clickElement(await app.session.findElement(`${dialog} div.tv-import-option:nth-of-type(3) .tv-select-button`));
  await clickByText('option', 'JSON');
  await app.session.clickElement(await app.session.findElement(`${dialog} .tv-button-primary`));
  await toastWith(`Specification saved to ${openApiPath}`);
  const openApi = JSON.parse(readFileSync(openApiPath, 'utf8'));
  assert.equal(openApi.swagger, '2.0');
  assert.deepEqual(openApi.paths['/echo/users/{id}'].get.parameters[0], { name: 'id', in: 'path', required: true, type: 'string', 'x-example': '42' });
  const SwaggerParser = uiRequire('@apidevtools/swagger-parser');
  await SwaggerParser.validate(structuredClone(openApi));
  const { createConfig, lintFromString } = await import(pathToFileURL(uiRequire.resolve('@redocly/openapi-core')).href);
  const rules = ['struct', 'operation-operationId-unique', 'operation-parameters-unique', 'path-parameters-defined', 'no-identical-paths'];
  const config = await createConfig({ rules: Object.fromEntries(rules.map((rule) => [rule, 'error'])) });
  const problems = await lintFromString({ source: readFileSync(openApiPath, 'utf8'), absoluteRef: openApiPath, config });
  assert.deepEqual(problems.map((p) => `${p.ruleId}: ${p.message}`), []);
});

test('a copied code snippet, run with bash, reaches the echo exactly', async () => {
  const arrived = new Promise((resolve) => {
    peers.servers.http.once('request', (req) => {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => resolve({ method: req.method, path: req.url, headers: req.rawHeaders, body: Buffer.concat(chunks) }));
    });
  });
  const body = `{"q":"it's $(id) \${x}","e":"€"}`;
  const tabId = await app.execute(
    `const s = window.__tivoroStore;
     s.dispatch(s.actions.openTabNew(arguments[0]));
     return s.getState().tabs.activeTabId;`,
    {
      id: 'snippet-request',
      name: 'Snippet',
      method: 'PATCH',
      url: `http://127.0.0.1:${peers.ports.http}/echo/snippet/it's?x=$1`,
      params: [{ id: 'q1', key: 'x', value: '$1', enabled: true }],
      headers: [{ id: 'h1', key: 'X-Quote', value: `say "hi" $HOME`, enabled: true }, { id: 'h2', key: 'X-Empty', value: '', enabled: true }],
      body: { type: 'raw', subType: 'json', content: body },
    },
  );
  await app.waitForSelector(`${viewOf(tabId)} [aria-label="Generate code"]`);
  await app.session.clickElement(await app.session.findElement(`${viewOf(tabId)} [aria-label="Generate code"]`));
  await app.waitForSelector('[role="dialog"][aria-label="Code Snippet"]');
  await app.session.clickElement(await app.session.findElement('[role="dialog"][aria-label="Code Snippet"] [aria-label="Copy code snippet"]'));
  await toastWith('Code snippet copied to clipboard');
  const code = await app.x('xclip', '-o', '-selection', 'clipboard');
  assert.match(code, /^curl --request 'PATCH'/);
  const { execFile } = await import('node:child_process');
  await new Promise((resolve, reject) => execFile('bash', ['-c', code], (error) => (error ? reject(error) : resolve())));
  const got = await arrived;
  assert.equal(got.method, 'PATCH');
  assert.match(got.path, /^\/echo\/snippet\/it's\?x=(\$|%24)1$/);
  const headers = [];
  for (let i = 0; i < got.headers.length; i += 2) headers.push([got.headers[i].toLowerCase(), got.headers[i + 1]]);
  assert.ok(headers.some(([k, v]) => k === 'x-quote' && v === 'say "hi" $HOME'), JSON.stringify(headers));
  assert.ok(headers.some(([k, v]) => k === 'x-empty' && v === ''), JSON.stringify(headers));
  assert.equal(got.body.toString('utf8'), body);
});
