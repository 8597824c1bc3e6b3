// The program tried as a first-time user tries it, with real clicks and keys:
// request tabs opened while a page is shown, typing through a header row, find
// in a large response, the native save dialog, the look of disabled buttons,
// dialogs and toasts, and the strip's order across a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { accessSync, constants, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, waitFor, alive, ARTIFACTS, SHELL } from '../lib/harness.js';
import { openRequestTab as openInStore, sendFromTab, viewOf } from '../lib/tabs.js';

const byTestId = (id) => `[data-testid="${id}"]`;
const ACTIVE_VIEW = '[data-testid="tab-view"]:not([hidden])';
const NEEDLE = 'tail-mark';
const XSHOT = fileURLToPath(new URL('../lib/xshot.py', import.meta.url));
// As the program decides it: forced by LIBGL_ALWAYS_SOFTWARE, or no GPU render node this process can open.
const glInSoftware = () => {
  const forced = process.env.LIBGL_ALWAYS_SOFTWARE;
  if (forced && forced !== '0') return true;
  try {
    return !readdirSync('/dev/dri').some((name) => {
      if (!name.startsWith('renderD')) return false;
      try { accessSync(join('/dev/dri', name), constants.R_OK | constants.W_OK); return true; } catch { return false; }
    });
  } catch { return true; }
};

let app;
let peer;
let port;

/** About 3 MiB of JSON whose last three records, and only they, hold the needle. */
function bigJson() {
  const items = [];
  for (let i = 0; i < 30_000; i++) items.push({ id: i, name: `item ${i}`, note: 'x'.repeat(60), tags: ['a', 'b'] });
  for (let i = 0; i < 3; i++) items.push({ id: 30_000 + i, name: `${NEEDLE} ${i}` });
  return Buffer.from(JSON.stringify({ items }));
}

before(async () => {
  const big = bigJson();
  peer = http.createServer((req, res) => {
    if (req.url === '/big') {
      res.writeHead(200, { 'content-type': 'application/json', 'content-length': big.length });
      res.end(big);
    } else {
      res.writeHead(404, { 'content-length': 0 });
      res.end();
    }
  });
  port = await new Promise((resolve) => peer.listen(0, '127.0.0.1', () => resolve(peer.address().port)));
  app = await launch('new-user-faults');
  await app.waitForSelector(SHELL);
});
after(async () => {
  await app?.close();
  await new Promise((r) => (peer ? peer.close(r) : r()));
});

const state = (expr, ...args) => app.execute(`const s = window.__tivoroStore.getState(); return ${expr};`, ...args);

/** Clicks the status bar's button of that label. */
const statusButton = (label) =>
  app.execute(`[...document.querySelectorAll('[data-testid="status-bar"] button')].find((b) => b.textContent.trim() === arguments[0]).click();`, label);

const click = (css) => app.click(css);

/** A new request tab, chosen in the strip as a user would after opening it. */
async function openRequestTab(_app, name) {
  const id = await openInStore(app, name);
  const entry = `[role="tab"][data-tab-key="${id}"]`;
  await app.waitForSelector(entry);
  // A long strip scrolls; the new entry may sit past its edge.
  await app.execute('document.querySelector(arguments[0]).scrollIntoView({ inline: "nearest", block: "nearest" });', entry);
  await click(entry);
  await app.waitForSelector(`${viewOf(id)} [data-testid="url-input"]`);
  return id;
}

/** The main window, focused, so that xdotool's keys reach the page. */
async function focusWindow() {
  const [win] = await app.managedWindows();
  await app.x('xdotool', 'windowactivate', '--sync', win);
  await app.x('xdotool', 'windowfocus', '--sync', win);
  return win;
}
const keys = (...names) => app.x('xdotool', 'key', '--delay', '40', ...names);
const typeText = (text) => app.x('xdotool', 'type', '--delay', '30', text);
const activeTestId = () => app.execute('return document.activeElement?.dataset?.testid ?? document.activeElement?.getAttribute("aria-label") ?? null;');

