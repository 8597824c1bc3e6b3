import { configureStore } from '@reduxjs/toolkit';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.setConfig({ testTimeout: 30_000 });
import { installFakeHost } from '../requests/testHost';
import { DEFAULT_GIT_CONFIG } from '../store/defaults';
import { rootReducer } from '../store/rootReducer';
import {
  addRequestToCollection,
  addRequestToFolder,
  deleteRequest,
  renameCollection,
  renameFolder,
  renameRequest,
  updateRequestInCollection,
} from '../store/slices/collectionsSlice';
import { addEnvironment } from '../store/slices/environmentsSlice';
import { coll, req } from '../store/testFixtures';
import type { Collection, Environment, GitConfig, Request } from '../store/types';
import { FILES_WRITTEN_EVENT, GitRepoManager } from './gitRepoManager';
import { git, installRealGit } from './testGitHost';

const WS = 'ws-default';

function makeStore(collections: Collection[], environments: Environment[], config: Partial<GitConfig>) {
  return configureStore({
    reducer: rootReducer,
    preloadedState: {
      collections: { collections },
      environments: { environments, activeEnvironmentId: null, globalVariables: [] },
      workspaces: { list: [{ id: WS, name: 'W', gitConfig: { ...DEFAULT_GIT_CONFIG, enabled: true, ...config } }], activeId: WS },
    } as never,
    middleware: (gdm) => gdm({ serializableCheck: false, immutableCheck: false }),
  });
}

type Store = ReturnType<typeof makeStore>;

const token = 'XYZ-123';

function sample(): Collection[] {
  const getUser = req('r-get', {
    name: 'Get User',
    url: 'https://api.test/users/1',
    auth: { type: 'bearer', bearer: { token } },
  });
  const list = req('r-list', { name: 'List', url: 'https://api.test/users' });
  return [coll('c-users', [getUser], [{ id: 'f-admin', name: 'Admin', requests: [list], folders: [] }], { name: 'Users', workspaceId: WS })];
}

const envs: Environment[] = [
  { id: 'env-1', name: 'Development', workspaceId: WS, variables: [{ id: 'v', key: 'secret', value: token, type: 'secret' }] },
];

async function open(repo: string, collections = sample(), environments = envs, config: Partial<GitConfig> = {}) {
  const store = makeStore(collections, environments, { localRepoPath: repo, ...config });
  const manager = new GitRepoManager(() => store, async () => {});
  expect(await manager.initializeFromSettings()).toBe(true);
  return { store, manager };
}

function requestOf(store: Store, id: string): Request | undefined {
  const all: Request[] = [];
  const walk = (c: { requests: Request[]; folders: { requests: Request[]; folders: unknown[] }[] }) => {
    all.push(...c.requests);
    for (const f of c.folders) walk(f as never);
  };
  for (const c of store.getState().collections.collections) walk(c as never);
  return all.find((r) => r.id === id);
}

const file = (repo: string, path: string) => readFileSync(join(repo, path), 'utf8');
const editJson = (repo: string, path: string, edit: (j: any) => void) => {
  const j = JSON.parse(file(repo, path));
  edit(j);
  writeFileSync(join(repo, path), JSON.stringify(j, null, 2));
};

let repo: string;

beforeEach(() => {
  installRealGit(installFakeHost());
  repo = join(mkdtempSync(join(tmpdir(), 'gitsync-')), 'repo');
});

