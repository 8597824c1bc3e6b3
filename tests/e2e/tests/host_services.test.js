// The credential store, file dialogs and git through desktopAPI in the real
// program: the keychain against the run's own gnome-keyring, dialogs answered
// by the scripted provider (a queue file and a log of every dialog shown), git
// as installed.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, waitFor, SHELL } from '../lib/harness.js';
import { useScriptedDialogs } from '../lib/scriptedDialogs.js';

let app;
let dialogs;
let work;

before(async () => {
  app = await launch('host-services', {
    beforeStart: (a) => {
      dialogs = useScriptedDialogs(a);
      ({ work } = dialogs);
    },
  });
  await app.waitForSelector(SHELL);
});
after(() => app?.close());

/** Calls a desktopAPI method in the page: {ok, value, keys} or {ok: false, error}. */
function callApi(method, ...params) {
  return app.executeAsync(
    `const [method, params, done] = arguments;
     window.desktopAPI[method](...params).then(
       (value) => done({ ok: true, value, keys: value && typeof value === 'object' ? Object.keys(value) : null }),
       (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error) }));`,
    method,
    params,
  );
}

async function value(method, ...params) {
  const answer = await callApi(method, ...params);
  assert.equal(answer.ok, true, `${method}: ${answer.error}`);
  return answer.value;
}

/** The next dialogs answer these entries, in order. */
const script = (...entries) => dialogs.script(...entries);
const logged = () => dialogs.logged();

const secretTool = async (...args) => {
  try {
    return { found: true, text: await app.x('secret-tool', ...args) };
  } catch (err) {
    return { found: false, code: err.code };
  }
};

test('keychain entries are the Secret Service items of service "tivoro"', async () => {
  assert.deepEqual(await value('keychainGet', 'K'), { ok: true, data: null });
  assert.deepEqual(await value('keychainSet', 'K', 's3cret ✓'), { ok: true, data: true });
  assert.deepEqual(await secretTool('lookup', 'service', 'tivoro', 'account', 'K'), { found: true, text: 's3cret ✓' });
  assert.deepEqual(await value('keychainGet', 'K'), { ok: true, data: 's3cret ✓' });

  await value('keychainSet', 'K', 'again');
  await value('keychainSet', 'a', 'lower');
  await value('keychainSet', 'A', 'upper');
  assert.deepEqual(await value('keychainListKeys'), { ok: true, data: ['K', 'a', 'A'] });
  const indexFile = join(app.dirs.data, 'com.quillbend.tivoro', 'keychain-index.json');
  assert.equal(readFileSync(indexFile, 'utf8'), '["K","a","A"]');

  // Removed behind the program's back: left out of read_all, still listed.
  await app.x('secret-tool', 'clear', 'service', 'tivoro', 'account', 'a');
  const all = await callApi('keychainReadAll');
  assert.deepEqual(all.value, { ok: true, data: { A: 'upper', K: 'again' } });
  assert.deepEqual(Object.keys(all.value.data), ['A', 'K']);
  assert.deepEqual((await value('keychainListKeys')).data, ['K', 'a', 'A']);

  assert.deepEqual(await value('keychainDelete', 'K'), { ok: true, data: true });
  assert.equal((await secretTool('lookup', 'service', 'tivoro', 'account', 'K')).found, false);
  assert.deepEqual((await value('keychainListKeys')).data, ['a', 'A']);

  const empty = await callApi('keychainSet', '', 'v');
  assert.equal(empty.ok, false);
  assert.match(empty.error, /Invalid keychain key/);

  assert.deepEqual(await value('keychainClearAll'), { ok: true, data: true });
  assert.equal((await secretTool('lookup', 'service', 'tivoro', 'account', 'A')).found, false);
  assert.deepEqual(await value('keychainReadAll'), { ok: true, data: {} });
});

test('a dialog command without its options is rejected and shows no dialog', async () => {
  script({ path: join(work, 'never.txt') });
  assert.deepEqual(logged(), []);
  assert.deepEqual(await callApi('saveFile'), {
    ok: false,
    error: 'invalid args `options` for command `save_file`: command save_file missing required key options',
  });
  assert.deepEqual(logged(), [], 'no dialog was shown');
  assert.equal(existsSync(join(work, 'never.txt')), false);
  assert.equal(readFileSync(dialogs.queue, 'utf8'), JSON.stringify([{ path: join(work, 'never.txt') }]), 'the queue is untouched');
  script();
});

