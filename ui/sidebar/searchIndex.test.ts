import { describe, expect, it } from 'vitest';
import { coll, req } from '../store/testFixtures';
import { buildSearchIndex, highlightMatch, matchesLoosely, scoreEntry, searchEntries, SEARCH_RESULT_LIMIT } from './searchIndex';

const names = (results: ReturnType<typeof searchEntries>) =>
  results.map((r) => (r.entry.kind === 'collection' ? `collection:${r.entry.collection.name}` : r.entry.request.name));

describe('global search ranking', () => {
  const workspace = [
    coll('API', [
      req('subseq', { name: 'List items', url: 'https://x.test/g-list/u' }),
      req('name70', { name: 'Get users', url: 'https://x.test/people' }),
      req('url90', { name: 'Chewing', url: 'https://x.test/gum' }),
    ]),
  ];
  // The collection is named so that it does not match "gu" itself.
  workspace[0].name = 'API';

  it('"gu": a URL containing it (90) above "Get users" (70) above a URL subsequence (60)', () => {
    const results = searchEntries(buildSearchIndex(workspace, 'ws-default'), 'gu');
    expect(results.map((r) => [names([r])[0], r.score, r.field])).toEqual([
      ['Chewing', 90, 'url'],
      ['Get users', 70, 'name'],
      ['List items', 60, 'url'],
    ]);
  });

  it('keeps at most 30 results, the best ones, ties in index order', () => {
    const requests = Array.from({ length: 40 }, (_, i) => req(`r${i}`, { name: `item ${i}`, url: 'https://x.test/' }));
    requests.push(req('best', { name: 'zzz', url: 'https://x.test/item' }));
    const index = buildSearchIndex([coll('c', requests)], 'ws-default');
    const results = searchEntries(index, 'ITEM ');
    expect(results).toHaveLength(SEARCH_RESULT_LIMIT);
    expect(names(results).slice(0, 3)).toEqual(['item 0', 'item 1', 'item 2']);
    expect(names(results)).not.toContain('zzz');
  });

  it('indexes only the active workspace, each collection before its requests, folders depth-first', () => {
    const other = coll('elsewhere', [req('x')], [], { workspaceId: 'ws-other' });
    const tree = coll('c', [req('root')], [{ id: 'f', name: 'F', requests: [req('inner')], folders: [] }]);
    const index = buildSearchIndex([tree, other], 'ws-default');
    expect(index.map((e) => (e.kind === 'collection' ? e.collection.id : e.request.id))).toEqual(['c', 'root', 'inner']);
    const inner = index[2];
    expect(inner.kind === 'request' && inner.breadcrumb).toEqual(['c', 'F']);
  });

  it.each([
    ['collection name contains', { kind: 'collection', name: 'users' }, 'user', 100, 'name'],
    ['collection name subsequence', { kind: 'collection', name: 'users' }, 'urs', 50, 'name'],
    ['method contains', { kind: 'request', name: 'a', url: 'b', method: 'delete' }, 'ete', 40, 'method'],
    ['method subsequence', { kind: 'request', name: 'a', url: 'b', method: 'delete' }, 'dlt', 20, 'method'],
  ])('%s', (_label, entry, query, score, field) => {
    expect(scoreEntry(entry as never, query)).toEqual({ score, field });
  });

  it('an empty query gives no results', () => {
    expect(searchEntries(buildSearchIndex([coll('c', [req('a')])], 'ws-default'), '   ')).toEqual([]);
  });
});

describe('matching and highlighting', () => {
  it.each([
    ['anything', '', true],
    ['get users', 'users', true],
    ['get users', 'gus', true],
    ['get users', 'sug', false],
  ])('matchesLoosely(%s, %s) is %s', (text, query, expected) => {
    expect(matchesLoosely(text, query)).toBe(expected);
  });

  it.each([
    ['Get (users)', '(', [['Get ', false], ['(', true], ['users)', false]]],
    ['a.b*c', '.B*', [['a', false], ['.b*', true], ['c', false]]],
    ['[x]', '[', [['[', true], ['x]', false]]],
    ['plain', 'zz', [['plain', false]]],
    ['plain', '', [['plain', false]]],
  ])('highlights %s for %s as text', (text, query, parts) => {
    expect(highlightMatch(text, query).map((p) => [p.text, p.match])).toEqual(parts);
  });
});