describe('export', () => {
  it('writes the layout, byte-stable and redacted, and nothing on an unchanged export', async () => {
    writeFileSync(join(mkdirSync(repo, { recursive: true }) ?? repo, 'README.md'), 'mine');
    const { manager, store } = await open(repo);
    const first = await manager.exportFiles();
    expect(first).toMatchObject({ status: 'ok', written: 5 });
    expect(JSON.parse(file(repo, 'manifest.json'))).toMatchObject({ version: '2.0.0', collections: [{ id: 'c-users', name: 'Users' }] });
    for (const path of ['collections/Users/collection.json', 'collections/Users/Get_User.json', 'collections/Users/Admin/folder.json', 'collections/Users/Admin/List.json', 'environments/Development.json']) {
      expect(existsSync(join(repo, path)), path).toBe(true);
    }
    expect(file(repo, 'collections/Users/Admin/folder.json')).toBe('{\n  "collectionId": "c-users",\n  "id": "f-admin",\n  "name": "Admin"\n}');
    expect(file(repo, '.gitignore')).toBe(
      '# Machine-local Tivoro state — never commit these\n.tivoro-local/\n.tivoro.env\n*.tivoro-session\n\n# OS noise\n.DS_Store\nThumbs.db\n',
    );
    expect(file(repo, '.gitattributes')).toBe('# Normalize line endings to LF for all JSON files so cross-platform diffs are clean\n*.json text eol=lf\n');
    expect(file(repo, 'README.md')).toBe('mine');
    const written = git(repo, 'ls-files', '-o', '--exclude-standard').split('\n');
    expect(written.filter((p) => file(repo, p).includes(token))).toEqual([]);
    expect(store.getState().workspaces.list[0].gitConfig?.lastSync).toBeGreaterThan(0);

    git(repo, 'add', '-A');
    git(repo, 'commit', '-qm', 'one');
    // Keys in another order and a new updatedAt change no byte.
    const r = requestOf(store, 'r-get')!;
    const reordered = Object.fromEntries(Object.entries({ ...r, updatedAt: Date.now() }).reverse()) as unknown as Request;
    store.dispatch(updateRequestInCollection(reordered));
    expect(await manager.exportFiles()).toMatchObject({ status: 'ok', written: 0 });
    expect(git(repo, 'status', '--porcelain')).toBe('');
  });

  it('moves renamed records with git and keeps files it never wrote', async () => {
    const { manager, store } = await open(repo);
    await manager.exportFiles();
    mkdirSync(join(repo, 'collections/Other'), { recursive: true });
    writeFileSync(join(repo, 'collections/Other/notes.json'), '{"mine": true}');
    git(repo, 'add', '-A');
    git(repo, 'commit', '-qm', 'one');
    store.dispatch(renameCollection({ id: 'c-users', name: 'User Accounts' }));
    expect(await manager.exportFiles()).toMatchObject({ status: 'ok' });
    const status = git(repo, 'status', '--porcelain');
    expect(status).toMatch(/^R {2}collections\/Users\/Get_User\.json -> collections\/User_Accounts\/Get_User\.json$/m);
    expect(status).not.toMatch(/^ D/m);
    expect(existsSync(join(repo, 'collections/Users/collection.json'))).toBe(false);
    expect(file(repo, 'collections/Other/notes.json')).toBe('{"mine": true}');
  });

  it('runs one follow-up for any number of requests made during an export', async () => {
    const { manager } = await open(repo);
    let exports = 0;
    const count = () => (exports += 1);
    window.addEventListener(FILES_WRITTEN_EVENT, count);
    try {
      const runs = [manager.exportFiles(), manager.exportFiles(), manager.exportFiles()];
      expect(runs[1]).toBe(runs[2]);
      await Promise.all(runs);
    } finally {
      window.removeEventListener(FILES_WRITTEN_EVENT, count);
    }
    expect(exports).toBe(2);
  });

  it('writes nothing through a committed symbolic link', async () => {
    const outside = mkdtempSync(join(tmpdir(), 'outside-'));
    mkdirSync(join(repo, 'collections'), { recursive: true });
    git(join(repo, '..'), 'init', '-q', repo);
    symlinkSync(outside, join(repo, 'collections/Users'));
    git(repo, 'add', '-A');
    git(repo, 'commit', '-qm', 'link');
    const { manager } = await open(repo);
    expect(await manager.exportFiles()).toMatchObject({ status: 'ok' });
    expect(readdirSync(outside)).toEqual([]);
    expect(existsSync(join(repo, 'environments/Development.json'))).toBe(true);
  });

  it('gives records whose names fold alike their own files', async () => {
    const c = coll('c', [req('a1', { name: 'Login' }), req('a2', { name: 'login' })], [], { name: 'C', workspaceId: WS });
    const { manager } = await open(repo, [c], []);
    await manager.exportFiles();
    expect(existsSync(join(repo, 'collections/C/Login.json'))).toBe(true);
    expect(existsSync(join(repo, 'collections/C/login_a2.json'))).toBe(true);
  });
});

