import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { canonicalJson, fileText, gitBlobId, safeFileName } from './gitFiles';
import { git } from './testGitHost';

describe('safeFileName', () => {
  it.each([
    [' a/b:c ', 'a_b_c'],
    ['???', 'unnamed'],
    ['a'.repeat(100), 'a'.repeat(80)],
    ['..', 'unnamed'],
    ['.', 'unnamed'],
    ['.git', '_git'],
    ['CON', 'CON_'],
    ['lpt1.txt', 'lpt1_.txt'],
    ['name...', 'name'],
    ['x'.repeat(79) + '😀' + 'y', 'x'.repeat(79) + '😀'],
    ['é'.repeat(120), 'é'.repeat(80)],
    ['😀'.repeat(60), '😀'.repeat(50)],
    ['Get  Users\tNow', 'Get_Users_Now'],
  ])('%j → %j', (name, expected) => {
    expect(safeFileName(name)).toBe(expected);
  });
});

describe('file text', () => {
  it('sorts keys at every depth and ends without a line feed', () => {
    expect(fileText({ b: 1, a: { d: [2, { z: 1, y: 2 }], c: 'x\r\ny' } })).toBe(
      '{\n  "a": {\n    "c": "x\\r\\ny",\n    "d": [\n      2,\n      {\n        "y": 2,\n        "z": 1\n      }\n    ]\n  },\n  "b": 1\n}',
    );
    expect(canonicalJson({ b: 1, a: [1, { d: 1, c: 2 }] })).toBe('{"a":[1,{"c":2,"d":1}],"b":1}');
  });

  it('gives the blob id git gives the same bytes', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'blob-'));
    const text = fileText({ name: 'Grüße 😀', list: [1, 2] });
    writeFileSync(join(dir, 'f.json'), text);
    git(dir, 'init', '-q');
    expect(await gitBlobId(text)).toBe(git(dir, 'hash-object', '--no-filters', 'f.json'));
  });
});
