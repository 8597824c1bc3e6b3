// The environments page and the console panel in the real program: files go
// through the scripted dialogs (a queue file and a log of every dialog shown).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, waitFor, SHELL } from '../lib/harness.js';
import { useScriptedDialogs } from '../lib/scriptedDialogs.js';

let app;
let dialogs;
let work;

before(async () => {
  app = await launch('environments-console', {
    beforeStart: (a) => {
      dialogs = useScriptedDialogs(a);
      ({ work } = dialogs);
    },
  });
  await app.waitForSelector(SHELL);
});
after(() => app?.close());

const script = (...entries) => dialogs.script(...entries);
const logged = () => dialogs.logged();
const dispatch = (type, payload) =>
  app.execute('window.__tivoroStore.dispatch({ type: arguments[0], payload: arguments[1] });', type, payload);
const click = (css) => app.execute('document.querySelector(arguments[0]).click();', css);
const clickText = (css, text) =>
  app.execute('[...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]).click();', css, text);
const envNames = () =>
  app.execute(`const s = window.__tivoroStore.getState(); return s.environments.environments.map((e) => e.name);`);

test('environments: create, rename, colour, export, and import the file twice', async () => {
  await dispatch('settings/setSidebarActiveTab', 'environment');
  await app.waitForSelector('[data-testid="environments-page"]');
  await click('[title="Create environment"]');
  await app.waitForSelector('input[aria-label="Rename environment"]');
  // The field opens with its text selected: typing replaces it, Enter commits.
  const field = await app.session.findElement('input[aria-label="Rename environment"]');
  await app.session.typeIntoElement(field, 'My Env/Prod\uE007');
  await waitFor(async () => (await envNames()).includes('My Env/Prod'), { what: 'the renamed environment' }).catch(async (err) => {
    throw new Error(`${err.message}: ${JSON.stringify(await envNames())}`);
  });

  await click('[title="Change color"]');
  await click('[title="#22c55e"]');
  const created = () =>
    app.execute(`return window.__tivoroStore.getState().environments.environments.find((e) => e.name === 'My Env/Prod');`);
  assert.equal((await created()).color, '#22c55e');
  await app.saveScreenshot('environments');

  const file = join(work, 'exported.environment.json');
  script({ expect: 'save', path: file });
  const rows = () => app.execute(`return [...document.querySelectorAll('[data-testid="environment-row"]')].map((r) => r.textContent.replace('⋯', ''));`);
  const index = (await rows()).indexOf('My Env/Prod');
  await app.execute(`document.querySelectorAll('[data-testid="environment-row"] [title="More options"]')[arguments[0]].click();`, index);
  await clickText('.tv-menu-item', 'Export');
  await waitFor(() => existsSync(file), { what: 'the exported file' });
  assert.equal(logged().at(-1).proposedName, 'my_env_prod.environment.json');
  const exported = JSON.parse(readFileSync(file, 'utf8'));
  assert.equal(exported._tivoro_variable_scope, 'environment');
  assert.equal(exported.color, '#22c55e');

  for (const expected of ['My Env/Prod (Imported)', 'My Env/Prod (Imported 1)']) {
    script({ expect: 'open', path: file });
    await click('[title="Import environment"]');
    await waitFor(async () => (await envNames()).includes(expected), { what: expected });
  }
});

test('console: filter by level, copy and download every entry', async () => {
  await dispatch('settings/setSidebarActiveTab', 'collections');
  await dispatch('console/clearLogs');
  await dispatch('console/addLog', { level: 'INFO', message: 'info line <b>x</b>' });
  await dispatch('console/addLog', { level: 'ERROR', message: 'error line' });
  await clickText('button', 'Console');
  await app.waitForSelector('[data-testid="console-entry"]');
  const levels = () => app.execute(`return [...document.querySelectorAll('[data-testid="console-entry"]')].map((e) => e.dataset.level);`);
  assert.deepEqual(await levels(), ['INFO', 'ERROR']);
  assert.equal(await app.execute(`return document.querySelectorAll('.tv-console b').length;`), 0);
  await click('[title="Toggle filters"]');
  await app.execute(`[...document.querySelectorAll('[data-testid="console-filters"] label')].find((l) => l.textContent === 'INFO').querySelector('input').click();`);
  await waitFor(async () => JSON.stringify(await levels()) === '["ERROR"]', { what: 'only ERROR shown' });

  await click('[title="Copy console logs"]');
  const copied = await waitFor(async () => {
    const text = await app.x('xclip', '-o', '-selection', 'clipboard').catch(() => '');
    return text.includes('info line') && text.includes('error line') ? text : null;
  }, { what: 'the copied log' });
  assert.match(copied, /INFO info line/);
  // Where the page paints on its own thread, a toast comes at once: each step
  // of its move would be painted there.
  const toastMotion = await waitFor(
    () => app.execute(`const t = [...document.querySelectorAll('[data-sonner-toast]')].find((e) => e.textContent.includes('Console copied to clipboard'));
      if (!t) return null;
      const durations = [t, ...t.children, t.closest('[data-sonner-toaster]')].map((e) => getComputedStyle(e).transitionDuration);
      return [document.documentElement.dataset.painting ?? null, durations.every((d) => d.split(',').every((x) => parseFloat(x) === 0))];`),
    { what: 'the copy toast' },
  );
  assert.deepEqual(toastMotion, toastMotion[0] === 'software' ? ['software', true] : [null, false]);

  const file = join(work, 'console.log');
  script({ expect: 'save', path: file });
  await click('[title="Download console logs"]');
  await waitFor(() => existsSync(file) && readFileSync(file, 'utf8').includes('error line'), { what: 'the downloaded log' });
  assert.match(logged().at(-1).proposedName, /^console-logs-\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}-\d{3}Z\.log$/);
  assert.ok(readFileSync(file, 'utf8').includes('info line'));
});