test('save_file writes decoded or literal bytes and answers filePath and success', async () => {
  const decoded = join(work, 'decoded.bin');
  const literal = join(work, 'literal.txt');
  script({ expect: 'save', path: decoded }, { expect: 'save', path: literal });

  const first = await callApi('saveFile', {
    content: 'aGk=',
    isBase64: true,
    defaultPath: 'export.json',
    filters: [{ name: 'JSON', extensions: ['json'] }],
  });
  assert.deepEqual(first, { ok: true, value: { filePath: decoded, success: true }, keys: ['filePath', 'success'] });
  assert.deepEqual(readFileSync(decoded), Buffer.from('hi'));

  const second = await callApi('saveFile', { content: 'aGk=' });
  assert.deepEqual(second.value, { filePath: literal, success: true });
  assert.deepEqual(readFileSync(literal), Buffer.from('aGk='));

  const shown = logged().filter((d) => d.kind === 'save').slice(-2);
  assert.equal(shown[0].proposedName, 'export.json');
  assert.deepEqual(shown[0].filters, [{ name: 'JSON', extensions: ['json'] }]);
  assert.equal(shown[1].proposedName, null);
});

test('save_file with a stored body\'s id writes the stored bytes, read by the host from its store', async () => {
  const target = join(work, 'stored.bin');
  script({ expect: 'save', path: target });
  const created = await value('artifactCreate', { mimeType: 'application/octet-stream' });
  // Bytes that are not text, over several of the host's copy pieces.
  const bytes = Buffer.alloc(2.5 * (1 << 20) + 3);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 131) % 251;
  for (let at = 0; at < bytes.length; at += 1 << 20) {
    assert.equal((await value('artifactWriteChunk', created.token, bytes.subarray(at, at + (1 << 20)).toString('base64'))).ok, true);
  }
  const finished = await value('artifactFinish', created.token, { mimeType: 'application/octet-stream' });
  assert.deepEqual(await value('saveFile', { artifactId: finished.artifactId, defaultPath: 'body.bin' }), { filePath: target, success: true });
  assert.ok(readFileSync(target).equals(bytes), 'the saved file holds the stored body');
  // An id that is not a stored body's answers an error and shows no dialog.
  const before = logged().length;
  assert.deepEqual(await value('saveFile', { artifactId: '../../etc/passwd' }), {
    success: false,
    filePath: null,
    error: 'Invalid artifact id: "../../etc/passwd"',
  });
  assert.equal(logged().length, before);
});

test('save_file failures answer success false', async () => {
  writeFileSync(join(work, 'plain'), 'x');
  const under = join(work, 'plain', 'under.txt');
  script({ path: under });
  assert.deepEqual(await value('saveFile', { content: 'x' }), {
    error: 'Not a directory',
    filePath: under,
    success: false,
  });

  const before = logged().length;
  assert.deepEqual(await value('saveFile', { content: 'not base64!', isBase64: true }), {
    error: 'Invalid base64 content',
    filePath: null,
    success: false,
  });
  assert.equal(logged().length, before, 'no dialog for content that cannot be written');
});

test('a name that is not UTF-8 is written as the dialog gave it', async () => {
  const raw = Buffer.concat([Buffer.from(join(work, 'caf')), Buffer.from([0xe9]), Buffer.from('.txt')]);
  script({ pathBase64: raw.toString('base64') });
  const answer = await value('saveFile', { content: 'bytes' });
  assert.deepEqual(answer, { filePath: join(work, 'caf\uFFFD.txt'), success: true });
  assert.equal(readFileSync(raw, 'utf8'), 'bytes');
  assert.equal(existsSync(join(work, 'caf\uFFFD.txt')), false);
});

test('cancelled dialogs answer their cancelled records', async () => {
  script({ cancel: true }, { cancel: true }, { cancel: true });
  const saved = await callApi('saveFile', { content: 'x' });
  assert.deepEqual(saved, { ok: true, value: { filePath: null, success: false }, keys: ['filePath', 'success'] });
  const file = await callApi('selectFile', { title: 'Select CA bundle file' });
  assert.deepEqual(file, { ok: true, value: { canceled: true, filePath: null }, keys: ['canceled', 'filePath'] });
  const folder = await callApi('selectFolder', 'Choose local git folder');
  assert.deepEqual(folder, { ok: true, value: { canceled: true, folderPath: null }, keys: ['canceled', 'folderPath'] });
});

