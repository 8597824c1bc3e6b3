// A hostile page script and hostile servers against the real program, for a
// bounded time: thousands of generated calls across every command (wrong
// types, huge and malformed texts, NUL bytes, surrogates, deep nesting, odd
// paths inside the run's HOME, loopback-only URLs), events from the pool,
// dialogs opened and cancelled, large answers, page reloads and the network
// faults of tests/e2e/peers/fault_peers.mjs, ending with the window closed
// while answers are on their way. Nothing may crash, hang, or answer out of kind.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { alive, launch, SHELL, waitFor } from '../lib/harness.js';
import { MALFORMED_HEADS, startFaultPeers } from '../peers/fault_peers.mjs';

const BATCHES = Number(process.env.TIVORO_STRESS_BATCHES ?? 18);
const PER_BATCH = 150;
// A call not settled by then is a hang; the sanitizer build is several times slower.
const HANG_MS = 45_000;

let app;
let peers;
let base;

// ---- generated arguments ----

let seed = 0x5eed;
const rand = () => {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return seed / 0x80000000;
};
const pick = (list) => list[Math.floor(rand() * list.length)];
const maybe = (p) => rand() < p;
/** Built in the page: texts too large to carry through the driver. */
const repeat = (unit, times) => ({ $repeat: [unit, times] });

const WRONG = [5, -1, 1.5, 1e308, true, false, null, [], ['a'], {}, { a: 1 }];
const TEXTS = [
  '', ' ', 'plain', 'a\u0000b', '\u0000', '\ud800', '\udc00x', '😀'.repeat(300), '\r\nInjected: 1', '%00%2e%2e',
  '../'.repeat(40), 'x'.repeat(70_000), '{"a":[1,2]}', '\u202e\u200b', 'null',
];
const text = () => (maybe(0.2) ? pick(WRONG) : pick(TEXTS));
const deep = (depth) => '['.repeat(depth) + ']'.repeat(depth);

function path() {
  return pick([
    `${base}/f${Math.floor(rand() * 20)}.txt`,
    `${base}/d${Math.floor(rand() * 5)}/`,
    `${base}/d1/../f1.txt`,
    `${base}/link`,
    `${base}/fifo`,
    `${base}/big.txt`,
    `${base}/f1.txt\u0000-backup`,
    `${base}/${'n'.repeat(300)}`,
    `${base}/ü😀 name`,
    `${base}/d2/./sub/`,
    base,
  ]);
}

const url = () =>
  pick([
    `${peers.http}/ok`, `${peers.http}/stall`, `${peers.http}/reset`, `${peers.http}/gzip-bomb`, `${peers.http}/br-bomb`,
    `${peers.http}/big`, `${peers.http}/slow-drip`, peers.raw, peers.tlsStall, 'http://127.0.0.1:1/',
    'ftp://127.0.0.1/', 'not a url', 'http://[::1', 'http://127.0.0.1:99999/', `${peers.http}/\u0000`, '',
  ]);

const headers = () =>
  pick([{}, { 'X-A': 'b' }, { 'Bad Name': 'v' }, { 'X-Big': repeat('h', 65_534) }, { 'X-Ok': repeat('h', 65_000) }, { X: 'a\r\nB: c' }]);

