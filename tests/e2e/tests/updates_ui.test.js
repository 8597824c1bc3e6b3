// The update and about dialogs over a signed loopback feed: what an automatic
// check shows, skipping a version across a restart, a manual check, a failed
// feed, and an update downloaded, installed and restarted into.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { alive, launch, waitFor, SHELL } from '../lib/harness.js';
import { ARCH, keyPair, programTrusting, sign, startFeed } from '../lib/updateFeed.js';

const APP_JSON = JSON.parse(readFileSync(new URL('../../../config/app.json', import.meta.url), 'utf8'));
const HOSTILE_NOTES = '## Fixes\n\n<img src=x onerror="window.__ran = true"> **Faster** start. [More](https://tivoro.app/releases/1.2.0)';

let dir;
let feed;
let app;

const dialog = () =>
  app.execute(`const d = document.querySelector('[role="dialog"]');
    return d ? { label: d.getAttribute('aria-label'), text: d.textContent } : null;`);
const feedPath = `/releases/linux/${ARCH}/latest.json`;
const checks = () => feed.hits.filter((h) => h === feedPath).length;
const clickButton = (name) =>
  app.execute(`const b = [...document.querySelectorAll('[role="dialog"] button')].find((e) => e.textContent.trim() === arguments[0]);
    if (!b) return false; b.click(); return true;`, name);
const started = async () => {
  await app.waitForSelector(SHELL);
};

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tivoro-e2e-update-ui-'));
  const trusted = keyPair(dir, 'trusted');
  const bin = programTrusting(dir, trusted.pub);
  mkdirSync(join(dir, 'install'), { mode: 0o700 });
  const target = join(dir, 'install', 'Tivoro.AppImage');
  writeFileSync(target, Buffer.concat([Buffer.from('\x7fELF', 'latin1'), Buffer.from('old')]), { mode: 0o755 });
  feed = await startFeed();
  feed.served.pkg = Buffer.concat([Buffer.from('\x7fELF', 'latin1'), randomBytes(1024 * 1024)]);
  feed.offer('1.2.0', sign(dir, feed.served.pkg, trusted.key), HOSTILE_NOTES);
  app = await launch('update-ui', {
    bin,
    beforeStart: (a) => {
      a.env.DO_SPACES_CDN_URL = feed.base;
      a.env.APPIMAGE = target;
    },
  });
  await started();
});
after(async () => {
  await app?.close();
  await feed?.close();
  if (dir && !process.env.TIVORO_E2E_KEEP) rmSync(dir, { recursive: true, force: true });
});

// The host checks on its own a few seconds after start; a loaded machine may draw the page later than
// that, so the checks here are started through the host command the page did not ask for itself.
const checkUnasked = () => app.invoke('check_for_updates');

test('an unasked check offers 1.2.0; its notes run nothing and load nothing', async () => {
  await checkUnasked();
  await waitFor(async () => (await dialog())?.label === 'Update available', { what: 'the offer', timeoutMs: 20_000 });
  const seen = await app.execute(`const notes = document.querySelector('[data-testid="release-notes"]');
    return { ran: !!window.__ran, images: notes.querySelectorAll('img').length, html: notes.innerHTML, version: document.querySelector('.tv-update-version').textContent };`);
  assert.equal(seen.version, 'Version 1.2.0');
  assert.equal(seen.ran, false);
  assert.equal(seen.images, 0);
  assert.match(seen.html, /<strong>Faster<\/strong>/);
  await app.saveScreenshot('update-available');
});

test('a skipped version stays hidden after a restart; Check for Updates… shows it again', async () => {
  assert.ok(await clickButton('Skip this version'));
  assert.equal(await dialog(), null);
  const before = checks();
  await app.restart();
  await started();
  await checkUnasked();
  assert.ok(checks() > before);
  // The check's events follow its answer: give them a moment to reach the page.
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(await dialog(), null);

  await app.execute(`window.dispatchEvent(new Event('__menu:check-for-updates')); return true;`);
  await waitFor(async () => (await dialog())?.label === 'Update available', { what: 'the offer of a manual check' });
  assert.ok(await clickButton('Remind later'));
});

test('a manual check against a failing feed says so; About shows the version', async () => {
  feed.served.status = 500;
  await app.execute(`window.dispatchEvent(new Event('__menu:check-for-updates')); return true;`);
  await waitFor(async () => (await dialog())?.label === 'Update failed', { what: 'the failure' });
  assert.match((await dialog()).text, /Update check failed\./);
  assert.ok(await clickButton('Close'));
  feed.served.status = 200;

  await app.execute(`window.dispatchEvent(new Event('__menu:about')); return true;`);
  await waitFor(async () => (await dialog())?.label === 'About Tivoro', { what: 'the about dialog' });
  assert.match((await dialog()).text, new RegExp(`Version ${APP_JSON.version.replace(/\./g, '\\.')}`));
  await app.execute(`document.querySelector('[aria-label="Close about modal"]').click(); return true;`);
});

test('Update now downloads with a rising bar, then Restart now ends the program', async () => {
  await app.execute(`window.dispatchEvent(new Event('__menu:check-for-updates')); return true;`);
  await waitFor(async () => (await dialog())?.label === 'Update available', { what: 'the offer' });
  await app.execute(`window.__bars = [];
    new MutationObserver(() => { const bar = document.querySelector('[role="progressbar"]'); if (bar) window.__bars.push(Number(bar.getAttribute('aria-valuenow'))); })
      .observe(document.body, { subtree: true, attributes: true, childList: true });
    return true;`);
  assert.ok(await clickButton('Update now'));
  await waitFor(async () => (await dialog())?.label === 'Update ready to install', { what: 'the installed update', timeoutMs: 30_000 });
  const bars = await app.execute('return window.__bars;');
  assert.ok(bars.length >= 2 && bars.at(-1) > bars[0], `progress seen: ${bars.join(',')}`);
  const pid = app.pid;
  await app.execute(`[...document.querySelectorAll('[role="dialog"] button')].find((e) => e.textContent.trim() === 'Restart now').click(); return true;`).catch(() => null);
  await waitFor(() => !alive(pid), { what: 'the program to end', timeoutMs: 15_000 });
});