/** The request tab shown: its id, and whether its URL field is on screen and its strip entry marked. */
async function shownRequestTab() {
  return app.execute(`const s = window.__tivoroStore.getState();
    const id = s.tabs.activeTabId;
    const view = id && document.querySelector('[data-testid="tab-view"][data-tab-id="' + id + '"]');
    const url = view && view.querySelector('[data-testid="url-input"]');
    const box = url && url.getBoundingClientRect();
    const entry = id && document.querySelector('[role="tab"][data-tab-key="' + id + '"]');
    return { id, urlVisible: !!box && box.width > 0 && box.height > 0 && !!url.offsetParent,
      marked: !!entry && entry.getAttribute('aria-selected') === 'true' };`);
}

const collectionRow = async () => {
  const id = await state('s.collections.collections.find((c) => c.workspaceId === s.workspaces.activeId)?.id');
  return `${byTestId('tree-collection')}[data-id="${id}"]`;
};

test('a request opened from the sidebar or the strip shows after a collection, vault or workspace page was shown', async () => {
  await click(byTestId('rail-collections'));
  const row = await collectionRow();
  const openCollectionPage = async () => {
    await click(`${row} .tv-tree-name`);
    await waitFor(() => state('true') && app.execute('return !!document.querySelector(".tv-tabs-body")?.innerText;'), {
      what: 'the collection page',
    });
    // The name click folds the collection; the chevron opens it again without leaving the page.
    if ((await app.execute('return document.querySelector(arguments[0]).getAttribute("aria-expanded");', row)) !== 'true') {
      await click(`${row} .tv-tree-chevron`);
    }
  };

  await openCollectionPage();
  await click(byTestId('tree-request'));
  await waitFor(async () => (await shownRequestTab()).urlVisible, { what: 'the sidebar request shown' });
  assert.equal((await shownRequestTab()).marked, true);

  await openCollectionPage();
  // The request already active, opened again from the tree.
  await click(byTestId('tree-request'));
  await waitFor(async () => (await shownRequestTab()).urlVisible, { what: 'the active request shown again' });

  await openCollectionPage();
  const before = await state('s.tabs.tabOrder.length');
  await click('[data-testid="tab-strip"] > button[aria-label="New Request"]');
  await waitFor(() => state('s.tabs.tabOrder.length === arguments[0] + 1', before), { what: 'the new tab' });
  await waitFor(async () => (await shownRequestTab()).urlVisible, { what: 'the new tab shown' });
  assert.equal((await shownRequestTab()).marked, true);

  // The vault and workspace pages give way the same way.
  await statusButton('Vault');
  await waitFor(async () => !(await shownRequestTab()).urlVisible, { what: 'the vault page' });
  await click(byTestId('tree-request'));
  await waitFor(async () => (await shownRequestTab()).urlVisible, { what: 'the request shown over the vault page' });

  // The tab already active, chosen again from global search and from history: the store does not change.
  const active = await shownRequestTab();
  const activeName = await state('s.tabs.tabsById[s.tabs.activeTabId].request.name');
  await openCollectionPage();
  await click('[aria-label^="Open global search"]');
  await app.waitForSelector(byTestId('global-search-input'));
  // Where GL runs in software (as under CI) the page is told, and dims the window behind a dialog without the blur.
  assert.deepEqual(await app.execute(`const b = getComputedStyle(document.querySelector('.tv-modal-backdrop'));
    return [document.documentElement.dataset.painting ?? null, b.webkitBackdropFilter ?? b.backdropFilter];`),
  glInSoftware() ? ['software', 'none'] : [null, 'blur(2px)']);
  await app.session.typeIntoElement(await app.session.findElement(byTestId('global-search-input')), activeName);
  // The request's own result, not a collection or another request that shares the words.
  const result = await waitFor(
    () => app.execute(`const rows = [...document.querySelectorAll('[data-testid="search-result"]')];
      return rows.findIndex((r) => r.querySelector('.tv-search-text .tv-search-name')?.textContent === arguments[0]) + 1 || null;`, activeName),
    { what: 'the request among the results' },
  );
  await click(`${byTestId('search-result')}[data-result-index="${result - 1}"]`);
  await waitFor(async () => (await shownRequestTab()).urlVisible, { what: 'the active request shown again from global search' });
  assert.equal((await shownRequestTab()).id, active.id);

  const sent = await openRequestTab(app, 'Sent once');
  await sendFromTab(app, sent, `http://127.0.0.1:${port}/none`, { summary: true });
  await click(byTestId('rail-history'));
  await click(byTestId('history-row'));
  await waitFor(async () => (await shownRequestTab()).urlVisible, { what: 'the history request shown' });
  const fromHistory = (await shownRequestTab()).id;
  await statusButton('Vault');
  await waitFor(async () => !(await shownRequestTab()).urlVisible, { what: 'the vault page again' });
  await click(byTestId('history-row'));
  await waitFor(async () => (await shownRequestTab()).urlVisible, { what: 'the active history request shown again' });
  assert.equal((await shownRequestTab()).id, fromHistory);
  await click(byTestId('rail-collections'));
});