/** One call's arguments for each command; `cancelAfter` cancels a request that may stall. */
const GENERATORS = {
  artifact_create: () => ({ opts: maybe(0.7) ? {} : pick(WRONG) }),
  artifact_write_chunk: () => ({ token: text(), chunk: pick(['aGVsbG8=', '!!', '', 5, repeat('QUFB', 300_000)]) }),
  artifact_finish: () => ({ token: text(), opts: {} }),
  artifact_cancel: () => ({ token: text() }),
  artifact_delete: () => ({ artifactId: text(), opts: { artifactId: text() } }),
  artifact_read: () => ({ opts: { artifactId: pick(['../../etc/passwd', 'ab'.repeat(32), text()]) } }),
  artifact_read_slice: () => ({ opts: { artifactId: text(), start: pick([0, -1, 1e300, 'a']), end: pick([10, 2 ** 53]) } }),
  artifact_disk_scan: () => (maybe(0.5) ? {} : { ids: text() }),
  send_request: () => ({
    payload: maybe(0.1)
      ? pick(WRONG)
      : {
          method: pick(['GET', 'POST', 'HEAD', 'PUT', 'BREW', '', 'G\u0000ET']),
          url: url(),
          headers: headers(),
          body: pick([null, 'text', { type: 'base64', data: '!!' }, JSON.parse(deep(900)), 5]),
          requestId: `r${Math.floor(rand() * 1e9)}`,
          followRedirects: pick([true, false, 'yes']),
          clientCertificates: pick([[], [{ id: 'c', domain: '', enabled: true, caPath: `${base}/fifo` }], 5]),
        },
  }),
  cancel_request: () => ({ requestId: text() }),
  check_for_updates: () => ({}),
  download_update: () => ({}),
  install_update: () => ({}),
  keychain_get: () => ({ key: text() }),
  keychain_set: () => ({
    key: pick(['stress', text(), repeat('k', 4097)]),
    value: pick(['v', text(), repeat('v', 16 << 20), repeat('v', (16 << 20) + 1)]),
  }),
  keychain_delete: () => ({ key: text() }),
  keychain_read_all: () => ({}),
  keychain_list_keys: () => ({}),
  keychain_clear_all: () => ({}),
  toggle_maximize: () => ({}),
  minimize_window: () => ({}),
  toggle_fullscreen: () => ({}),
  // Never a URL that would start a browser: only what is refused before anything opens.
  open_external: () => ({ url: pick([5, null, 'a\u0000b', {}]) }),
  popup_menu: () => ({ menuLabel: text(), x: pick([1, -1e9, 'a']), y: 2 }),
  set_titlebar_theme: () => ({ theme: text() }),
  get_system_theme: () => ({}),
  git_execute: () => ({
    args: pick([['status'], ['--version'], ['log', '-1'], [''], ['a\u0000b'], ['x'.repeat(70_000)], ['--no-such-flag'], 5, ['init']]),
    options: pick([{ workingDir: base }, { workingDir: path(), timeout: pick([1, -1, 'a']) }, { gitPath: text() }, 5]),
  }),
  git_status: () => ({ workingDir: pick([base, path(), text()]) }),
  git_check_available: () => ({ gitPath: pick(['git', '/nonexistent', text()]) }),
  git_detect_path: () => ({}),
  git_dir_exists: () => ({ dirPath: path() }),
  git_create_dir: () => ({ dirPath: path() }),
  git_write_file: () => ({ filePath: path(), content: pick(['x', repeat('c', 1 << 20), text()]) }),
  git_read_file: () => ({ filePath: path() }),
  git_remove_dir: () => ({ dirPath: pick([`${base}/d${Math.floor(rand() * 5)}`, `${base}/link`, `${base}/d1\u0000-backup`]) }),
  git_delete_file: () => ({ filePath: path(), repoPath: pick([base, text()]) }),
  git_list_dir: () => ({ dirPath: path() }),
  git_open_in_editor: () => ({ dirPath: pick([5, null, `${base}\u0000x`]) }),
  git_open_in_vscode: () => ({ dirPath: pick([base, `${base}\u0000x`, 5]) }),
  git_detect_vscode: () => ({}),
  select_file: () => ({ options: pick([{}, { title: text(), defaultPath: path() }, 5]) }),
  select_folder: () => ({ title: text(), defaultPath: path() }),
  save_file: () => ({ options: pick([{ content: 'hello', defaultPath: path() }, { content: '!!', encoding: 'base64' }, 5]) }),
  graphql_subscribe: () => ({
    args: maybe(0.1)
      ? pick(WRONG)
      : { requestId: `g${Math.floor(rand() * 50)}`, url: pick([peers.ws, 'ws://127.0.0.1:1/', 'wss://127.0.0.1:1/', text()]),
          query: text(), variables: JSON.parse(deep(500)), headers: headers() },
  }),
  graphql_unsubscribe: () => ({ requestId: `g${Math.floor(rand() * 50)}` }),
  // A sign-in window only for what is refused before it opens.
  oauth2_authorize: () => ({ authorizationUrl: pick([5, 'a\u0000b', null]), redirectUri: text() }),
};
const ONLY = process.env.TIVORO_STRESS_ONLY ? new RegExp(process.env.TIVORO_STRESS_ONLY) : null;
// An iconified view stops painting, and a page reloaded in it never shows:
// minimizing comes once, at the end, before the window closes.
const COMMANDS = Object.keys(GENERATORS).filter((c) => c !== 'minimize_window' && (!ONLY || ONLY.test(c)));

