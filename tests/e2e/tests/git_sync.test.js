// Git sync in the real program against real git: a workspace initialised on a
// folder cloned from a bare remote, redacted files, pulls taken in on a real
// window-focus change, and the conflict banner when both sides changed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { alive, launch, waitFor, SHELL } from '../lib/harness.js';
import { openRequestTab, sendFromTab } from '../lib/tabs.js';

const SECRET = 'XYZ-123';
let app;
let remote;
let repo;
let other;

const gitEnv = () => ({
  ...process.env,
  GIT_AUTHOR_NAME: 'T',
  GIT_AUTHOR_EMAIL: 't@example.test',
  GIT_COMMITTER_NAME: 'T',
  GIT_COMMITTER_EMAIL: 't@example.test',
  GIT_CONFIG_NOSYSTEM: '1',
  GIT_CONFIG_GLOBAL: '/dev/null',
});
const git = (cwd, ...args) => execFileSync('git', args, { cwd, env: gitEnv(), encoding: 'utf8' }).trim();
const read = (path) => readFileSync(join(repo, path), 'utf8');
const byTestId = (id) => `[data-testid="${id}"]`;

const click = (css, on = app) => on.click(css);

async function clickButton(text, on = app) {
  await waitFor(() => on.execute(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === arguments[0] && !b.disabled);`, text), { what: `the button "${text}"` });
  await on.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]).click();`, text);
}

async function type(css, text, on = app) {
  await on.waitForSelector(css);
  await on.session.typeIntoElement(await on.session.findElement(css), text);
}

const bodyText = (on = app) => on.execute('return document.body.innerText;');

/** Every request of the program, as the store holds them. */
const allRequests = (on = app) =>
  on.execute(`const s = window.__tivoroStore.getState();
    const all = [];
    const walk = (c) => { all.push(...c.requests); c.folders.forEach(walk); };
    s.collections.collections.forEach(walk);
    return all;`);

/** The program's request of that name. */
const request = async (name, on = app) => (await allRequests(on)).find((r) => r.name === name) ?? null;

const dispatch = (type, payload, on = app) => on.execute('window.__tivoroStore.dispatch({ type: arguments[0], payload: arguments[1] });', type, payload);

/** Initialises git sync from the Git page: the folder, the remote, the main button. */
async function initialise(on, folder) {
  await click(byTestId('rail-git'), on);
  await on.waitForSelector('[aria-label="Enable git sync"]');
  await click('[aria-label="Enable git sync"]', on);
  await type('[aria-label="Local folder path"]', folder, on);
  await type('[aria-label="Remote URL"]', `file://${remote}`, on);
  await clickButton('Initialize git here', on);
  await waitFor(async () => (await bodyText(on)).includes(`Git sync initialized in ${folder}`), { what: 'the initialised toast' });
}

/** The workspace page's counters, by label. */
const counters = () =>
  app.execute(`return Object.fromEntries(['collections', 'environments', 'requests'].map((k) =>
    [k, document.querySelector('[data-testid="ws-count-' + k + '"] .tv-ws-count').textContent]));`);

/** Every path under a folder, git's own store left out. */
function filesUnder(dir, prefix = '') {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.name === '.git' ? [] : e.isDirectory() ? filesUnder(join(dir, e.name), `${prefix}${e.name}/`) : [`${prefix}${e.name}`],
  );
}

/** A real focus change: another X window takes the focus, then the program's gets it back. */
async function refocus() {
  const [ours] = await app.managedWindows();
  const theirs = (await app.x('xdotool', 'search', '--name', '^git-sync-other$')).split('\n').filter(Boolean)[0];
  await app.x('xdotool', 'windowactivate', '--sync', theirs);
  await app.x('xdotool', 'windowactivate', '--sync', ours);
}