/** Exported once and committed. */
async function exported() {
  const opened = await open(repo);
  await opened.manager.exportFiles();
  git(repo, 'add', '-A');
  git(repo, 'commit', '-qm', 'base');
  return opened;
}

describe('import (baseline, program, disk)', () => {
  const path = 'collections/Users/Get_User.json';

  it('(v1, v1, v2) takes the disk and keeps the stored token', async () => {
    const { manager, store } = await exported();
    editJson(repo, path, (j) => (j.url = 'https://api.test/v2'));
    expect(await manager.importFromDisk()).toMatchObject({ status: 'ok', imported: 1 });
    expect(requestOf(store, 'r-get')).toMatchObject({ url: 'https://api.test/v2', auth: { bearer: { token } } });
    // Taken in, it is the new baseline: the next export rewrites nothing.
    expect(await manager.exportFiles()).toMatchObject({ status: 'ok', written: 0 });
  });

  it('(v1, v2, v1) keeps the program and imports nothing', async () => {
    const { manager, store } = await exported();
    store.dispatch(updateRequestInCollection({ ...requestOf(store, 'r-get')!, url: 'https://api.test/mine' }));
    expect(await manager.importFromDisk()).toMatchObject({ status: 'ok', imported: 0 });
    expect(requestOf(store, 'r-get')?.url).toBe('https://api.test/mine');
  });

  it.each([
    ['(v1, v2, v3)', true],
    ['(none, v1, v2)', false],
  ])('%s is a conflict and nothing is overwritten', async (_name, keepBaseline) => {
    const { manager, store } = await exported();
    if (!keepBaseline) rmSync(join(repo, '.tivoro-local'), { recursive: true });
    if (keepBaseline) store.dispatch(updateRequestInCollection({ ...requestOf(store, 'r-get')!, url: 'https://api.test/mine' }));
    editJson(repo, path, (j) => (j.url = 'https://api.test/theirs'));
    expect(await manager.importFromDisk()).toMatchObject({ status: 'conflict', paths: [path] });
    expect(await manager.exportFiles()).toMatchObject({ status: 'conflict' });
    expect(JSON.parse(file(repo, path)).url).toBe('https://api.test/theirs');
    // "Import" takes the disk; "Skip" would let the next export write the program's.
    expect(await manager.importFromDisk({ takeDisk: true })).toMatchObject({ status: 'ok' });
    expect(requestOf(store, 'r-get')?.url).toBe('https://api.test/theirs');
  });

  it('skip keeps the program and the next export writes it', async () => {
    const { manager, store } = await exported();
    store.dispatch(updateRequestInCollection({ ...requestOf(store, 'r-get')!, url: 'https://api.test/mine' }));
    editJson(repo, path, (j) => (j.url = 'https://api.test/theirs'));
    await manager.keepProgramVersion();
    expect(await manager.exportFiles()).toMatchObject({ status: 'ok', written: 1 });
    expect(JSON.parse(file(repo, path)).url).toBe('https://api.test/mine');
  });

  it('(v1, v1, gone) removes; (none, none, v1) adds', async () => {
    const { manager, store } = await exported();
    rmSync(join(repo, path));
    writeFileSync(join(repo, 'collections/Users/Admin/New.json'), JSON.stringify(req('r-new', { name: 'New', url: 'https://api.test/new' })));
    expect(await manager.importFromDisk()).toMatchObject({ status: 'ok', imported: 2 });
    expect(requestOf(store, 'r-get')).toBeUndefined();
    const admin = store.getState().collections.collections[0].folders[0];
    expect(admin.requests.map((r) => r.id)).toEqual(['r-list', 'r-new']);
  });

  it('a disk move of a request is one move, not a loss', async () => {
    const { manager, store } = await exported();
    git(repo, 'mv', path, 'collections/Users/Admin/Get_User.json');
    git(repo, 'commit', '-qm', 'move');
    expect(await manager.importFromDisk()).toMatchObject({ status: 'ok' });
    const c = store.getState().collections.collections[0];
    expect(c.requests.map((r) => r.id)).toEqual([]);
    expect(c.folders[0].requests.map((r) => r.id)).toEqual(['r-list', 'r-get']);
    expect(requestOf(store, 'r-get')?.auth?.bearer?.token).toBe(token);
  });

  it('a staged change is a conflict; unmerged files pause; a broken file is neither read nor overwritten', async () => {
    const { manager } = await exported();
    editJson(repo, path, (j) => (j.url = 'https://api.test/staged'));
    git(repo, 'add', path);
    expect(await manager.importFromDisk()).toMatchObject({ status: 'conflict' });
    git(repo, 'reset', '-q', '--hard');

    writeFileSync(join(repo, path), '<<<<<<< HEAD\n{}\n=======\n{}\n>>>>>>> theirs\n');
    expect(await manager.importFromDisk()).toMatchObject({ status: 'ok', imported: 0 });
    expect(await manager.exportFiles()).toMatchObject({ status: 'ok' });
    expect(file(repo, path)).toContain('<<<<<<< HEAD');
  });

  it('a merge left unresolved pauses sync and writes nothing', async () => {
    const { manager } = await exported();
    git(repo, 'checkout', '-q', '-b', 'theirs');
    editJson(repo, path, (j) => (j.url = 'https://api.test/theirs'));
    git(repo, 'commit', '-qam', 'theirs');
    git(repo, 'checkout', '-q', '-');
    editJson(repo, path, (j) => (j.url = 'https://api.test/ours'));
    git(repo, 'commit', '-qam', 'ours');
    expect(() => git(repo, 'merge', '-q', 'theirs')).toThrow();
    const before = file(repo, path);
    expect(await manager.importFromDisk()).toEqual({ status: 'paused', paths: [path] });
    expect(await manager.exportFiles()).toEqual({ status: 'paused', paths: [path] });
    expect(file(repo, path)).toBe(before);
  });

  it('reads the earlier single-file layout when the manifest says so', async () => {
    const { manager, store } = await exported();
    writeFileSync(join(repo, 'manifest.json'), JSON.stringify({ version: '1.0.0' }));
    writeFileSync(join(repo, 'collections.json'), JSON.stringify({ collections: [{ id: 'c-old', name: 'Old', requests: [], folders: [] }] }));
    expect(await manager.importFromDisk()).toMatchObject({ status: 'ok', imported: 1 });
    expect(store.getState().collections.collections.map((c) => [c.id, c.workspaceId])).toEqual([
      ['c-users', WS],
      ['c-old', WS],
    ]);
  });
});