function batch() {
  const calls = [];
  for (let i = 0; i < PER_BATCH; i++) {
    const r = rand();
    if (r < 0.03) {
      // A name that is not quite a command.
      const name = pick([`${pick(COMMANDS)} `, pick(COMMANDS).toUpperCase(), 'x'.repeat(5000), '', 'plugin:window|nope']);
      calls.push({ cmd: name, args: {}, notFound: true });
    } else if (r < 0.05) {
      calls.push({ raw: pick([deep(100_000), `{"cmd":"get_system_theme","args":${deep(100_000)}}`, '{"cmd":5}', 'not json', '']) });
    } else {
      const cmd = pick(COMMANDS);
      const args = maybe(0.05) ? pick(WRONG) : GENERATORS[cmd]();
      const stall = cmd === 'send_request' && args?.payload?.requestId ? args.payload.requestId : null;
      calls.push({ cmd, args, cancel: stall });
    }
  }
  return calls;
}

// Runs in the page: every call at once, each timed; answers are classified there.
const RUN_BATCH = `const [calls, hangMs, done] = arguments;
  const build = (v) => {
    if (Array.isArray(v)) return v.map(build);
    if (v && typeof v === 'object') {
      if (v.$repeat) return v.$repeat[0].repeat(v.$repeat[1]);
      const o = {};
      for (const k of Object.keys(v)) o[k] = build(v[k]);
      return o;
    }
    return v;
  };
  const t = window.__tivoro;
  const handler = window.webkit.messageHandlers.tivoro;
  const tally = { sent: 0, resolved: 0, rejected: 0, hangs: [], wrong: [] };
  const one = async (c) => {
    tally.sent++;
    let timer;
    const hang = new Promise((r) => { timer = setTimeout(() => r('hang'), hangMs); });
    let settle;
    if (c.raw !== undefined) {
      settle = handler.postMessage(c.raw).then((text) => {
        const env = JSON.parse(text);
        if (env.ok !== false || env.error !== 'malformed IPC message') tally.wrong.push(['raw', String(text).slice(0, 200)]);
        return 'rejected';
      }, (e) => { tally.wrong.push(['raw threw', String(e)]); return 'rejected'; });
    } else {
      // Stalling peers are let go; again later in case the first came before the request began.
      if (c.cancel) for (const ms of [300, 3000, 15000]) setTimeout(() => t.invoke('cancel_request', { requestId: c.cancel }).catch(() => {}), ms);
      settle = t.invoke(c.cmd, build(c.args)).then(
        () => {
          if (c.notFound) tally.wrong.push([c.cmd.slice(0, 40), 'a command that does not exist answered']);
          return 'resolved';
        },
        (e) => {
          if (typeof e !== 'string' || e === '') tally.wrong.push([c.cmd, 'rejected with ' + typeof e + ' ' + String(e).slice(0, 100)]);
          else if (c.notFound && e !== 'Command ' + c.cmd + ' not found') tally.wrong.push([c.cmd.slice(0, 40), e.slice(0, 100)]);
          return 'rejected';
        });
    }
    const how = await Promise.race([settle, hang]);
    clearTimeout(timer);
    if (how === 'hang') tally.hangs.push(c.cmd ?? 'raw');
    else tally[how]++;
  };
  // Large answers beside the rest: an upload of 8 MiB read back in slices.
  const upload = (async () => {
    try {
      const { token } = await t.invoke('artifact_create', { opts: {} });
      const chunk = btoa('y'.repeat(3 << 20));
      for (let i = 0; i < 3; i++) await t.invoke('artifact_write_chunk', { token, chunk });
      const { artifactId } = await t.invoke('artifact_finish', { token, opts: {} });
      const slice = await t.invoke('artifact_read_slice', { opts: { artifactId, start: 0, end: 8 << 20 } });
      if (!slice || typeof slice.body !== 'string' || slice.body.length !== 8 << 20) tally.wrong.push(['artifact_read_slice', 'a large answer came back cut']);
    } catch (e) {
      // Uploads may be refused while the generated ones hold every slot.
      if (!/Too many open uploads/.test(String(e))) tally.wrong.push(['upload', String(e).slice(0, 200)]);
    }
  })();
  Promise.all([...calls.map(one), upload]).then(() => done(tally));`;