before(async () => {
  app = await launch('git-sync');
  await app.waitForSelector(SHELL);
  const root = join(app.dirs.home, 'git');
  mkdirSync(root, { recursive: true });
  remote = join(root, 'remote.git');
  git(root, 'init', '-q', '--bare', '-b', 'main', remote);
  const seed = join(root, 'seed');
  git(root, 'clone', '-q', remote, seed);
  writeFileSync(join(seed, 'README.md'), 'team repository\n');
  git(seed, 'add', '-A');
  git(seed, 'commit', '-qm', 'readme');
  git(seed, 'push', '-q', 'origin', 'main');
  repo = join(app.dirs.home, 'api-collections');
  other = app.spawn('xmessage', ['-name', 'git-sync-other', '-title', 'git-sync-other', 'other window']);
  await waitFor(async () => (await app.x('xdotool', 'search', '--name', '^git-sync-other$').catch(() => '')).trim() !== '', {
    what: 'the other window',
  });
});
after(() => {
  other?.kill();
  return app?.close();
});

test('initialising clones the remote and writes the layout, keeping the remote\'s files', async () => {
  await initialise(app, repo);
  await waitFor(async () => (await bodyText()).includes('Last synced: Just now'), { what: 'the last-synced line' });
  assert.equal(JSON.parse(read('manifest.json')).version, '2.0.0');
  assert.deepEqual(readdirSync(join(repo, 'collections/Default_Collection')).sort(), ['Create_Post.json', 'Get_Countries.json', 'collection.json']);
  assert.deepEqual(readdirSync(join(repo, 'environments')).sort(), ['Development.json', 'Production.json']);
  assert.equal(read('README.md'), 'team repository\n');
  assert.equal(
    read('.gitignore'),
    '# Machine-local Tivoro state — never commit these\n.tivoro-local/\n.tivoro.env\n*.tivoro-session\n\n# OS noise\n.DS_Store\nThumbs.db\n',
  );
  assert.equal(read('.gitattributes'), '# Normalize line endings to LF for all JSON files so cross-platform diffs are clean\n*.json text eol=lf\n');
  await app.saveScreenshot('git-sync-initialised');
});

test('the workspace page counts what the workspace holds; no history yet', async () => {
  await click(byTestId('rail-git'));
  await clickButton('Overview');
  await waitFor(async () => (await bodyText()).includes('No requests sent yet.'), { what: 'the overview' });
  assert.deepEqual(await counters(), { collections: '1', environments: '2', requests: '2' });
});

test('secrets never reach the repository', async () => {
  const r = await request('Get Countries');
  await dispatch('collections/updateRequestInCollection', {
    ...r,
    url: `https://u:${SECRET}@api.example.test/countries?api_key=${SECRET}`,
    auth: { type: 'bearer', bearer: { token: SECRET } },
    headers: [{ id: 'h1', key: 'X-Api-Key', value: SECRET, enabled: true }],
  });
  await dispatch('collections/saveResponseExample', {
    requestId: r.id,
    example: {
      id: 'ex-1',
      name: 'Saved answer',
      request: {
        method: 'GET',
        url: `https://api.example.test/countries?api_key=${SECRET}`,
        resolvedUrl: `https://u:${SECRET}@api.example.test/countries?token=${SECRET}`,
        headers: [{ id: 'eh', key: 'Authorization', value: `Bearer ${SECRET}`, enabled: true }],
        params: [],
        body: { type: 'none' },
      },
      response: { status: 200, statusText: 'OK', time: 3, size: 2, headers: { 'Set-Cookie': `sid=${SECRET}; Path=/` }, body: '[]' },
    },
  });
  const env = await app.execute("return window.__tivoroStore.getState().environments.environments.find((e) => e.name === 'Development');");
  await dispatch('environments/updateEnvironment', {
    ...env,
    variables: [...env.variables, { id: 'v-secret', key: 'token', value: SECRET, initialValue: SECRET, type: 'secret' }],
  });
  await waitFor(
    () =>
      read('collections/Default_Collection/Get_Countries.json').includes('Saved answer') &&
      read('environments/Development.json').includes('v-secret'),
    { what: 'the export' },
  );
  let hits = '';
  try {
    hits = execFileSync('grep', ['-rl', '--exclude-dir=.git', SECRET, repo], { encoding: 'utf8' }).trim();
  } catch (error) {
    if (error.status !== 1) throw error; // 1: nothing found
  }
  // .tivoro-local holds blob ids only, never texts.
  assert.equal(hits, '');
});