test('Tab from a new header\'s key goes to its value, and typing there keeps the row', async () => {
  const tabId = await openRequestTab(app, 'Header typing');
  const view = viewOf(tabId);
  await click(`${view} ${byTestId('subtab-headers')}`);
  await click(`${view} ${byTestId('kv-editor-headers')} ${byTestId('kv-add')}`);
  await waitFor(() => activeTestId().then((id) => id === 'kv-key'), { what: 'the focus in the new row\'s Key' });

  await focusWindow();
  await typeText('X-Note');
  await keys('Escape', 'Tab');
  // The keys reach the page a moment after xdotool sent them.
  const focusIn = (id, what) => waitFor(() => activeTestId().then((at) => at === id), { what });
  await focusIn('kv-value', 'the focus in Value after Tab');
  await typeText('He said "a b"');
  const rows = () => state('s.tabs.tabsById[arguments[0]].request.headers.map((h) => [h.key, h.value])', tabId);
  await waitFor(async () => JSON.stringify(await rows()) === JSON.stringify([['X-Note', 'He said "a b"']]), {
    what: 'the typed row',
    timeoutMs: 5000,
  }).catch(async () => assert.deepEqual(await rows(), [['X-Note', 'He said "a b"']]));
  assert.equal(await activeTestId(), 'kv-value');
  await app.saveScreenshot('new-user-faults-header-row');

  // The same in the query parameters.
  await click(`${view} ${byTestId('subtab-params')}`);
  await click(`${view} ${byTestId('kv-editor-params')} ${byTestId('kv-add')}`);
  await waitFor(() => activeTestId().then((id) => id === 'kv-key'), { what: 'the focus in the new param\'s Key' });
  await focusWindow();
  await typeText('q');
  await keys('Tab');
  await focusIn('kv-value', 'the focus in the param\'s Value after Tab');
});