before(async () => {
  peers = await startFaultPeers();
  app = await launch(process.env.TIVORO_STRESS_NAME ?? 'stress', {
    beforeStart(a) {
      base = join(a.dirs.home, 'stress');
      for (const d of ['d0', 'd1', 'd2/sub', 'd3', 'd4', 'target']) mkdirSync(join(base, d), { recursive: true });
      writeFileSync(join(base, 'big.txt'), 'b'.repeat(8 << 20));
      writeFileSync(join(base, 'f1.txt'), 'one');
      symlinkSync(join(base, 'target'), join(base, 'link'));
      execFileSync('mkfifo', [join(base, 'fifo')]);
      execFileSync('git', ['init', '-q', base]);
      // Every dialog is cancelled or closed unanswered.
      const queue = join(a.root, 'dialogs.json');
      writeFileSync(queue, JSON.stringify([{ cancel: true }, { close: true }, { cancel: true }, { close: true }]));
      a.env.TIVORO_SCRIPTED_DIALOGS = queue;
      // The shell's debug lines say when a script context outlived its page.
      a.env.G_MESSAGES_DEBUG = 'tivoro';
    },
  });
  await app.waitForSelector(SHELL);
  await app.session.setTimeouts({ script: HANG_MS * 3 });
});
after(async () => {
  await app?.close();
  peers?.close();
});

test('thousands of hostile calls: no crash, no hang, no answer out of kind', { timeout: 900_000 }, async () => {
  const totals = { sent: 0, resolved: 0, rejected: 0, hangs: 0, wrong: 0, reloads: 0 };
  const wrong = [];
  for (let b = 0; b < BATCHES; b++) {
    if (b % 6 === 5) {
      // A reload with calls still running: their answers go to a page that is gone.
      const pending = batch().filter((c) => c.raw === undefined).slice(0, 40);
      await app.execute(`const [calls] = arguments; for (const c of calls) window.__tivoro.invoke(c.cmd, c.args).catch(() => {}); return true;`, pending);
      await app.reloadPage();
      totals.sent += pending.length;
      totals.reloads++;
      continue;
    }
    const tally = await app.executeAsync(RUN_BATCH, batch(), HANG_MS);
    totals.sent += tally.sent;
    totals.resolved += tally.resolved;
    totals.rejected += tally.rejected;
    totals.hangs += tally.hangs.length;
    totals.wrong += tally.wrong.length;
    wrong.push(...tally.wrong, ...tally.hangs.map((h) => [h, 'hang']));
    assert.ok(alive(app.pid), `the program died in batch ${b}`);
  }
  // The network-fault sequence, each answered with its own text.
  for (let i = 0; i < MALFORMED_HEADS.length; i++) {
    const answer = await app.invoke('send_request', { payload: { method: 'GET', url: peers.raw, headers: {} } });
    assert.ok(answer.ok || typeof answer.error === 'string', JSON.stringify(answer).slice(0, 200));
    totals.sent++;
  }
  const still = await app.invoke('get_system_theme');
  assert.equal(still.ok, true, 'the program still answers');

  assert.equal((await app.invoke('minimize_window', GENERATORS.minimize_window())).ok, true);
  totals.sent++;

  // The window closed with answers on their way.
  await app.execute(`for (let i = 0; i < 60; i++) {
      window.__tivoro.invoke('git_read_file', { filePath: arguments[0] }).catch(() => {});
      window.__tivoro.invoke('send_request', { payload: { method: 'GET', url: arguments[1], headers: {} } }).catch(() => {});
    }
    setTimeout(() => window.__tivoro.invoke('close_window').catch(() => {}), 30);
    return true;`, `${base}/big.txt`, `${peers.http}/big`);
  totals.sent += 121;
  await waitFor(() => !alive(app.pid), { what: 'the program to end after its window closed', timeoutMs: 60_000 });

  const logs = readdirSync(app.logDir).map((f) => readFileSync(join(app.logDir, f), 'utf8')).join('\n');
  const crashes = (logs.match(/AddressSanitizer|runtime error:|error while running Tivoro|Segmentation fault|a task failed/g) ?? []).length;
  const retired = (logs.match(/script context retired/g) ?? []).length;
  const released = [...logs.matchAll(/released (\d+) retired script contexts/g)].reduce((n, m) => n + Number(m[1]), 0);
  console.log(
    `hostile run: ${totals.sent} commands sent (${totals.resolved} resolved, ${totals.rejected} rejected, ${totals.reloads} reloads), ` +
      `crashes ${crashes}, hangs ${totals.hangs}, wrong-in-kind ${totals.wrong}; script contexts retired ${retired}, released ${released}`,
  );
  assert.deepEqual(wrong.slice(0, 20), []);
  assert.equal(crashes, 0, 'the logs report a crash or a failed task');
  // Answers that outlive a reload hold the old page's context last: those waited and went.
  assert.ok(retired > 0 && released > 0, `script contexts retired ${retired}, released ${released}`);
});