test('two requests of one name get a file each; folders named ".." stay inside the repository', async () => {
  const outside = () => readdirSync(app.dirs.home).sort();
  const before = outside();
  for (const id of ['new-1', 'new-2']) {
    await dispatch('collections/addRequestToCollection', {
      collectionId: 'default-collection',
      request: { id, name: 'New Request', method: 'GET', url: '', params: [], headers: [], body: { type: 'none' } },
    });
  }
  await dispatch('collections/addFolderTreeToCollection', {
    collectionId: 'default-collection',
    folder: {
      id: 'up-1',
      name: '..',
      requests: [],
      folders: [{ id: 'up-2', name: '..', folders: [], requests: [{ id: 'up-r', name: '..', method: 'GET', url: '', params: [], headers: [], body: { type: 'none' } }] }],
    },
  });
  const newFiles = () => filesUnder(join(repo, 'collections/Default_Collection')).filter((f) => f.startsWith('New_Request'));
  await waitFor(() => newFiles().length === 2 && filesUnder(repo).some((f) => f.endsWith('unnamed/unnamed/unnamed.json')), {
    what: 'the new files',
  });
  const ids = newFiles().map((f) => JSON.parse(read(`collections/Default_Collection/${f}`)).id).sort();
  assert.deepEqual(ids, ['new-1', 'new-2']);
  assert.equal(JSON.parse(read('collections/Default_Collection/unnamed/unnamed/unnamed.json')).id, 'up-r');
  assert.deepEqual(outside(), before);
  assert.deepEqual(filesUnder(join(repo, '..')).filter((f) => !f.startsWith('api-collections/') && !f.startsWith('git/') && f.endsWith('.json')), []);
});

test('a fresh profile initialised from the pushed remote shows its requests and deletes no file', async () => {
  git(repo, 'add', '-A');
  git(repo, 'commit', '-qm', 'from Tivoro');
  git(repo, 'push', '-q', 'origin', 'main');
  const pushed = git(repo, 'ls-files').split('\n').sort();
  const mine = (await allRequests()).map((r) => r.id).sort();

  const fresh = await launch('git-sync-fresh');
  try {
    await fresh.waitForSelector(SHELL);
    const folder = join(fresh.dirs.home, 'api-collections');
    await initialise(fresh, folder);
    const theirs = new Set((await allRequests(fresh)).map((r) => r.id));
    assert.deepEqual(mine.filter((id) => !theirs.has(id)), []);
    // Every file the remote held is still there, unchanged; only new files may appear (and be listed).
    const changed = execFileSync('git', ['status', '--porcelain', '-uall'], { cwd: folder, encoding: 'utf8' })
      .split('\n')
      .filter((l) => l && !l.startsWith('??') && l !== ' M manifest.json');
    assert.deepEqual(changed, []);
    for (const path of pushed.filter((p) => p !== 'manifest.json')) assert.equal(readFileSync(join(folder, path), 'utf8'), read(path), path);
  } finally {
    await fresh.close();
  }
});

test('a pull is taken in on a real focus change; the token stays', async () => {
  const clone = join(app.dirs.home, 'git', 'clone');
  git(join(app.dirs.home, 'git'), 'clone', '-q', remote, clone);
  const path = join(clone, 'collections/Default_Collection/Get_Countries.json');
  const file = JSON.parse(readFileSync(path, 'utf8'));
  file.url = 'https://api.example.test/v2/countries';
  writeFileSync(path, JSON.stringify(file, null, 2));
  git(clone, 'rm', '-q', 'collections/Default_Collection/Create_Post.json');
  git(clone, 'commit', '-qam', 'edit from the clone');
  git(clone, 'push', '-q', 'origin', 'main');
  git(repo, 'pull', '-q', '--ff-only');

  await refocus();
  await waitFor(async () => (await request('Get Countries'))?.url === 'https://api.example.test/v2/countries', { what: 'the pulled URL' });
  assert.equal(await request('Create Post'), null);
  assert.equal((await request('Get Countries')).auth.bearer.token, SECRET);
});