describe('an export after an edit looks at the touched files only', () => {
  const path = 'collections/Users/Get_User.json';
  const other = 'collections/Users/Admin/List.json';

  const editUrl = (store: Store, id: string, url: string) => store.dispatch(updateRequestInCollection({ ...requestOf(store, id)!, url }));

  it.each([
    ['edited', path, () => editJson(repo, path, (j) => (j.url = 'https://api.test/theirs')), 'conflict'],
    ['deleted', path, () => rmSync(join(repo, path)), 'conflict'],
    ['left half-merged', path, () => writeFileSync(join(repo, path), '<<<<<<< HEAD\n{}\n=======\n{}\n>>>>>>> theirs\n'), 'ok'],
    ['there already, and not text', 'collections/Users/New.json', () => writeFileSync(join(repo, 'collections/Users/New.json'), Buffer.from([0xff, 0xfe, 0x00])), 'ok'],
  ])('a file the program changed and that was %s behind its back is not overwritten', async (_name, target, change, status) => {
    const { manager, store } = await exported();
    editUrl(store, 'r-get', 'https://api.test/warm-up');
    expect(await manager.exportFiles()).toMatchObject({ status: 'ok', written: 1 });
    change();
    const disk = () => (existsSync(join(repo, target)) ? readFileSync(join(repo, target)).toString('base64') : null);
    const was = disk();
    if (target === path) editUrl(store, 'r-get', 'https://api.test/mine');
    else store.dispatch(addRequestToCollection({ collectionId: 'c-users', request: req('r-new', { name: 'New' }) }));
    expect(await manager.exportFiles()).toMatchObject({ status });
    expect(disk()).toBe(was);
  });

  it('writes the edit and leaves an outside change to another file for the disk check', async () => {
    const { manager, store } = await exported();
    editJson(repo, other, (j) => (j.url = 'https://api.test/theirs'));
    editUrl(store, 'r-get', 'https://api.test/mine');
    expect(await manager.exportFiles()).toMatchObject({ status: 'ok', written: 1 });
    expect(JSON.parse(file(repo, path)).url).toBe('https://api.test/mine');
    expect(JSON.parse(file(repo, other)).url).toBe('https://api.test/theirs');
    expect(await manager.importFromDisk()).toMatchObject({ status: 'ok', imported: 1 });
    expect(requestOf(store, 'r-list')?.url).toBe('https://api.test/theirs');
  });

  it('leaves the baseline as a full rescan finds it, also once read back after a restart', async () => {
    const { manager, store } = await exported();
    const steps: (() => void)[] = [
      () => editUrl(store, 'r-get', 'https://api.test/one'),
      () => store.dispatch(addRequestToFolder({ collectionId: 'c-users', folderId: 'f-admin', request: req('r-new', { name: 'New One' }) })),
      () => store.dispatch(renameRequest({ id: 'r-list', name: 'List All' })),
      () => store.dispatch(renameFolder({ collectionId: 'c-users', folderId: 'f-admin', name: 'Admins' })),
      () => store.dispatch(deleteRequest('r-new')),
      () => store.dispatch(addEnvironment({ id: 'env-2', name: 'Staging', workspaceId: WS, variables: [] })),
      () => editUrl(store, 'r-get', 'https://api.test/two'),
    ];
    for (const step of steps) {
      step();
      expect(await manager.exportFiles()).toMatchObject({ status: 'ok' });
    }
    expect(git(repo, 'status', '--porcelain')).toMatch(/^R. collections\/Users\/Admin\/List\.json -> collections\/Users\/Admins\/List_All\.json$/m);

    // A full rescan: every synced file with its blob id and record id.
    const onDisk = git(repo, 'ls-files', '-co', '--exclude-standard', '--', 'collections', 'environments').split('\n').filter((p) => existsSync(join(repo, p)));
    const rescan = Object.fromEntries(onDisk.map((p) => [p, { blob: git(repo, 'hash-object', '--no-filters', '--', p), id: JSON.parse(file(repo, p)).id }]));
    vi.resetModules();
    const fresh = await import('./diskState');
    expect(await fresh.readBaseline(repo)).toEqual(rescan);
    const again = new (await import('./gitRepoManager')).GitRepoManager(() => store, async () => {});
    await again.initializeFromSettings();
    expect(await again.exportFiles()).toMatchObject({ status: 'ok', written: 0, imported: 0 });
  });
});

