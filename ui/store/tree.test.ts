import { describe, expect, it } from 'vitest';
import { coll, folder, req } from './testFixtures';
import {
  buildCollectionIndexMaps,
  findCollectionIdOfFolder,
  findCollectionOfRequest,
  findFolderPath,
  findRequestPath,
  forEachCollectionRequest,
  listCollectionRequests,
  listFolderRequests,
  lookupId,
  requestMatchesFilter,
  resolveInheritedAuth,
} from './tree';
import type { Auth } from './types';

const auth: Auth = { type: 'bearer', bearer: { token: 't' } };
const collections = [
  coll('c1', [req('r1')], [folder('f1', [req('r2')], [folder('f2', [req('r3')])]), folder('f4', [req('r5')])], { name: 'Shop', auth }),
  coll('c2', [req('r4', { auth: { type: 'inherit' } })], [], { name: 'Other' }),
];

describe('tree functions', () => {
  it('walks root requests first, then folders depth-first with their paths', () => {
    const seen: [string, string[], string | undefined][] = [];
    forEachCollectionRequest(collections[0], (r, { folder: f, folderPath }) => seen.push([r.id, folderPath, f?.id]));
    expect(seen).toEqual([
      ['r1', [], undefined],
      ['r2', ['f1'], 'f1'],
      ['r3', ['f1', 'f2'], 'f2'],
      ['r5', ['f4'], 'f4'],
    ]);
    expect(listCollectionRequests(collections[0]).map((r) => r.id)).toEqual(['r1', 'r2', 'r3', 'r5']);
  });

  it.each([
    ['f1', ['r2', 'r3']],
    ['f2', ['r3']],
    ['gone', []],
  ])('listFolderRequests(%s)', (id, expected) => {
    expect(listFolderRequests(collections[0], id).map((r) => r.id)).toEqual(expected);
  });

  it.each([
    ['folder f2', () => findFolderPath(collections, 'f2'), 'Shop › f1 › f2'],
    ['missing folder', () => findFolderPath(collections, 'x'), null],
    ['root request', () => findRequestPath(collections, 'r1'), 'Shop'],
    ['nested request', () => findRequestPath(collections, 'r3'), 'Shop › f1 › f2'],
    ['missing request', () => findRequestPath(collections, 'x'), null],
  ])('path of %s', (_name, run, expected) => {
    expect(run()).toBe(expected);
  });

  it('indexes requests and folders of every depth by collection', () => {
    const { requestToCollectionId, folderToCollectionId } = buildCollectionIndexMaps(collections);
    expect(Object.fromEntries(requestToCollectionId)).toEqual({ r1: 'c1', r2: 'c1', r3: 'c1', r5: 'c1', r4: 'c2' });
    expect(Object.fromEntries(folderToCollectionId)).toEqual({ f1: 'c1', f2: 'c1', f4: 'c1' });
    expect(lookupId(requestToCollectionId, 'r3')).toBe('c1');
    expect(lookupId(requestToCollectionId, 'x')).toBeNull();
  });

  it('finds the owning collection of nested requests and folders', () => {
    expect(findCollectionOfRequest(collections, 'r3')?.id).toBe('c1');
    expect(findCollectionOfRequest(collections, 'x')).toBeNull();
    expect(findCollectionIdOfFolder(collections, 'f2')).toBe('c1');
  });

  it.each<[string, string, Auth | undefined]>([
    ['a nested inheriting request copies its collection auth', 'r3', auth],
    ['an inheriting request of a collection without auth gets none', 'r4', { type: 'none' }],
  ])('resolveInheritedAuth: %s', (_name, id, expected) => {
    const request = { ...listCollectionRequests(collections[id === 'r4' ? 1 : 0]).find((r) => r.id === id)!, auth: { type: 'inherit' as const } };
    const resolved = resolveInheritedAuth(request, collections);
    expect(resolved.auth).toEqual(expected);
    if (id === 'r3') expect(resolved.auth).not.toBe(auth);
  });

  it('resolveInheritedAuth returns other requests unchanged', () => {
    const request = req('r1', { auth: { type: 'basic', basic: { username: 'u', password: 'p' } } });
    expect(resolveInheritedAuth(request, collections)).toBe(request);
  });

  it.each([
    ['', 'r', true],
    ['  GET  ', 'r', true],
    ['post', 'r', false],
    ['EXAMPLE.test', 'r', true],
    ['name-x', 'name-x', true],
  ])('requestMatchesFilter(%j) on a GET named %s is %s', (query, name, expected) => {
    expect(requestMatchesFilter(req('r', { name }), query)).toBe(expected);
  });
});
