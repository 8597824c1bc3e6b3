// The window chrome the page draws, driven on the X display: the keys of the
// shortcut table and of the in-window menu, zoom, themes across a restart,
// the title bar's drag and double-click, the Edit menu's Paste and the tab
// strip's list of hidden tabs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startPeers } from '../../peers/http_peers.mjs';
import { launch, waitFor, SHELL } from '../lib/harness.js';
import { openRequestTab, sendFromTab, viewOf } from '../lib/tabs.js';

let app;
let win;
let echo;
let peers;
let work;
let linksLog;
const hits = [];
const appConfig = JSON.parse(readFileSync(new URL('../../../config/app.json', import.meta.url), 'utf8'));

const nextFrames = `const [done] = arguments; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`;
const inStore = (fn, ...args) => app.execute(`return (${fn})(window.__tivoroStore.getState(), ...arguments);`, ...args);
// Keys go to the focused window as typed; an event sent to a window id is not seen by the view.
const press = async (...keys) => {
  await app.x('xdotool', 'windowfocus', '--sync', win);
  await app.x('xdotool', 'key', '--clearmodifiers', ...keys);
  await app.executeAsync(nextFrames);
};
const pressTimes = async (n, keys) => press(...Array(n).fill(keys));
const zoom = () => app.execute(`return Number.parseFloat(document.documentElement.style.zoom || '1');`);
const dialogNamed = (name) => app.execute(`return !!document.querySelector('[role="dialog"][aria-label="' + arguments[0] + '"]');`, name);

async function ready() {
  await app.waitForSelector(SHELL);
  await app.executeAsync(nextFrames);
  [win] = await app.programWindows();
  await app.x('xdotool', 'windowfocus', '--sync', win);
}