test('select_file and select_folder answer the chosen paths', async () => {
  const file = join(work, 'cert.pem');
  script({ expect: 'open', path: file }, { expect: 'folder', path: work });
  assert.deepEqual(
    await value('selectFile', {
      title: 'Select CA bundle file',
      defaultPath: work,
      filters: [{ name: 'Certificates', extensions: ['pem', 'crt'] }],
    }),
    { canceled: false, filePath: file },
  );
  assert.deepEqual(await value('selectFolder', 'Choose local git folder', app.root), {
    canceled: false,
    folderPath: work,
  });
  const [open, folder] = logged().slice(-2);
  assert.deepEqual(
    { kind: open.kind, title: open.title, folder: open.folder, filters: open.filters, multiple: open.multiple },
    { kind: 'open', title: 'Select CA bundle file', folder: work, filters: [{ name: 'Certificates', extensions: ['pem', 'crt'] }], multiple: false },
  );
  assert.deepEqual({ kind: folder.kind, title: folder.title, folder: folder.folder }, {
    kind: 'folder',
    title: 'Choose local git folder',
    folder: app.root,
  });
});

test('git commands run the installed git', async () => {
  const version = await value('gitExecute', ['--version'], {});
  assert.equal(version.ok, true);
  assert.equal(version.data.success, true);
  assert.equal(version.data.exit_code, 0);
  assert.match(version.data.stdout, /^git version \d/);

  assert.deepEqual(await value('gitCheckAvailable'), { ok: true, data: true });
  assert.deepEqual(await value('gitCheckAvailable', '/usr/bin/git'), { ok: true, data: true });
  assert.deepEqual(await value('gitCheckAvailable', join(work, 'no-such-git')), { ok: true, data: false });
  const detected = await value('gitDetectPath');
  assert.equal(detected.ok, true);
  assert.ok(['git', '/usr/bin/git'].includes(detected.data), detected.data);
  const through = await value('gitExecute', ['--version'], { gitPath: detected.data });
  assert.equal(through.data.stdout, version.data.stdout);

  const plain = join(work, 'not-a-repo');
  mkdirSync(plain);
  const status = await value('gitStatus', plain);
  assert.equal(status.ok, true);
  assert.equal(status.data.success, false);
  assert.equal(status.data.exit_code, 128);
  assert.match(status.data.stderr, /not a git repository/);

  const repo = join(work, 'repo');
  mkdirSync(repo);
  assert.equal((await value('gitExecute', ['init'], { workingDir: repo })).data.success, true);
  assert.deepEqual((await value('gitStatus', repo)).data, { exit_code: 0, stderr: '', stdout: '', success: true });

  mkdirSync(join(work, 'repo-x'));
  writeFileSync(join(work, 'repo-x', 'c.json'), 'c');
  assert.deepEqual(await value('gitDeleteFile', join(work, 'repo-x', 'c.json'), repo), {
    ok: false,
    error: 'File path is outside the repository directory',
  });
  assert.equal(existsSync(join(work, 'repo-x', 'c.json')), true);

  const missing = await callApi('gitExecute', ['--version']);
  assert.deepEqual(missing, {
    ok: false,
    error: 'invalid args `options` for command `git_execute`: command git_execute missing required key options',
  });
});

// Without the scripted provider the program shows the real GTK chooser: typed
// into with xdotool as a person would.
describe('the real save dialog', () => {
  let real;
  before(async () => {
    real = await launch('host-services-dialog', {
      beforeStart: ({ dirs }) => {
        mkdirSync(join(dirs.config, 'gtk-3.0'), { recursive: true });
        writeFileSync(join(dirs.config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n');
      },
    });
    await real.waitForSelector(SHELL);
  });
  after(() => real?.close());

  test('a typed path and Return save there', async () => {
    const target = join(real.root, 'typed-name.txt');
    const main = await real.programWindows();
    await real.execute(`window.__saved = null;
      window.desktopAPI.saveFile({ content: 'aGk=', isBase64: true, defaultPath: 'proposed.txt' })
        .then((v) => { window.__saved = { ok: true, v }; }, (e) => { window.__saved = { ok: false, e: String(e) }; });`);
    const dialog = await waitFor(async () => (await real.programWindows()).find((id) => !main.includes(id)), {
      what: 'the save dialog',
    });
    await new Promise((r) => setTimeout(r, 500));
    await real.x('xdotool', 'windowfocus', '--sync', dialog);
    await real.x('xdotool', 'key', '--window', dialog, 'ctrl+a');
    await real.x('xdotool', 'type', '--delay', '15', target);
    await new Promise((r) => setTimeout(r, 300));
    await real.x('xdotool', 'key', 'Return');
    const saved = await waitFor(() => real.execute('return window.__saved;'), { what: 'the save answer' });
    assert.deepEqual(saved, { ok: true, v: { filePath: target, success: true } });
    assert.deepEqual(readFileSync(target), Buffer.from('hi'));
  });
});