// The real GTK choosers (no scripted answers), opened with hostile arguments and
// dismissed with Escape as a person would; the last is left open while the
// window closes.
describe('real file dialogs', () => {
  let real;
  before(async () => {
    real = await launch(`${process.env.TIVORO_STRESS_NAME ?? 'stress'}-dialogs`, {
      beforeStart: ({ dirs }) => {
        mkdirSync(join(dirs.config, 'gtk-3.0'), { recursive: true });
        writeFileSync(join(dirs.config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n');
        mkdirSync(join(dirs.home, 'stress'), { recursive: true });
        execFileSync('mkfifo', [join(dirs.home, 'stress', 'fifo')]);
      },
    });
    await real.waitForSelector(SHELL);
  });
  after(() => real?.close());

  test('opened with hostile arguments and cancelled: each answers as cancelled or refused, the rest keeps answering', { timeout: 300_000 }, async () => {
    const home = join(real.root, 'home');
    const CANCELLED = {
      select_file: { canceled: true, filePath: null },
      select_folder: { canceled: true, folderPath: null },
      save_file: { success: false, filePath: null },
    };
    const calls = [
      ['save_file', { options: { content: 'plain', defaultPath: '../../etc/passwd' } }],
      ['select_file', { options: { title: 'x'.repeat(70_000), defaultPath: `${home}/stress/fifo`, filters: [{ name: 5, extensions: ['*', '\ud800'] }] } }],
      ['select_folder', { title: '\u202e\u200b', defaultPath: `${home}/${'../'.repeat(40)}` }],
      ['save_file', { options: { content: 'aGk=', isBase64: true, defaultPath: `${'n'.repeat(300)}.txt`, filters: [{ name: 'Any', extensions: ['*'] }] } }],
      ['select_file', { options: { defaultPath: `${home}/missing/\u00fc\ud83d\ude00` } }],
    ];
    const main = await real.programWindows();
    const open = (cmd, args) =>
      real.execute(`window.__answer = undefined;
        window.__tivoro.invoke(arguments[0], arguments[1]).then((v) => { window.__answer = { ok: true, v }; }, (e) => { window.__answer = { ok: false, e: String(e) }; });
        return true;`, cmd, args);
    const dialogShown = () => waitFor(async () => (await real.programWindows()).find((id) => !main.includes(id)), { what: 'a file dialog', timeoutMs: 60_000 });
    for (const [cmd, args] of calls) {
      await open(cmd, args);
      const shown = await waitFor(async () => (await real.execute('return window.__answer ?? null;')) ?? (await real.programWindows()).find((id) => !main.includes(id)), {
        what: `${cmd}'s dialog or answer`,
        timeoutMs: 60_000,
      });
      if (typeof shown === 'string') {
        // Other commands answer while the dialog is up.
        assert.equal((await real.invoke('get_system_theme')).ok, true);
        await real.x('xdotool', 'windowfocus', '--sync', shown);
        await real.x('xdotool', 'key', 'Escape');
        await waitFor(() => real.execute('return window.__answer ?? null;'), { what: `${cmd} to answer after Escape`, timeoutMs: 60_000 });
      }
      const answer = await real.execute('return window.__answer;');
      if (answer.ok) assert.deepEqual(answer.v, CANCELLED[cmd], `${cmd}: ${JSON.stringify(answer)}`);
      else assert.match(answer.e, /invalid|malformed IPC message/i, `${cmd}: ${answer.e}`);
      assert.ok(alive(real.pid), `the program died after ${cmd}`);
    }

    await open('select_file', { options: { title: 'left open' } });
    await dialogShown();
    await real.execute(`window.__tivoro.invoke('close_window').catch(() => {}); return true;`);
    await waitFor(() => !alive(real.pid), { what: 'the program to end with a dialog open', timeoutMs: 60_000 });
    const logs = readdirSync(real.logDir).map((f) => readFileSync(join(real.logDir, f), 'utf8')).join('\n');
    assert.doesNotMatch(logs, /AddressSanitizer|runtime error:|error while running Tivoro|Segmentation fault|a task failed/);
  });
});