/** Clicks the centre of the element at `selector` with the real pointer. */
async function clickAt(selector, button = '1', repeat = 1, fromLeft = null) {
  const at = await app.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    const z = Number.parseFloat(document.documentElement.style.zoom || '1');
    const x = arguments[1] === null ? r.left + r.width / 2 : r.left + arguments[1];
    return { x: Math.round(x * z), y: Math.round((r.top + r.height / 2) * z) };`, selector, fromLeft);
  await app.x('xdotool', 'mousemove', '--window', win, String(at.x), String(at.y), 'click', '--repeat', String(repeat), button);
  await app.executeAsync(nextFrames);
  return at;
}

before(async () => {
  echo = createServer((req, res) => {
    hits.push(`${req.method} ${req.url}`);
    res.writeHead(200, { 'content-type': 'text/plain' });
    res.end('ok');
  });
  await new Promise((r) => echo.listen(0, '127.0.0.1', r));
  work = mkdtempSync(join(tmpdir(), 'tivoro-e2e-chrome-'));
  peers = await startPeers(join(work, 'certs'));
  // The settings' Browse buttons get these files, in this order, from the host's scripted dialogs.
  const queue = join(work, 'dialogs.json');
  writeFileSync(queue, JSON.stringify([
    { expect: 'open', path: peers.certs.clientPfx },
    { expect: 'open', path: peers.certs.caCert },
  ]));
  // The run's own https handler writes each opened address to a file instead of starting a browser.
  linksLog = join(work, 'links.log');
  const catcher = join(work, 'catch-link.sh');
  writeFileSync(catcher, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${linksLog}'\n`);
  chmodSync(catcher, 0o755);
  app = await launch('chrome', {
    beforeStart: (a) => {
      a.env.TIVORO_SCRIPTED_DIALOGS = queue;
      mkdirSync(join(a.dirs.data, 'applications'), { recursive: true });
      writeFileSync(join(a.dirs.data, 'applications', 'tivoro-catch-link.desktop'),
        `[Desktop Entry]\nType=Application\nName=Catch link\nExec=${catcher} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`);
      writeFileSync(join(a.dirs.config, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=tivoro-catch-link.desktop\n');
    },
  });
  await ready();
});
after(async () => {
  await app?.close();
  await new Promise((r) => echo.close(r));
  await peers?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('menu and shortcut keys work right after start', async () => {
  await press('ctrl+t');
  await waitFor(async () => (await inStore((s) => s.tabs.tabOrder.length)) === 1, { what: 'a tab from Ctrl+T' });
  // Each key's effect is waited for: the key reaches the page after the frames `press` waits.
  const newCollections = () => inStore((s) => s.collections.collections.filter((c) => c.name === 'New Collection').length);
  await press('ctrl+shift+n');
  await waitFor(async () => (await newCollections()) === 1, { what: 'a collection from Ctrl+Shift+N' });
  const sidebarShown = () => app.execute(`return !!document.querySelector('[data-testid="sidebar"]');`);
  await press('ctrl+b');
  await waitFor(async () => !(await sidebarShown()), { what: 'the sidebar hidden by Ctrl+B' });
  await press('ctrl+b');
  await waitFor(sidebarShown, { what: 'the sidebar shown again by Ctrl+B' });
  assert.equal(await newCollections(), 1);
  for (const [keys, dialog] of [
    ['ctrl+comma', 'Settings'],
    ['ctrl+k', null],
    ['ctrl+o', 'Import'],
  ]) {
    await press(keys);
    if (dialog) await waitFor(() => dialogNamed(dialog), { what: `${dialog} from ${keys}` });
    else await app.waitForSelector('[role="dialog"]');
    await press('Escape');
    await waitFor(async () => !(await app.execute(`return !!document.querySelector('[role="dialog"]');`)), { what: `${keys} closed` });
  }
  await press('ctrl+e');
  await waitFor(async () => (await inStore((s) => s.settings.sidebarActiveTab)) === 'environment', { what: 'the environments tab from Ctrl+E' });
  await app.execute(`window.__tivoroStore.dispatch({ type: 'settings/setSidebarActiveTab', payload: 'collections' }); return true;`);
});

test('Ctrl+Enter sends once from the URL field, the body editor and a sidebar button; Ctrl+Shift+Enter opens a tab and sends nothing', async () => {
  const url = `http://127.0.0.1:${echo.address().port}/echo`;
  const tabId = await openRequestTab(app, 'Keys');
  const view = viewOf(tabId);
  const field = `${view} [data-testid="url-input"]`;
  await app.waitForSelector(field);
  await app.session.typeIntoElement(await app.session.findElement(field), url);
  const sends = () => inStore((s) => s.history.requests.length);
  // Each place the key is pressed from sends exactly one request.
  const sendOnceFrom = async (where, focus) => {
    await focus();
    hits.length = 0;
    const sent = await sends();
    await press('ctrl+Return');
    await waitFor(async () => hits.length >= 1 && (await sends()) > sent && !(await inStore((s, id) => s.tabs.tabsById[id].loading, tabId)), {
      what: `the send from ${where} to end`,
    });
    assert.deepEqual(hits, ['GET /echo'], `from ${where}`);
  };
  await sendOnceFrom('the URL field', () => clickAt(field));

  await app.session.clickElement(await app.session.findElement(`${view} [data-testid="subtab-body"]`));
  await app.session.clickElement(await app.session.findElement(`${view} [data-testid="body-type-raw"]`));
  await app.waitForSelector(`${view} [data-testid="body-editor"] .cm-content`);
  await sendOnceFrom('the body editor', async () => {
    await clickAt(`${view} [data-testid="body-editor"] .cm-content`);
    await waitFor(() => app.execute('return !!document.activeElement?.closest(\'[data-testid="body-editor"]\');'), { what: 'the body editor focused' });
  });
  await sendOnceFrom('a sidebar button', async () => {
    await app.execute('document.querySelector(\'[data-testid="rail-collections"]\').focus(); return true;');
    await waitFor(() => app.execute('return document.activeElement?.dataset?.testid === "rail-collections";'), { what: 'the rail button focused' });
  });

  await clickAt('[data-testid="tree-request"]');
  await app.executeAsync(nextFrames);
  const before = await inStore((s) => s.tabs.tabOrder.length);
  const sentBefore = await sends();
  await press('ctrl+shift+Return');
  await waitFor(async () => (await inStore((s) => s.tabs.tabOrder.length)) === before + 1, { what: 'the new tab' });
  await app.executeAsync(nextFrames);
  assert.equal(await sends(), sentBefore);
  assert.deepEqual(hits, ['GET /echo']);
});

test('a certificate chosen by Browse signs the mTLS handshake; without a host it signs none', async () => {
  const byLabel = (label) => `[role="dialog"][aria-label="Settings"] [aria-label="${label}"]`;
  const clickText = (css, text) =>
    app.execute(`[...document.querySelectorAll(arguments[0])].find((b) => b.textContent.trim() === arguments[1]).click(); return true;`, css, text);
  const type = async (css, text) => app.session.typeIntoElement(await app.session.findElement(css), text);
  const cert = () => inStore((s) => s.settings.clientCertificates[0] ?? null);
  await press('ctrl+comma');
  await waitFor(() => dialogNamed('Settings'), { what: 'the settings dialog' });
  await waitFor(() => clickText('[aria-label="Settings sections"] button', 'Certificates'), { what: 'the certificates section' });
  await waitFor(() => clickText('[role="dialog"] button', 'Add certificate'), { what: 'Add certificate' });
  await app.waitForSelector(byLabel('Host (required)'));
  await type(byLabel('Host (required)'), '127.0.0.1');
  await app.session.clickElement(await app.session.findElement(byLabel('Browse for PFX / PKCS#12')));
  await waitFor(async () => (await cert())?.pfxPath === peers.certs.clientPfx, { what: 'the PFX path from Browse' });
  await app.session.clickElement(await app.session.findElement(byLabel('Browse for CA bundle (optional)')));
  await waitFor(async () => (await cert())?.caPath === peers.certs.caCert, { what: 'the CA path from Browse' });
  await type(byLabel('Passphrase for certificate 127.0.0.1'), peers.certs.pfxPassphrase);
  await waitFor(async () => (await cert())?.passphrase === peers.certs.pfxPassphrase, { what: 'the passphrase typed' });
  await press('Escape');
  await waitFor(async () => !(await dialogNamed('Settings')), { what: 'the settings dialog closed' });

  const whoami = async () => {
    const tabId = await openRequestTab(app, 'Who am I');
    const tab = await sendFromTab(app, tabId, `https://127.0.0.1:${peers.ports.mtls}/whoami`);
    assert.equal(tab.response?.status, 200, JSON.stringify(tab.error ?? tab.response?.body));
    return JSON.parse(tab.response.body);
  };
  const seen = await whoami();
  assert.equal(seen.subject, 'tivoro-client');
  assert.equal(seen.authorized, true);

  // Without a host the record still lends its CA bundle but offers its identity to no server.
  await app.execute(`const s = window.__tivoroStore;
    s.dispatch({ type: 'settings/setClientCertificates', payload: s.getState().settings.clientCertificates.map((c) => ({ ...c, domain: '' })) });
    return true;`);
  assert.equal((await whoami()).subject, null);
});

test('the links the program opens are the ones config/app.json names', async () => {
  // Compared as parsed addresses: "https://tivoro.app" opens as "https://tivoro.app/".
  const href = (url) => new URL(url).href;
  const opened = () => (existsSync(linksLog) ? readFileSync(linksLog, 'utf8').split('\n').filter(Boolean).map(href) : []);
  const expectOpened = async (what, url) => {
    await waitFor(() => opened().includes(href(url)), { what: `${what} opened (seen: ${opened().join(', ')})` });
  };
  const helpItem = async (action) => {
    await app.execute(`[...document.querySelectorAll('.tv-menubar-label')].find((l) => l.textContent.trim() === 'Help').click(); return true;`);
    await app.waitForSelector(`[data-testid="menubar-dropdown"] [data-action="${action}"]`);
    await clickAt(`[data-testid="menubar-dropdown"] [data-action="${action}"]`);
  };
  await helpItem('docs');
  await expectOpened('Documentation', appConfig.docsUrl);
  await helpItem('release-notes');
  await expectOpened('Release Notes', appConfig.releaseNotesUrl);
  await clickAt('[data-testid="rail-help"]');
  await expectOpened('the rail\'s Help', appConfig.docsWelcomeUrl);
  await helpItem('about');
  await waitFor(() => app.execute(`return !!document.querySelector('[role="dialog"] .tv-link-button');`), { what: 'the about dialog' });
  await app.execute(`document.querySelector('[role="dialog"] .tv-link-button').click(); return true;`);
  await expectOpened('the website', appConfig.websiteUrl);
  await press('Escape');
  assert.deepEqual(opened(), [appConfig.docsUrl, appConfig.releaseNotesUrl, appConfig.docsWelcomeUrl, appConfig.websiteUrl].map(href));
});

test('zoom keys: 12× in stops at 2, 20× out at 0.5, Ctrl+0 resets, a reload forgets it', async () => {
  try {
    await zoomKeys();
  } finally {
    // A failure here must not leave the later checks' pointer maths at another zoom.
    await app.execute(`document.documentElement.style.removeProperty('zoom'); return true;`);
  }
});

async function zoomKeys() {
  await pressTimes(12, 'ctrl+equal');
  await waitFor(async () => (await zoom()) === 2, { what: 'zoom 2' });
  await pressTimes(20, 'ctrl+minus');
  await waitFor(async () => (await zoom()) === 0.5, { what: 'zoom 0.5' });
  // A key reaches the page after the UI process hands it on: wait for its effect, not two frames.
  await press('ctrl+KP_Add');
  await waitFor(async () => (await zoom()) === 0.6, { what: 'zoom 0.6 from the keypad' });
  await press('ctrl+0');
  await waitFor(async () => (await zoom()) === 1, { what: 'zoom 1' });
  await pressTimes(5, 'ctrl+equal');
  await waitFor(async () => (await zoom()) === 1.5, { what: 'zoom 1.5' });

  // At 1.5 a tab's context menu still opens at the pointer.
  const at = await clickAt('[data-testid="tab-entry"]', '3');
  await app.waitForSelector('.tv-menu');
  const menu = await app.execute(`const r = document.querySelector('.tv-menu').getBoundingClientRect();
    const z = Number.parseFloat(document.documentElement.style.zoom || '1');
    return { x: r.left * z, y: r.top * z };`);
  await app.saveScreenshot('chrome-zoomed-menu');
  assert.ok(Math.abs(menu.x - at.x) <= 2 && Math.abs(menu.y - at.y) <= 2, `menu at ${JSON.stringify(menu)}, pointer at ${JSON.stringify(at)}`);
  await press('Escape');

  await app.reloadPage();
  await ready();
  assert.equal(await zoom(), 1);
}

test('Edit > Paste puts the clipboard into the field that had focus, and the store sees it', async () => {
  const tabId = await openRequestTab(app, 'Paste');
  const field = `${viewOf(tabId)} [data-testid="url-input"]`;
  await app.waitForSelector(field);
  await clickAt(field);
  await app.x('sh', '-c', 'printf %s "https://paste.test/from-clipboard" | xclip -selection clipboard -t text/plain');
  await clickAt('.tv-menubar-label:nth-child(2)');
  await app.waitForSelector('[data-testid="menubar-dropdown"]');
  await clickAt('[data-testid="menubar-dropdown"] [data-action="edit-paste"]');
  await waitFor(async () => (await inStore((s, id) => s.tabs.tabsById[id].request.url, tabId)) === 'https://paste.test/from-clipboard', {
    what: 'the pasted URL in the store',
  });
});

test('the title bar: double-click maximizes and restores; a drag moves the window', async () => {
  const maximized = async () => (await app.wmState(win)).includes('MAXIMIZED_VERT');
  // The empty strip left of the centred search button.
  await clickAt('.tv-titlebar-fill', '1', 2, 20);
  await waitFor(maximized, { what: 'maximized' });
  // Past the double-click time, so the next pair is a double-click of its own and not clicks three and four.
  await new Promise((r) => setTimeout(r, 700));
  await clickAt('.tv-titlebar-fill', '1', 2, 20);
  await waitFor(async () => !(await maximized()), { what: 'restored' });

  const start = await app.geometry(win);
  const at = await app.execute(`const r = document.querySelector('.tv-titlebar-fill').getBoundingClientRect(); return { x: Math.round(r.left + 20), y: Math.round(r.top + r.height / 2) };`);
  await app.x('xdotool', 'mousemove', '--window', win, String(at.x), String(at.y), 'mousedown', '1');
  // The move begins once the pointer travels; the window manager then follows it.
  for (let i = 0; i < 6; i++) {
    await app.x('xdotool', 'mousemove_relative', '--', '20', '15');
    await new Promise((r) => setTimeout(r, 150));
  }
  await app.x('xdotool', 'mouseup', '1');
  await waitFor(async () => {
    const now = await app.geometry(win);
    return Math.abs(now.x - start.x) > 50 && Math.abs(now.y - start.y) > 30;
  }, { what: 'the window to move' });
});

test('twenty tabs at 1000 px: Tab actions lists exactly the ones not fully visible', async () => {
  if ((await app.wmState(win)).includes('MAXIMIZED_VERT')) await app.invoke('toggle_maximize');
  await app.x('xdotool', 'windowsize', '--sync', win, '1000', '700');
  await app.execute(`const s = window.__tivoroStore;
    for (let i = 1; i <= 20; i++) s.dispatch(s.actions.openTabNew({ id: crypto.randomUUID(), name: 'Overflow ' + i, method: 'GET', url: '', params: [], headers: [], body: { type: 'none' } }));
    return true;`);
  await app.waitForSelector('.tv-tabbar-fade');
  // The visibility observer reports asynchronously: read the menu once its report is in. A scroll
  // position rounds to whole pixels, so an entry cut by less than one counts as visible.
  let seen;
  await waitFor(async () => {
    await clickAt('[aria-label="Tab actions"]');
    await app.waitForSelector('.tv-menu');
    seen = await app.execute(`const strip = document.querySelector('.tv-tabbar-scroll').getBoundingClientRect();
      const hidden = [...document.querySelectorAll('[data-testid="tab-entry"]')]
        .filter((e) => { const r = e.getBoundingClientRect(); return r.left < strip.left - 1 || r.right > strip.right + 1; })
        .map((e) => e.title);
      const listed = [...document.querySelectorAll('.tv-menu .tv-menu-label')].map((e) => e.textContent)
        .filter((t) => t !== 'Close All Tabs' && t !== 'Close Unmodified Tabs');
      return { hidden, listed };`);
    await press('Escape');
    return seen.hidden.length > 0 && JSON.stringify(seen.hidden) === JSON.stringify(seen.listed);
  }, { what: 'Tab actions to list the hidden tabs', timeoutMs: 8000 }).catch(() => {});
  assert.ok(seen.hidden.length > 0);
  assert.deepEqual(seen.listed, seen.hidden);
  // Choosing a hidden tab brings it into view.
  await clickAt('[aria-label="Tab actions"]');
  await app.waitForSelector('.tv-menu');
  await app.execute(`[...document.querySelectorAll('.tv-menu .tv-menu-label')].find((e) => e.textContent === arguments[0]).closest('.tv-menu-item').click(); return true;`, seen.hidden.at(-1));
  await waitFor(() => app.execute(`const strip = document.querySelector('.tv-tabbar-scroll').getBoundingClientRect();
    const el = [...document.querySelectorAll('[data-testid="tab-entry"]')].find((e) => e.title === arguments[0]);
    const r = el.getBoundingClientRect(); return r.left >= strip.left - 1 && r.right <= strip.right + 1;`, seen.hidden.at(-1)), { what: 'the chosen tab in view' });
  await app.saveScreenshot('chrome-tab-actions');
});

test('Dracula survives a restart; the title bar was told "dark"', async () => {
  await app.execute(`window.__tivoroStore.dispatch({ type: 'settings/setTheme', payload: 'dracula' }); return true;`);
  await waitFor(() => app.execute(`return document.documentElement.classList.contains('theme-dracula');`), { what: 'dracula applied' });
  await new Promise((r) => setTimeout(r, 1500));
  await app.restart();
  await ready();
  const look = await app.execute(`return { classes: [...document.documentElement.classList],
    bg: getComputedStyle(document.documentElement).getPropertyValue('--bg-primary').trim() };`);
  assert.ok(look.classes.includes('theme-dracula'), look.classes.join(' '));
  assert.ok(!look.classes.includes('light'));
  assert.notEqual(look.bg.toUpperCase(), '#191A1C');
  await app.saveScreenshot('chrome-dracula');

  // Each applied theme tells the host's title bar its look.
  await app.executeAsync(`const done = arguments[0];
    window.__heard = [];
    window.__tivoro.listen('titlebar-theme-change', (p) => window.__heard.push(p)).then(() => done(true));`);
  const heard = (n) => waitFor(async () => (await app.execute('return window.__heard.length;')) >= n, { what: `${n} title-bar looks` });
  await app.execute(`window.__tivoroStore.dispatch({ type: 'settings/setTheme', payload: 'github-light' }); return true;`);
  await heard(1);
  await app.execute(`window.__tivoroStore.dispatch({ type: 'settings/setTheme', payload: 'dracula' }); return true;`);
  await heard(2);
  assert.deepEqual(await app.execute('return window.__heard;'), ['light', 'dark']);
});

test('a check nobody asked for that fails shows nothing', async () => {
  // The run's feed port is closed: the host's own check fails the same way. The
  // page's own listener runs first, so once this one has heard the failure, the
  // page has handled it; two frames later anything it opened is drawn.
  await app.execute(`window.__updateErrors = 0;
    window.desktopAPI.onUpdateError(() => { window.__updateErrors += 1; });
    return true;`);
  const answer = await app.invoke('check_for_updates');
  await waitFor(() => app.execute('return window.__updateErrors > 0;'), { what: 'the failed check heard by the page' });
  await app.executeAsync(nextFrames);
  const shown = await app.execute(`return [...document.querySelectorAll('[role="dialog"]')].map((d) => d.getAttribute('aria-label'));`);
  assert.deepEqual(shown, [], JSON.stringify(answer));
});
