import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UnknownAction } from '@reduxjs/toolkit';
import { coll, folder, kv, req } from '../testFixtures';
import { listCollectionRequests } from '../tree';
import type { CollectionsState, ResponseExample } from '../types';
import {
  addFolder,
  addRequestToFolder,
  collectionsReducer,
  deleteFolder,
  deleteRequest,
  duplicateRequest,
  initialCollectionsState,
  moveFolder,
  moveRequest,
  moveRequestToCollectionRoot,
  moveRequestToFolder,
  renameFolder,
  renameRequest,
  renameResponseExample,
  saveResponseExample,
  deleteResponseExample,
  updateCollection,
  updateRequestInCollection,
} from './collectionsSlice';

const NOW = 1_700_000_000_000;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

const example = (id: string): ResponseExample => ({
  id,
  name: id,
  response: { status: 200, statusText: 'OK', time: 1, size: 2, headers: {}, body: 'ok' },
  savedAt: 1,
});

/** c1: root r1, folder f1 { r2, folder f2 { r3 } }; c2: root r4, folder f3. */
function sample(): CollectionsState {
  return {
    collections: [
      coll('c1', [req('r1')], [folder('f1', [req('r2')], [folder('f2', [req('r3')])])]),
      coll('c2', [req('r4')], [folder('f3')]),
    ],
  };
}

const run = (state: CollectionsState, action: UnknownAction) => collectionsReducer(state, action);
const ids = (state: CollectionsState, c: number) => listCollectionRequests(state.collections[c]).map((r) => r.id);