describe('first sync on a folder that already holds records', () => {
  it('imports what another machine wrote and deletes none of it', async () => {
    const theirs = join(mkdtempSync(join(tmpdir(), 'gitsync-theirs-')), 'repo');
    const a = await open(theirs, [coll('c-team', [req('r-t', { name: 'Team' })], [], { name: 'Team', workspaceId: WS })], []);
    await a.manager.exportFiles();
    git(theirs, 'add', '-A');
    git(theirs, 'commit', '-qm', 'team');
    git(join(theirs, '..'), 'clone', '-q', theirs, repo);

    // Pulled with another workspace's id, it joins this repository's workspace.
    editJson(repo, 'collections/Team/collection.json', (j) => (j.workspaceId = 'ws-other'));
    const b = await open(repo);
    expect(await b.manager.exportFiles()).toMatchObject({ status: 'ok' });
    expect(existsSync(join(repo, 'collections/Team/Team.json'))).toBe(true);
    const ids = b.store.getState().collections.collections.map((c) => [c.id, c.workspaceId]);
    expect(ids).toEqual([
      ['c-users', WS],
      ['c-team', WS],
    ]);
    expect(git(repo, 'status', '--porcelain')).not.toMatch(/^ D/m);
  });
});

  it("keeps the other machine's files where its own records bear the same names", async () => {
    const theirs = join(mkdtempSync(join(tmpdir(), 'gitsync-theirs-')), 'repo');
    const shared = (id: string) => coll('c-shared', [req(id, { name: 'Get Countries', url: `https://api.test/${id}` })], [], { name: 'Default', workspaceId: WS });
    // Sample environments belong to no workspace; taking one in must not rewrite its file.
    const devOf = (id: string): Environment => ({ id, name: 'Development', variables: [] });
    const a = await open(theirs, [shared('r-a')], [devOf('env-a')]);
    await a.manager.exportFiles();
    git(theirs, 'add', '-A');
    git(theirs, 'commit', '-qm', 'team');
    git(join(theirs, '..'), 'clone', '-q', theirs, repo);

    const b = await open(repo, [shared('r-b')], [devOf('env-b')]);
    expect(await b.manager.exportFiles()).toMatchObject({ status: 'ok' });
    // Their files as they were; this machine's records beside them under their own names, and listed.
    expect(git(repo, 'status', '--porcelain', '-uall').split('\n').sort()).toEqual([
      '?? collections/Default/Get_Countries_r-b.json',
      '?? environments/Development_env-b.json',
      'M manifest.json',
    ]);
    expect(JSON.parse(file(repo, 'collections/Default/Get_Countries.json')).id).toBe('r-a');
    expect(requestOf(b.store, 'r-a')?.url).toBe('https://api.test/r-a');
    // Stable: the next export writes nothing.
    expect(await b.manager.exportFiles()).toMatchObject({ status: 'ok', written: 0 });
  });

