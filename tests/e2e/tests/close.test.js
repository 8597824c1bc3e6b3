// Closing the window ends the program, after the page had its chance to flush.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, waitFor, alive, SHELL } from '../lib/harness.js';

let app;

before(async () => {
  app = await launch('close');
  await app.waitForSelector(SHELL);
});
after(() => app?.close());

test('close_window ends the program once the page has flushed, and the page data stays', async () => {
  const pid = app.pid;
  assert.equal((await app.windowsTitled('Tivoro')).length, 1);
  await app.execute(`
    window.__tivoro.onBeforeClose(() => new Promise((resolve) => setTimeout(() => {
      localStorage.setItem('flushed-before-close', 'yes');
      resolve();
    }, 200)));
    // The answer may never come: the window is gone before it could.
    window.__tivoro.invoke('close_window');`);
  await waitFor(() => !alive(pid), { what: 'the program to end', timeoutMs: 10_000 });
  assert.deepEqual(await app.windowsTitled('Tivoro'), []);

  await app.restart();
  assert.notEqual(app.pid, pid);
  await app.waitForSelector(SHELL);
  assert.equal(await app.execute(`return localStorage.getItem('flushed-before-close');`), 'yes');
});