test('find in a 3 MiB body scrolls each match into view and keeps the focus in the find field', async () => {
  const tabId = await openRequestTab(app, 'Big body');
  await sendFromTab(app, tabId, `http://127.0.0.1:${port}/big`, { summary: true, timeoutMs: 20_000 });
  const view = viewOf(tabId);
  await app.waitForSelector(`${view} ${byTestId('response-body')} .cm-content`);
  // The body shows raw first, then formatted and appended in steps; a search that starts before
  // that has settled counts again (and starts over) when the formatted text is in.
  let lastLength = -1;
  await waitFor(async () => {
    const now = await app.execute(`const content = document.querySelector(arguments[0] + ' [data-testid="response-body"] .cm-content');
      const doc = content?.cmTile?.root?.view?.state.doc;
      return doc ? { lines: doc.lines, length: doc.length } : null;`, view);
    const settled = !!now && now.lines > 100_000 && now.length === lastLength;
    lastLength = now ? now.length : -1;
    return settled;
  }, { what: 'the formatted body wholly in the editor', intervalMs: 1000, timeoutMs: 60_000 });
  await focusWindow();
  await click(`${view} ${byTestId('response-body')} .cm-content`);
  await keys('ctrl+f');
  await waitFor(() => app.execute('return document.activeElement?.getAttribute("aria-label") === "Find in response";'), {
    what: 'the focus in the find field',
  });
  // Which keys the page saw, for a failure's report.
  await app.execute(`window.__seenKeys = []; window.__keyTargets = [];
    window.addEventListener('keydown', (e) => { window.__seenKeys.push(e.key); window.__keyTargets.push(e.target?.getAttribute?.('aria-label') || e.target?.tagName); }, true);
    window.__pageErrors = []; window.addEventListener('error', (e) => window.__pageErrors.push(String(e.message) + ' ' + (e.error && e.error.stack || '')));
    return true;`);
  await typeText(NEEDLE);
  const counter = () => app.execute('return document.querySelector(arguments[0]).textContent.trim();', `${view} ${byTestId('find-counter')}`);
  // A failed step says what the find bar held then, and leaves a screenshot.
  const explained = (step) => step.catch(async (err) => {
    const seen = await app.execute(`return { typed: document.activeElement?.value, focus: document.activeElement?.getAttribute('aria-label'),
      counter: document.querySelector(arguments[0])?.textContent, keys: (window.__seenKeys || []).join(' '), errors: window.__pageErrors };`, `${view} ${byTestId('find-counter')}`);
    await app.saveScreenshot('new-user-faults-find-failed');
    throw new Error(`${err.message}: ${JSON.stringify(seen)}`);
  });
  await explained(waitFor(async () => (await counter()) === '0/3', { what: 'three matches counted' }));

  // The selected match's line is inside the editor's visible box.
  const matchShown = () =>
    app.execute(`const content = document.querySelector(arguments[0] + ' [data-testid="response-body"] .cm-content');
      const view = content.cmTile.root.view;
      const pos = view.state.selection.main.from;
      const line = view.state.doc.lineAt(pos);
      const coords = view.coordsAtPos(pos);
      const box = view.scrollDOM.getBoundingClientRect();
      return { text: line.text, inside: !!coords && coords.top >= box.top && coords.bottom <= box.bottom };`, view);
  // Under a heavy load an X key can fail to reach the page at all; that is retried once, while a key
  // the page saw but that did not move the match fails the check.
  const seenCount = () => app.execute('return window.__seenKeys.length;');
  const pressSeen = async (key) => {
    const before = await seenCount();
    await keys(key);
    const seen = await waitFor(async () => (await seenCount()) > before, { what: `the page to see ${key}`, timeoutMs: 5000 }).catch(() => false);
    if (!seen) await keys(key);
  };
  for (const expected of ['1/3', '2/3', '3/3']) {
    // The first Enter may come before the find field's pause has ended: it searches the whole text typed.
    await pressSeen('Return');
    await explained(waitFor(async () => (await counter()) === expected, { what: `the counter at ${expected}` }));
    await explained(waitFor(async () => (await matchShown()).inside, { what: `match ${expected} scrolled into view` }));
    assert.match((await matchShown()).text, new RegExp(NEEDLE));
    assert.equal(await app.execute('return document.activeElement?.getAttribute("aria-label");'), 'Find in response');
  }
  await pressSeen('shift+Return');
  await explained(waitFor(async () => (await counter()) === '2/3', { what: 'Shift+Enter back to 2/3' }));
  await keys('Escape');

  // A toast takes the theme's colours, not a bare black box.
  await click(`${view} button[title="Copy"]`);
  const toast = await waitFor(
    () => app.execute(`const t = document.querySelector('[data-sonner-toast]');
      return t && { background: getComputedStyle(t).backgroundColor, theme: getComputedStyle(document.documentElement).getPropertyValue('--bg-secondary').trim() };`),
    { what: 'a toast' },
  );
  // Shot once it has slid in.
  await app.waitForSelector('[data-sonner-toast][data-mounted="true"]');
  await new Promise((r) => setTimeout(r, 500));
  await app.saveScreenshot('new-user-faults-toast');
  assert.notEqual(toast.background, 'rgb(0, 0, 0)');
  assert.notEqual(toast.background, 'rgb(255, 255, 255)');
});

