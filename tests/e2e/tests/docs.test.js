// The collection page, its docs and the description editor in the real program:
// hostile descriptions stay inert, links leave only through the desktop's
// https handler, and edits to names, auth, folder descriptions and examples
// land where they belong and survive a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { alive, launch, SHELL, waitFor } from '../lib/harness.js';
import { sendFromTab } from '../lib/tabs.js';
import { Keys } from '../lib/webdriver.js';
import { startPeers } from '../../peers/http_peers.mjs';

let app;
let peers;
let certDir;
let opened;
let pixelHits = 0;

/** A stand-in browser for https links: the desktop entry records each URL it is given. */
function installHttpsHandler(dirs) {
  opened = join(dirs.home, 'opened.txt');
  const script = join(dirs.home, 'e2e-browser.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(dirs.data, 'applications'), { recursive: true });
  writeFileSync(join(dirs.data, 'applications', 'tivoro-e2e-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=E2E browser\nExec=${script} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`);
  writeFileSync(join(dirs.config, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=tivoro-e2e-browser.desktop\n');
}

before(async () => {
  certDir = mkdtempSync(join(tmpdir(), 'tivoro-e2e-peers-'));
  peers = await startPeers(certDir);
  peers.servers.http.on('request', (req) => { if (req.url.startsWith('/pixel')) pixelHits++; });
  app = await launch('docs', { beforeStart: (a) => installHttpsHandler(a.dirs) });
});
after(async () => {
  await app?.close();
  await peers?.close();
  if (certDir) rmSync(certDir, { recursive: true, force: true });
});

const ID = 'docs-e2e';
const pixel = () => `http://127.0.0.1:${peers.ports.http}/pixel`;
const hostile = () => [
  '<style>body{display:none}</style>',
  '<img src=x onerror="window.__xss=1">',
  '<div style="position:fixed;inset:0;background:red">overlay</div>',
  '<form><input type=password><button>Sign in</button></form>',
  '<iframe src="javascript:window.__xss=1"></iframe>',
  '<svg><a href="javascript:window.__xss=1"><text>svg</text></a></svg>',
  `![remote pixel](${pixel()}.png) <img src="${pixel()}.gif">`,
  '[js](javascript:window.__xss=1) [relative](other/page.html)',
  '**Bold** and a [safe link](https://docs.example.test/guide?x=1)',
].join('\n\n');

const clickByText = (css, text) =>
  app.execute(`[...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]).click();`, css, text);
/** Opens the collection's branch of the sidebar tree, if it is folded. */
async function unfold() {
  const row = `[data-testid="tree-collection"][data-id="${ID}"]`;
  await app.waitForSelector(row);
  await app.execute(`const row = document.querySelector(arguments[0]);
    if (row.getAttribute('aria-expanded') === 'false') row.querySelector('.tv-tree-chevron').click();`, row);
}
const stored = () => app.execute(`const c = window.__tivoroStore.getState().collections.collections.find((c) => c.id === arguments[0]);
  return c ? { name: c.name, auth: c.auth.type, user: c.auth.basic?.username, folder: c.folders[0]?.description } : null;`, ID);

test('a collection with hostile descriptions shows inert overview and docs; an https link reaches the desktop handler', async () => {
  await app.waitForSelector(SHELL);
  await waitFor(() => app.execute('return !!window.__tivoroStore;'), { what: 'store' });
  await app.execute(
    `window.__tivoroStore.dispatch({ type: 'collections/importCollection', payload: arguments[0] });`,
    {
      id: ID, name: 'Docs E2E', workspaceId: await app.execute('return window.__tivoroStore.getState().workspaces.activeId;'),
      description: hostile(),
      auth: { type: 'basic', basic: { username: 'ada', password: 's3cret' } },
      requests: [{ id: 'r1', name: 'List', method: 'GET', url: '{{baseUrl}}/items', params: [], headers: [], body: { type: 'none' },
        description: hostile(), auth: { type: 'inherit' } }],
      folders: [{ id: 'f1', name: 'Accounts', description: '', requests: [], folders: [] }],
    },
  );
  const row = `[data-testid="tree-collection"][data-id="${ID}"]`;
  await app.waitForSelector(row);
  await app.session.clickElement(await app.session.findElement(row));
  await app.waitForSelector('[data-testid="collection-page"] [data-testid="markdown-view"]');
  const before = await app.execute('return location.href;');
  await app.execute(`[...document.querySelectorAll('[data-testid="markdown-view"] a')].find((a) => a.textContent === 'relative').click();`);
  await app.execute(`[...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent === 'Docs').click();`);
  await app.waitForSelector('[data-testid="api-reference"] [data-testid="endpoint-docs"]');
  await app.saveScreenshot('docs-api-reference');
  const seen = await app.execute(`return {
    xss: typeof window.__xss,
    href: location.href,
    shell: !!document.querySelector(${JSON.stringify(SHELL)}) && getComputedStyle(document.body).display !== 'none',
    left: document.querySelectorAll('[data-testid="collection-page"] :is(style, form, iframe, [style*="fixed"]), [data-testid="markdown-view"] svg').length,
    remote: [...document.querySelectorAll('[data-testid="collection-page"] img')].filter((i) => !i.src.startsWith('data:')).length,
    curl: document.querySelector('[data-testid="endpoint-docs"] pre')?.closest('article')?.textContent.includes("-u 'ada:••••••••'"),
  };`);
  assert.deepEqual(seen, { xss: 'undefined', href: before, shell: true, left: 0, remote: 0, curl: true });

  // A real click on the rendered https link, inside the Docs tab.
  const link = await app.session.findElement('[data-testid="api-reference"] [data-testid="endpoint-docs"] a[href^="https://docs.example.test/"]');
  await app.session.clickElement(link);
  await waitFor(() => existsSync(opened) && readFileSync(opened, 'utf8').includes('\n'), { what: 'the https handler to run', timeoutMs: 20_000 });
  assert.equal(readFileSync(opened, 'utf8'), 'https://docs.example.test/guide?x=1\n');
  assert.equal(await app.execute('return location.href;'), before);
  assert.equal(pixelHits, 0, 'a remote image in a description was fetched');
});

test('a rename closed without Save is dropped; an auth type change and a folder description saved with Ctrl+Enter survive a restart', async () => {
  await app.execute(`document.querySelector('[title="Rename collection"]').click();`);
  await app.waitForSelector('[aria-label="Collection name"]');
  await app.execute(`const input = document.querySelector('[aria-label="Collection name"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'Renamed only here');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
  await waitFor(async () => (await app.execute(`return document.querySelector('[title="Rename collection"]')?.textContent;`)) === 'Renamed only here', { what: 'the page name' });
  await clickByText('[data-testid="collection-page"] [role="tab"]', 'Authorization');
  await app.waitForSelector('[data-testid="auth-type-select"] button');
  await app.execute(`document.querySelector('[data-testid="auth-type-select"] button').click();`);
  await app.waitForSelector('[role="option"]');
  await clickByText('[role="option"]', 'Bearer Token');
  await app.execute(`document.querySelector('[data-tab-key="collection:${ID}"] .tv-tab-close').click();`);
  await waitFor(async () => !(await app.execute(`return !!document.querySelector('[data-testid="collection-page"]');`)), { what: 'the page to close' });

  // The folder's description, typed as keys and kept with Ctrl+Enter.
  await unfold();
  await app.waitForSelector('[data-testid="tree-folder"][data-id="f1"]');
  await app.session.clickElement(await app.session.findElement('[data-testid="tree-folder"][data-id="f1"]'));
  await app.waitForSelector('[data-testid="folder-view"] [data-testid="markdown-editor"]');
  await app.session.clickElement(await app.session.findElement('[data-testid="folder-view"] [data-testid="markdown-editor"]'));
  await app.waitForSelector('[data-testid="folder-view"] textarea[aria-label="Description"]');
  await waitFor(() => app.execute(`return document.activeElement?.getAttribute('aria-label') === 'Description';`), { what: 'the description field to take the focus' });
  await app.session.typeIntoElement(await app.session.findElement('[data-testid="folder-view"] textarea[aria-label="Description"]'), 'Accounts **live** here');
  await app.session.chord(Keys.CONTROL, Keys.ENTER);
  await app.waitForSelector('[data-testid="folder-view"] [data-testid="markdown-view"] strong');
  assert.deepEqual(await stored(), { name: 'Docs E2E', auth: 'bearer', user: 'ada', folder: 'Accounts **live** here' });

  const pid = app.pid;
  await app.execute(`document.querySelector('.tv-window-close').click();`);
  await waitFor(() => !alive(pid), { what: 'the program to end', timeoutMs: 10_000 });
  await app.restart();
  await app.waitForSelector(SHELL);
  await waitFor(async () => (await app.execute('return !!window.__tivoroStore;')) && (await stored()) != null, { what: 'the collection after restart' });
  assert.deepEqual(await stored(), { name: 'Docs E2E', auth: 'bearer', user: 'ada', folder: 'Accounts **live** here' });
});

test('an /echo response saved as an example opens, renames and is deleted with its tab', async () => {
  const examples = () => app.execute(`const c = window.__tivoroStore.getState().collections.collections.find((c) => c.id === arguments[0]);
    return c.requests[0].examples?.map((e) => e.name) ?? [];`, ID);
  await unfold();
  await app.waitForSelector('[data-testid="tree-request"][data-id="r1"]');
  await app.session.clickElement(await app.session.findElement('[data-testid="tree-request"][data-id="r1"]'));
  const tabId = await waitFor(() => app.execute(`const s = window.__tivoroStore.getState().tabs;
    return s.tabsById[s.activeTabId]?.requestId === 'r1' && s.activeTabId;`), { what: 'the request tab' });
  const tab = await sendFromTab(app, tabId, `http://127.0.0.1:${peers.ports.http}/echo?q=1`);
  assert.equal(tab.response.status, 200);
  await app.session.clickElement(await app.session.findElement('[data-testid="save-example-button"]'));
  await app.waitForSelector('#dialog-input');
  await clickByText('.tv-dialog-actions button', 'Save');
  await waitFor(async () => (await examples()).length === 1, { what: 'the example to be stored' });
  const [saved] = await examples();

  await app.execute(`document.querySelector('[data-testid="tree-request"][data-id="r1"] .tv-tree-chevron').click();`);
  await app.waitForSelector('[data-testid="tree-example"]');
  await app.session.clickElement(await app.session.findElement('[data-testid="tree-example"]'));
  await app.waitForSelector('[data-testid="example-view"] [data-testid="response-viewer"]');
  assert.equal(await app.execute(`return document.querySelector('[data-testid="example-view"] .tv-example-name').textContent;`), saved);
  await app.saveScreenshot('docs-example-view');

  await app.session.clickElement(await app.session.findElement('[data-testid="example-view"] .tv-example-name'));
  await app.waitForSelector('[aria-label="Example name"]');
  await app.execute(`const input = document.querySelector('[aria-label="Example name"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'Echo');
    input.dispatchEvent(new Event('input', { bubbles: true }));`);
  await app.session.typeIntoElement(await app.session.findElement('[aria-label="Example name"]'), ` answer${Keys.ENTER}`);
  await waitFor(async () => (await examples())[0] === 'Echo answer', { what: 'the rename to be stored' });
  assert.equal(await app.execute(`return document.querySelector('[data-testid="tree-example"]').textContent;`), 'Echo answer');

  await app.session.clickElement(await app.session.findElement('[data-testid="example-view"] .tv-example-delete'));
  await waitFor(async () => !(await app.execute(`return !!document.querySelector('[data-testid="example-view"]');`)), { what: 'the example tab to close' });
  await waitFor(() => app.execute(`return [...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes('Example deleted'));`), { what: 'the toast' });
  assert.deepEqual(await examples(), []);
});
