import { describe, expect, it } from 'vitest';
import { collectJsonPaths, jsonPathSuggestions, MAX_SUGGESTIONS, parseJsonBody, queryJsonPath } from './jsonPaths';

describe('JSONPath suggestions', () => {
  it('lists keys and array markers, walking only the first five items of an array', () => {
    const body = JSON.stringify({ items: Array.from({ length: 10 }, (_, i) => ({ id: i, tags: ['x'] })) });
    const paths = jsonPathSuggestions(body);
    expect(paths.slice(0, 5)).toEqual(['$.items', '$.items[]', '$.items[0].id', '$.items[0].tags', '$.items[0].tags[]']);
    const items = new Set(paths.map((p) => /\$\.items\[(\d+)\]/.exec(p)?.[1]).filter(Boolean));
    expect([...items]).toEqual(['0', '1', '2', '3', '4']);
  });

  it('drops duplicates, never adds the root, and stops at the cap', () => {
    expect(collectJsonPaths([[1], [2]])).toEqual(['$[]', '$[0][]', '$[1][]']);
    const wide = Object.fromEntries(Array.from({ length: 500 }, (_, i) => [`k${i}`, i]));
    const paths = collectJsonPaths(wide);
    expect(paths).toHaveLength(MAX_SUGGESTIONS);
    expect(paths[199]).toBe('$.k199');
    expect(collectJsonPaths(5)).toEqual([]);
  });

  it.each([
    ['invalid JSON', '{"a":'],
    ['a base64 body', { type: 'base64', data: 'e30=' }],
    ['a scalar', '42'],
  ])('answers an empty list for %s', (_name, body) => {
    expect(jsonPathSuggestions(body)).toEqual([]);
  });
});

describe('queryJsonPath', () => {
  const body = '{"store":{"book":[{"title":"A","price":8},{"title":"B","price":12}]}}';

  it('"$" gives a one-element array holding the whole value; an empty path counts as "$"', () => {
    expect(JSON.parse(queryJsonPath({ a: 1 }, '$'))).toEqual([{ a: 1 }]);
    expect(JSON.parse(queryJsonPath(body, ''))).toEqual([JSON.parse(body)]);
  });

  it('always answers an array, two-space indented, empty when nothing matches', () => {
    expect(queryJsonPath(body, '$.store.book[*].title')).toBe('[\n  "A",\n  "B"\n]');
    expect(queryJsonPath(body, '$.nothing')).toBe('[]');
  });

  it('runs filter expressions in the restricted interpreter, never as page code', () => {
    expect(JSON.parse(queryJsonPath(body, '$.store.book[?(@.price > 10)].title'))).toEqual(['B']);
    const marker = globalThis as { __jsonpathRan?: boolean };
    expect(() => queryJsonPath(body, '$..[?(@.constructor.constructor("globalThis.__jsonpathRan = true")())]')).toThrow();
    expect(marker.__jsonpathRan).toBeUndefined();
  });

  it('throws on invalid JSON and on a base64 body', () => {
    expect(() => queryJsonPath('{"a":', '$')).toThrow();
    expect(() => queryJsonPath({ type: 'base64', data: 'e30=' }, '$')).toThrow();
    expect(() => parseJsonBody({ type: 'base64', data: 'e30=' })).toThrow();
  });
});