describe('set-up', () => {
  it.each([
    ['an empty remote', [] as string[], { success: true, message: 'Repository cloned successfully' }],
    ['a remote with only "dev"', ['dev'], { success: false, message: "Repository is empty or branch 'main' does not exist", emptyRepo: true }],
  ])('clones %s', async (_name, branches, expected) => {
    const remote = join(mkdtempSync(join(tmpdir(), 'remote-')), 'remote.git');
    git(join(remote, '..'), 'init', '-q', '--bare', remote);
    for (const b of branches) {
      const work = mkdtempSync(join(tmpdir(), 'work-'));
      git(work, 'init', '-q', '-b', b);
      git(work, 'commit', '-q', '--allow-empty', '-m', 'x');
      git(work, 'push', '-q', remote, b);
    }
    const { manager } = await open(repo, sample(), envs, { remoteUrl: `file://${remote}` });
    expect(await manager.setupLocalRepo()).toMatchObject(expected);
    if (expected.success) expect(git(repo, 'symbolic-ref', '--short', 'HEAD')).toBe('main');
  });

  it('never reads a remote URL as an option, and never empties a folder to clone', async () => {
    const marker = join(tmpdir(), `upload-pack-${Date.now()}`);
    const { manager } = await open(repo, sample(), envs, { remoteUrl: `--upload-pack=touch ${marker}` });
    expect(await manager.setupLocalRepo()).toMatchObject({ success: false });
    expect(existsSync(marker)).toBe(false);

    mkdirSync(repo, { recursive: true });
    writeFileSync(join(repo, 'keep.txt'), 'x');
    const second = await open(repo, sample(), envs, { remoteUrl: 'file:///nowhere.git' });
    expect(await second.manager.setupLocalRepo()).toMatchObject({ success: false, message: 'Failed to clone repository' });
    expect(file(repo, 'keep.txt')).toBe('x');
  });
});