test('controls look as they behave: dim disabled buttons, 13 px dialogs, one method name, themed toasts, an empty 404', async () => {
  const tabId = await openRequestTab(app, 'Looks');
  const view = viewOf(tabId);
  await app.waitForSelector(`${view} ${byTestId('save-button')}`);
  const look = (css) =>
    app.execute(`const el = document.querySelector(arguments[0]); const cs = getComputedStyle(el);
      return { opacity: Number(cs.opacity), cursor: cs.cursor, fontSize: cs.fontSize, lines: Math.round(el.getBoundingClientRect().height / parseFloat(cs.lineHeight || cs.fontSize)),
        overflow: el.scrollWidth > el.clientWidth + 1, text: el.textContent, background: cs.backgroundColor };`, css);
  const save = await look(`${view} ${byTestId('save-button')}`);
  assert.ok(save.opacity < 0.8, `a clean tab's Save is dimmed (opacity ${save.opacity})`);
  assert.equal(save.cursor, 'not-allowed');
  await app.saveScreenshot('new-user-faults-disabled-save');

  // One name per method in the picker.
  await click(`${view} ${byTestId('method-picker')}`);
  const drawn = await app.execute(`const el = document.querySelector(arguments[0]);
    return { badges: el.querySelectorAll('svg').length, words: (el.textContent.match(/GET/g) || []).length, label: el.getAttribute('aria-label') ?? el.textContent.trim() };`,
  `${view} ${byTestId('method-option-GET')}`);
  assert.equal(drawn.badges + drawn.words, 1, `GET drawn once: ${JSON.stringify(drawn)}`);
  assert.equal(drawn.label, 'GET');
  await keys('Escape');

  // The cookie manager draws its controls in the page's font size; "Add Domain" stays on one line.
  await statusButton('Cookies');
  await app.waitForSelector('[role="dialog"] input');
  const sizes = await app.execute(`const dialog = document.querySelector('[role="dialog"]');
    return [...dialog.querySelectorAll('input, button')].map((el) => getComputedStyle(el).fontSize);`);
  assert.ok(sizes.length > 0);
  assert.deepEqual([...new Set(sizes)].filter((s) => parseFloat(s) > 13), [], `dialog controls at ${sizes}`);
  const addDomain = await app.execute(`const b = [...document.querySelectorAll('[role="dialog"] button')].find((el) => el.textContent.trim() === 'Add Domain');
    const cs = getComputedStyle(b); return { height: b.getBoundingClientRect().height, line: parseFloat(cs.lineHeight) || parseFloat(cs.fontSize) * 1.4, overflow: b.scrollWidth > b.clientWidth + 1 };`);
  assert.ok(!addDomain.overflow && addDomain.height < addDomain.line * 2 + 8, `Add Domain on one line: ${JSON.stringify(addDomain)}`);
  await app.saveScreenshot('new-user-faults-cookie-manager');
  await keys('Escape');

  // The Save Request dialog's Save, disabled until a destination is chosen.
  await app.execute(`window.__tivoroStore.dispatch({ type: 'tabs/updateRequestUrl', payload: { tabId: arguments[0], url: 'http://127.0.0.1:9/x' } });`, tabId);
  await click(`${view} ${byTestId('save-button')}`);
  await app.waitForSelector('[role="dialog"]');
  const submit = await app.execute(`const b = [...document.querySelectorAll('[role="dialog"] button')].filter((el) => el.textContent.trim() === 'Save').pop();
    const cs = getComputedStyle(b); return { disabled: b.disabled, opacity: Number(cs.opacity), cursor: cs.cursor,
      inputSize: getComputedStyle(document.querySelector('[role="dialog"] input')).fontSize };`);
  // Nothing chosen yet: Save is disabled and looks it.
  assert.equal(submit.disabled, true);
  assert.ok(submit.opacity < 0.8, `disabled Save dimmed: ${JSON.stringify(submit)}`);
  assert.equal(submit.cursor, 'not-allowed');
  assert.equal(submit.inputSize, '13px');
  await app.saveScreenshot('new-user-faults-save-request');
  await keys('Escape');

  // Global search counts the collections it lists.
  await click('[aria-label^="Open global search"]');
  await app.waitForSelector(byTestId('search-count'));
  const listed = await app.execute('return document.querySelectorAll(arguments[0]).length;', byTestId('search-collection'));
  const count = await app.execute('return document.querySelector(arguments[0]).textContent;', byTestId('search-count'));
  assert.ok(listed > 0);
  assert.notEqual(count, '0 results');
  const searchSizes = await app.execute(`return [arguments[0], arguments[1]].map((css) => parseFloat(getComputedStyle(document.querySelector(css)).fontSize));`,
    byTestId('global-search-input'), byTestId('search-count'));
  assert.ok(searchSizes.every((px) => px <= 14), `global search text at ${searchSizes} px`);
  await keys('Escape');

  // An empty 404 body shows the viewer's empty state, not an editor with one line number.
  const missing = await openRequestTab(app, 'Missing');
  await sendFromTab(app, missing, `http://127.0.0.1:${port}/missing`, { summary: true });
  const body = `${viewOf(missing)} ${byTestId('response-body')}`;
  await app.waitForSelector(`${viewOf(missing)} [data-testid="response-status-line"]`);
  await app.saveScreenshot('new-user-faults-empty-404');
  const shown = await app.execute(`const el = document.querySelector(arguments[0]);
    return { editor: !!el.querySelector('.cm-editor'), kind: el.dataset.bodyKind, empty: !!el.querySelector('[data-testid="response-body-empty"]'),
      body: JSON.stringify(window.__tivoroStore.getState().tabs.tabsById[arguments[1]].response.body) };`, body, missing);
  assert.deepEqual({ editor: shown.editor, empty: shown.empty }, { editor: false, empty: true }, JSON.stringify(shown));
});

