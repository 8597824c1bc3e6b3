import { describe, expect, it } from 'vitest';
import { parseStatusV2 } from './diskState';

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
