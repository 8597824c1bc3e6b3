// The command channel and events through the real host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, SHELL } from '../lib/harness.js';

let app;

before(async () => {
  app = await launch('ipc');
  await app.waitForSelector(SHELL);
});
after(() => app?.close());

test('a missing argument rejects with the exact argument error', async () => {
  assert.deepEqual(await app.invoke('open_external', {}), {
    ok: false,
    errorType: 'string',
    error: 'invalid args `url` for command `open_external`: command open_external missing required key url',
  });
});

test('an unknown or wrongly cased command name is not found', async () => {
  for (const name of ['no_such_command', 'Open_External', 'OPEN_EXTERNAL', 'open-external', 'openExternal', ' open_external']) {
    assert.deepEqual(await app.invoke(name, { url: 'https://example.com' }), {
      ok: false,
      errorType: 'string',
      error: `Command ${name} not found`,
    }, name);
  }
});

test('open_external answers a result object with its keys in sorted order', async () => {
  const answer = await app.invoke('open_external', { url: 'http://example.com' });
  assert.equal(answer.ok, true);
  assert.deepEqual(answer.keys, ['error', 'ok']);
  assert.equal(answer.value.ok, false);
  assert.equal(typeof answer.value.error, 'string');
});

test('set_titlebar_theme reaches listeners of "titlebar-theme-change"', async () => {
  const got = await app.executeAsync(`const [done] = arguments;
    (async () => {
    const t = window.__tivoro;
    const heard = [];
    const stops = [];
    stops.push(await t.listen('titlebar-theme-change', (p) => heard.push(['listener', p])));
    // A name the host would never emit: subscribing and the command must both still work.
    stops.push(await t.listen('titlebar theme-change', (p) => heard.push(['spaced', p])));
    // Stopped at once, as an effect's cleanup under StrictMode does.
    const early = t.listen('titlebar-theme-change', (p) => heard.push(['stopped early', p]));
    (await early)();
    const awaited = async (theme) => {
      const before = heard.length;
      const answer = await t.invoke('set_titlebar_theme', { theme });
      const deadline = Date.now() + 5000;
      while (heard.length === before && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      return answer;
    };
    const answers = [await awaited('light'), await awaited('</script>"\\'); throw 1; //')];
    await new Promise((r) => setTimeout(r, 200));
    stops.forEach((stop) => stop());
    await t.invoke('set_titlebar_theme', { theme: 'dark' });
    await new Promise((r) => setTimeout(r, 300));
    done({ answers, heard });
    })().catch((e) => done({ failed: String(e) }));`);
  assert.deepEqual(got, {
    answers: [null, null],
    heard: [
      ['listener', 'light'],
      // Payloads travel as data, never as script text.
      ['listener', '</script>"\'); throw 1; //'],
    ],
  });
});