test('the save dialog is named for Tivoro, starts in the home folder, then in the last folder used, and takes the page\'s theme', async () => {
  const home = app.dirs.home;
  const sub = join(home, 'exports');
  mkdirSync(sub, { recursive: true });
  // Every window seen so far: a closed dialog may stay mapped a moment after it answered.
  const seen = new Set(await app.managedWindows());
  const saveThrough = async (typed, shot) => {
    await app.execute(`window.__saved = null;
      window.desktopAPI.saveFile({ content: 'aGk=', isBase64: true, binary: true, defaultPath: 'proposed.txt' })
        .then((v) => { window.__saved = v; }, (e) => { window.__saved = { error: String(e) }; });`);
    const dialog = await waitFor(async () => (await app.managedWindows()).find((id) => !seen.has(id)), { what: 'the save dialog' });
    seen.add(dialog);
    const names = { title: await app.property(dialog, 'WM_NAME'), klass: await app.property(dialog, 'WM_CLASS') };
    await new Promise((r) => setTimeout(r, 600));
    // The dialog is a window of its own: its pixels come from X, with their mean brightness.
    const brightness = Number((await app.x('python3', XSHOT, dialog, join(ARTIFACTS, `${shot}.png`))).trim());
    await app.x('xdotool', 'windowfocus', '--sync', dialog);
    await app.x('xdotool', 'key', '--window', dialog, 'ctrl+a');
    await app.x('xdotool', 'type', '--delay', '15', typed);
    await new Promise((r) => setTimeout(r, 300));
    await app.x('xdotool', 'key', 'Return');
    const saved = await waitFor(() => app.execute('return window.__saved;'), { what: 'the save answer' });
    await waitFor(async () => !(await app.managedWindows()).includes(dialog), { what: 'the dialog gone' });
    return { names, saved, brightness };
  };

  assert.deepEqual(await app.invoke('set_titlebar_theme', { theme: 'dark' }), { ok: true, value: null, keys: null });
  const first = await saveThrough('first.txt', 'new-user-faults-save-dialog-dark');
  assert.match(`${first.names.title} ${first.names.klass}`, /"Tivoro"|Tivoro/);
  assert.doesNotMatch(first.names.title, /"tivoro"/);
  assert.deepEqual(first.saved, { success: true, filePath: join(home, 'first.txt') });
  assert.ok(first.brightness < 110, `a dark dialog on the dark theme (mean brightness ${first.brightness})`);

  const second = await saveThrough(join(sub, 'second.txt'), 'new-user-faults-save-dialog-typed');
  assert.equal(second.saved.filePath, join(sub, 'second.txt'));
  await app.invoke('set_titlebar_theme', { theme: 'light' });
  const third = await saveThrough('third.txt', 'new-user-faults-save-dialog-light');
  assert.deepEqual(third.saved, { success: true, filePath: join(sub, 'third.txt') });
  assert.deepEqual(readFileSync(join(sub, 'third.txt')), Buffer.from('hi'));
  assert.equal(existsSync(join(home, 'third.txt')), false);
  assert.ok(third.brightness > 150, `a light dialog on the light theme (mean brightness ${third.brightness})`);
});

