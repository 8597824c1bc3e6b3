import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../requests/testHost';
import {
  BASELINE_FILE,
  BASELINE_JOURNAL_FILE,
  type BaselineEntry,
  LOCAL_FOLDER,
  parseStatusV2,
  readBaseline,
  updateBaseline,
} from './diskState';
import { installRealGit } from './testGitHost';

const entry = (xy: string, path: string) => `1 ${xy} N... 100644 100644 100644 aaaa bbbb ${path}`;

describe('git status --porcelain=v2 -z', () => {
  it.each([
    ['a work-tree change is not staged', [entry('.M', 'collections/A/r.json')], [], []],
    ['a staged change', [entry('M.', 'collections/A/r.json')], ['collections/A/r.json'], []],
    ['a staged deletion', [entry('D.', 'environments/E.json')], ['environments/E.json'], []],
    ['a path with spaces', [entry('M.', 'collections/A B/r.json')], ['collections/A B/r.json'], []],
    ['an unmerged file', ['u UU N... 100644 100644 100644 100644 aaaa bbbb cccc collections/A/r.json'], [], ['collections/A/r.json']],
    ['a staged rename names its new path', ['2 R. N... 100644 100644 100644 aaaa bbbb R100 collections/B/r.json', 'collections/A/r.json'], ['collections/B/r.json'], []],
    ['untracked files', ['? collections/A/new.json'], [], []],
  ])('%s', (_name, entries, staged, unmerged) => {
    const status = parseStatusV2(entries.join('\0'));
    expect([...status.staged]).toEqual(staged);
    expect([...status.unmerged]).toEqual(unmerged);
  });
});

describe('the baseline files', () => {
  const a = { blob: 'a'.repeat(40), id: 'r-a' };
  const b = { blob: 'b'.repeat(40), id: 'r-b' };
  const c = { blob: 'c'.repeat(40), id: 'r-c' };
  let repo: string;

  beforeEach(() => {
    installRealGit(installFakeHost());
    repo = mkdtempSync(join(tmpdir(), 'baseline-'));
    mkdirSync(join(repo, LOCAL_FOLDER));
  });

  const put = (name: string, value: unknown) => writeFileSync(join(repo, name), typeof value === 'string' ? value : JSON.stringify(value));

  it.each([
    ['as earlier versions wrote it', { version: 1, files: { 'collections/A/a.json': a } }, null, { 'collections/A/a.json': a }],
    [
      'with the journal of its snapshot',
      { version: 1, token: 't1', files: { 'collections/A/a.json': a, 'collections/A/b.json': b } },
      { version: 1, snapshot: 't1', files: { 'collections/A/a.json': null, 'collections/A/c.json': c } },
      { 'collections/A/b.json': b, 'collections/A/c.json': c },
    ],
    // A crash after a new snapshot, before the journal was written again.
    ['with a journal of an older snapshot', { version: 1, token: 't2', files: { 'collections/A/a.json': a } }, { version: 1, snapshot: 't1', files: { 'collections/A/a.json': null } }, { 'collections/A/a.json': a }],
    ['with an unreadable journal', { version: 1, token: 't1', files: { 'collections/A/a.json': a } }, '{"version": 1, "snap', { 'collections/A/a.json': a }],
    ['with no snapshot', null, { version: 1, snapshot: 't1', files: { 'collections/A/a.json': a } }, {}],
  ])('reads a baseline %s', async (_name, snapshot, journal, expected) => {
    if (snapshot) put(BASELINE_FILE, snapshot);
    if (journal) put(BASELINE_JOURNAL_FILE, journal);
    expect(await readBaseline(repo)).toEqual(expected);
  });

  it('reads back after a restart what was written, across journal writes and a new snapshot', async () => {
    put(BASELINE_FILE, { version: 1, files: { 'collections/A/a.json': a } });
    await readBaseline(repo);
    const many = new Map(Array.from({ length: 300 }, (_, i) => [`collections/A/r${i}.json`, { blob: c.blob, id: `r${i}` }] as const));
    const steps: Map<string, BaselineEntry | null>[] = [new Map([['collections/A/b.json', b]]), many, new Map([['collections/A/a.json', null]])];
    for (const changes of steps) await updateBaseline(repo, changes);
    const written = await readBaseline(repo);
    expect(Object.keys(written)).toHaveLength(301);
    vi.resetModules();
    const fresh = await import('./diskState');
    expect(await fresh.readBaseline(repo)).toEqual(written);
  });
});