test('both sides changed: the banner asks, Skip keeps the program, Import takes the disk', async () => {
  await dispatch('workspaces/updateWorkspaceGitConfig', { id: 'ws-default', config: { syncInterval: '30m' } });
  const r = await request('Get Countries');
  await dispatch('collections/updateRequestInCollection', { ...r, url: 'https://api.example.test/mine' });
  const path = join(repo, 'collections/Default_Collection/Get_Countries.json');
  const file = JSON.parse(readFileSync(path, 'utf8'));
  file.url = 'https://api.example.test/theirs';
  writeFileSync(path, JSON.stringify(file, null, 2));

  await refocus();
  await waitFor(async () => (await bodyText()).includes('Files updated on disk'), { what: 'the conflict banner' });
  assert.ok((await bodyText()).includes('Local changes may be overwritten.'));
  await app.saveScreenshot('git-sync-conflict');
  await clickButton('Import');
  await waitFor(async () => (await request('Get Countries')).url === 'https://api.example.test/theirs', { what: 'the disk version' });

  await dispatch('collections/updateRequestInCollection', { ...(await request('Get Countries')), url: 'https://api.example.test/mine-again' });
  file.url = 'https://api.example.test/theirs-again';
  writeFileSync(path, JSON.stringify(file, null, 2));
  await refocus();
  await waitFor(async () => (await bodyText()).includes('Files updated on disk'), { what: 'the conflict banner' });
  await clickButton('Skip');
  await waitFor(() => JSON.parse(readFileSync(path, 'utf8')).url === 'https://api.example.test/mine-again', { what: "the program's version on disk" });
  assert.equal((await request('Get Countries')).url, 'https://api.example.test/mine-again');
});

test('an edit made while the program was closed comes in at start', async () => {
  const pid = app.pid;
  await click('.tv-window-close');
  await waitFor(() => !alive(pid), { what: 'the program to end', timeoutMs: 10_000 });
  const path = join(repo, 'collections/Default_Collection/Get_Countries.json');
  const file = JSON.parse(readFileSync(path, 'utf8'));
  file.url = 'https://api.example.test/while-closed';
  writeFileSync(path, JSON.stringify(file, null, 2));
  await app.restart();
  await app.waitForSelector(SHELL);
  await waitFor(async () => (await request('Get Countries'))?.url === 'https://api.example.test/while-closed', { what: 'the edit' });
  assert.equal(JSON.parse(readFileSync(path, 'utf8')).url, 'https://api.example.test/while-closed');
});

test('the workspace page lists a sent request; a locked workspace cannot be deleted', async () => {
  const peer = createServer((_req, res) => res.end('ok'));
  await new Promise((resolve) => peer.listen(0, '127.0.0.1', resolve));
  try {
    const tab = await sendFromTab(app, await openRequestTab(app, 'Sent once'), `http://127.0.0.1:${peer.address().port}/hello`);
    assert.equal(tab.response?.status, 200, JSON.stringify(tab.error));
  } finally {
    peer.close();
  }
  await click(byTestId('rail-git'));
  await clickButton('Overview');
  await waitFor(async () => (await bodyText()).includes('/hello'), { what: 'the sent request under Recent Activity' });
  assert.ok(!(await bodyText()).includes('No requests sent yet.'));

  await dispatch('workspaces/addWorkspace', { name: 'Team' });
  await dispatch('workspaces/setWorkspaceLocked', { id: await app.execute('return window.__tivoroStore.getState().workspaces.activeId;'), locked: true });
  await click(byTestId('rail-git'));
  await clickButton('Overview');
  await waitFor(() => app.execute("return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Delete');"), { what: 'the danger zone' });
  assert.equal(await app.execute("return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Delete').disabled;"), true);
  await app.execute("document.querySelector('.tv-ws-switch input').click();");
  await waitFor(() => app.execute("return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Delete').disabled === false;"), {
    what: 'Delete enabled once unlocked',
  });
});