test('four tabs come back after a restart in the same order with the same one active', async () => {
  await app.execute(`const s = window.__tivoroStore;
    s.dispatch(s.actions.closeAllTabs ? s.actions.closeAllTabs() : { type: 'tabs/closeAllTabs' });`);
  const names = ['Alpha', 'Bravo', 'Charlie', 'Delta'];
  const ids = [];
  for (const name of names) ids.push(await openRequestTab(app, name));
  // The third one active.
  await click(`[role="tab"][data-tab-key="${ids[2]}"]`);
  await waitFor(() => state('s.tabs.activeTabId === arguments[0]', ids[2]), { what: 'the third tab active' });
  const strip = () =>
    app.execute(`return [...document.querySelectorAll('[role="tab"][data-tab-key]')].map((t) => t.getAttribute('data-tab-key'))
      .filter((key) => !/^(collection:|vault$|manage-workspace$)/.test(key));`);
  assert.deepEqual(await strip(), ids);

  const pid = app.pid;
  await click('.tv-window-close');
  await waitFor(() => !alive(pid), { what: 'the program to end', timeoutMs: 10_000 });
  await app.restart();
  await app.waitForSelector(SHELL);
  await waitFor(() => state('s.tabs.tabOrder.length === 4'), { what: 'the four tabs restored' });
  assert.deepEqual(await state('s.tabs.tabOrder'), ids);
  assert.equal(await state('s.tabs.activeTabId'), ids[2]);
  await waitFor(async () => JSON.stringify(await strip()) === JSON.stringify(ids), { what: 'the strip in the same order' });
  assert.equal(
    await app.execute('return document.querySelector(\'[role="tab"][aria-selected="true"]\')?.getAttribute("data-tab-key");'),
    ids[2],
  );
});