describe('collections', () => {
  it('starts with the sample collection for the default workspace', () => {
    const [c] = initialCollectionsState.collections;
    expect(c).toMatchObject({ id: 'default-collection', name: 'Default Collection', workspaceId: 'ws-default', folders: [] });
    expect(c.requests.map((r) => [r.name, r.method])).toEqual([['Get Countries', 'GET'], ['Create Post', 'POST']]);
  });

  it.each<[string, UnknownAction]>([
    ['addFolder to a missing collection', addFolder({ collectionId: 'nope', name: 'x' })],
    ['addFolder under a missing parent', addFolder({ collectionId: 'c1', parentFolderId: 'nope', name: 'x' })],
    ['renameFolder of a missing folder', renameFolder({ collectionId: 'c1', folderId: 'f3', name: 'x' })],
    ['deleteFolder of a missing folder', deleteFolder({ collectionId: 'c1', folderId: 'nope' })],
    ['renameRequest of a missing request', renameRequest({ id: 'nope', name: 'x' })],
    ['deleteRequest of a missing request', deleteRequest('nope')],
    ['duplicateRequest of a missing request', duplicateRequest('nope')],
    ['updateRequestInCollection of a missing request', updateRequestInCollection(req('nope'))],
    ['addRequestToFolder in a missing collection', addRequestToFolder({ collectionId: 'nope', folderId: 'f1', request: req('n') })],
    ['moveRequestToCollectionRoot of a root request', moveRequestToCollectionRoot({ collectionId: 'c1', requestId: 'r1' })],
    ['moveRequest to a missing collection', moveRequest({ requestId: 'r1', sourceCollectionId: 'c1', targetCollectionId: 'nope' })],
    ['moveFolder onto itself', moveFolder({ folderId: 'f1', sourceCollectionId: 'c1', targetCollectionId: 'c1', targetFolderId: 'f1' })],
    ['moveFolder to a missing collection', moveFolder({ folderId: 'f1', sourceCollectionId: 'c1', targetCollectionId: 'nope' })],
    ['deleteResponseExample of a missing example', deleteResponseExample({ requestId: 'r1', exampleId: 'nope' })],
  ])('%s leaves the state identical', (_name, action) => {
    const state = sample();
    expect(run(state, action)).toBe(state);
  });

  it('addFolder nests under a parent at any depth and touches the collection', () => {
    const next = run(sample(), addFolder({ collectionId: 'c1', parentFolderId: 'f2', name: 'deep' }));
    const f2 = next.collections[0].folders[0].folders[0];
    expect(f2.folders).toEqual([{ id: expect.any(String), name: 'deep', folders: [], requests: [] }]);
    expect(next.collections[0].updatedAt).toBe(NOW);
    expect(next.collections[1].updatedAt).toBeUndefined();
  });

  it('deleteFolder removes a nested folder with its requests', () => {
    const next = run(sample(), deleteFolder({ collectionId: 'c1', folderId: 'f2' }));
    expect(ids(next, 0)).toEqual(['r1', 'r2']);
    expect(next.collections[0].updatedAt).toBe(NOW);
  });

  it('addRequestToFolder with a folder that has gone adds the request at the root', () => {
    const next = run(sample(), addRequestToFolder({ collectionId: 'c1', folderId: 'gone', request: req('n') }));
    expect(next.collections[0].requests.map((r) => r.id)).toEqual(['r1', 'n']);
    expect(next.collections[0].updatedAt).toBe(NOW);
  });

  it('addRequestToFolder appends inside a nested folder', () => {
    const next = run(sample(), addRequestToFolder({ collectionId: 'c1', folderId: 'f2', request: req('n') }));
    expect(next.collections[0].folders[0].folders[0].requests.map((r) => r.id)).toEqual(['r3', 'n']);
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['a non-text name is ignored but still touches', { name: 5 }, { name: 'c1', updatedAt: NOW }],
    ['text name and description are set', { name: 'N', description: 'D' }, { name: 'N', description: 'D' }],
    ['auth and variables set to null when present', { auth: null, variables: null }, { auth: null, variables: null }],
    ['auth set when given', { auth: { type: 'bearer', bearer: { token: 't' } } }, { auth: { type: 'bearer', bearer: { token: 't' } } }],
  ])('updateCollection: %s', (_name, fields, expected) => {
    const next = run(sample(), updateCollection({ id: 'c1', ...fields } as never));
    expect(next.collections[0]).toMatchObject({ ...expected, updatedAt: NOW });
  });

  it('renameRequest renames the first match, root before folders', () => {
    const next = run(sample(), renameRequest({ id: 'r3', name: 'Deep' }));
    expect(next.collections[0].folders[0].folders[0].requests[0].name).toBe('Deep');
    expect(next.collections[0].updatedAt).toBe(NOW);
  });

  it.each([
    ['a root request of the second collection', 'r4', 1],
    ['a request nested two folders deep', 'r3', 0],
    ['a request of a first-level folder', 'r2', 0],
  ])('deleteRequest of %s removes it and touches only its own collection', (_name, id, owner) => {
    const next = run(sample(), deleteRequest(id));
    expect([...ids(next, 0), ...ids(next, 1)]).not.toContain(id);
    expect(next.collections[owner].updatedAt).toBe(NOW);
    expect(next.collections[1 - owner].updatedAt).toBeUndefined();
  });

  it('duplicateRequest inserts a copy with new ids throughout right after the source', () => {
    const source = req('r2', {
      params: [kv('p', '1')],
      headers: [kv('h', '2')],
      pathParams: [kv('id', '3')],
      body: { type: 'form-data', pairs: [kv('f', '4')] },
      examples: [example('e1')],
    });
    const state: CollectionsState = { collections: [coll('c1', [], [folder('f1', [source, req('r9')])])] };
    const next = run(state, duplicateRequest('r2'));
    const list = next.collections[0].folders[0].requests;
    expect(list.map((r) => r.name)).toEqual(['r2', 'r2 Copy', 'r9']);
    const copy = list[1];
    const oldIds = [source.id, 'kv-p-1-on', 'kv-h-2-on', 'kv-id-3-on', 'kv-f-4-on', 'e1'];
    const newIds = [
      copy.id,
      copy.params[0].id,
      copy.headers[0].id,
      copy.pathParams![0].id,
      (copy.body as { pairs: { id: string }[] }).pairs[0].id,
      copy.examples![0].id,
    ];
    newIds.forEach((id) => expect(oldIds).not.toContain(id));
    expect(new Set(newIds).size).toBe(newIds.length);
    expect(copy.params[0]).toMatchObject({ key: 'p', value: '1' });
    // Saving the copy afterwards leaves the original alone.
    const saved = run(next, updateRequestInCollection({ ...copy, url: 'changed' }));
    expect(saved.collections[0].folders[0].requests[0].url).toBe(source.url);
    expect(next.collections[0].updatedAt).toBe(NOW);
  });

  it('updateRequestInCollection replaces the request, stamps it and keeps the stored examples', () => {
    const state: CollectionsState = { collections: [coll('c1', [], [folder('f1', [req('r2', { examples: [example('kept')] })])])] };
    const next = run(state, updateRequestInCollection(req('r2', { url: 'u2', examples: [example('stale')] })));
    const stored = next.collections[0].folders[0].requests[0];
    expect(stored).toMatchObject({ url: 'u2', updatedAt: NOW });
    expect(stored.examples!.map((e) => e.id)).toEqual(['kept']);
  });

  it.each([
    ['into a nested folder', 'f2', ['r1'], ['r2'], ['r3', 'r0']],
    ['to a missing folder: the root', 'gone', ['r1', 'r0'], ['r2'], ['r3']],
  ])('moveRequestToFolder %s', (_name, target, root, f1, f2) => {
    const state = sample();
    state.collections[0].requests.unshift(req('r0'));
    const next = run(state, moveRequestToFolder({ collectionId: 'c1', requestId: 'r0', targetFolderId: target }));
    const c = next.collections[0];
    expect(c.requests.map((r) => r.id)).toEqual(root);
    expect(c.folders[0].requests.map((r) => r.id)).toEqual(f1);
    expect(c.folders[0].folders[0].requests.map((r) => r.id)).toEqual(f2);
    expect(c.updatedAt).toBe(NOW);
  });

  it('moveRequestToCollectionRoot takes a nested request to the root', () => {
    const next = run(sample(), moveRequestToCollectionRoot({ collectionId: 'c1', requestId: 'r3' }));
    expect(next.collections[0].requests.map((r) => r.id)).toEqual(['r1', 'r3']);
    expect(next.collections[0].folders[0].folders[0].requests).toEqual([]);
  });

  it.each([
    ['into a folder of another collection', 'f3', 'c2', () => ['r4'], ['r3']],
    ['to the root when the folder is missing', 'gone', 'c2', () => ['r4', 'r3'], []],
    ['to the root when no folder is given', undefined, 'c2', () => ['r4', 'r3'], []],
  ])('moveRequest %s', (_name, targetFolderId, target, rootIds, f3Ids) => {
    const next = run(
      sample(),
      moveRequest({ requestId: 'r3', sourceCollectionId: 'c1', targetCollectionId: target, targetFolderId }),
    );
    expect(ids(next, 0)).toEqual(['r1', 'r2']);
    expect(next.collections[1].requests.map((r) => r.id)).toEqual(rootIds());
    expect(next.collections[1].folders[0].requests.map((r) => r.id)).toEqual(f3Ids);
    expect(next.collections.map((c) => c.updatedAt)).toEqual([NOW, NOW]);
  });

  it('moveFolder into one of its own sub-folders puts it back at the source root', () => {
    const state = sample();
    state.collections[0].folders.unshift(folder('f0'));
    const next = run(state, moveFolder({ folderId: 'f1', sourceCollectionId: 'c1', targetCollectionId: 'c1', targetFolderId: 'f2' }));
    expect(next.collections[0].folders.map((f) => f.id)).toEqual(['f0', 'f1']);
    expect(next.collections[0].folders[1].folders[0].id).toBe('f2');
    expect(next.collections[0].updatedAt).toBe(NOW);
  });

  it('moveFolder moves a nested folder into another collection folder', () => {
    const next = run(sample(), moveFolder({ folderId: 'f2', sourceCollectionId: 'c1', targetCollectionId: 'c2', targetFolderId: 'f3' }));
    expect(next.collections[0].folders[0].folders).toEqual([]);
    expect(next.collections[1].folders[0].folders.map((f) => f.id)).toEqual(['f2']);
    expect(next.collections.map((c) => c.updatedAt)).toEqual([NOW, NOW]);
  });

  it('keeps response examples of nested requests: save, rename, delete', () => {
    let state = run(sample(), saveResponseExample({ requestId: 'r3', example: example('e1') }));
    const nested = (s: CollectionsState) => s.collections[0].folders[0].folders[0].requests[0];
    expect(nested(state).examples!.map((e) => e.id)).toEqual(['e1']);
    state = run(state, renameResponseExample({ requestId: 'r3', exampleId: 'e1', name: 'Happy path' }));
    expect(nested(state).examples![0].name).toBe('Happy path');
    state = run(state, deleteResponseExample({ requestId: 'r3', exampleId: 'e1' }));
    expect(nested(state).examples).toEqual([]);
    expect(state.collections[0].updatedAt).toBe(NOW);
  });
});
