import { describe, expect, it } from 'vitest';
import { sameJson } from './records';

describe('sameJson', () => {
  const shared = { headers: [{ key: 'Accept', value: 'application/json' }], body: { type: 'raw', content: '{}' } };
  const boxed = (v: string) => Object(v) as object;
  const cases: [string, unknown, unknown, boolean][] = [
    ['equal trees, no object shared', { a: [1, { b: 'x' }], c: null }, { a: [1, { b: 'x' }], c: null }, true],
    ['shared subtree, change beside it', { s: shared, url: 'a' }, { s: shared, url: 'b' }, false],
    ['shared subtree, nothing else', { s: shared, url: 'a' }, { s: shared, url: 'a' }, true],
    ['change deep inside', { f: [{ r: [{ u: 'a' }] }] }, { f: [{ r: [{ u: 'b' }] }] }, false],
    ['keys in another order', { a: 1, b: 2 }, { b: 2, a: 1 }, false],
    ['integer keys are written first either way', { b: 1, 1: 2 }, { 1: 2, b: 1 }, true],
    ['undefined field and no field', { a: 1, b: undefined }, { a: 1 }, true],
    ['function field and no field', { a: 1, f: () => 1 }, { a: 1 }, true],
    ['undefined field and null field', { a: undefined }, { a: null }, false],
    ['undefined in an array is null', [1, undefined], [1, null], true],
    ['function in an array is null', [() => 1], [null], true],
    ['hole in an array is null', [, 1], [null, 1], true], // eslint-disable-line no-sparse-arrays
    ['arrays of other lengths', [1, 2], [1, 2, 3], false],
    ['array and object', [], {}, false],
    ['object and array', {}, [], false],
    ['NaN and null', { n: NaN }, { n: null }, true],
    ['Infinity and NaN', [Infinity], [NaN], true],
    ['0 and -0', { n: 0 }, { n: -0 }, true],
    ['number and its text', { n: 1 }, { n: '1' }, false],
    ['boolean and its text', true, 'true', false],
    ['strings that differ', 'a', 'b', false],
    ['empty string and null', '', null, false],
    ['date and its ISO text', { at: new Date(0) }, { at: '1970-01-01T00:00:00.000Z' }, true],
    ['two different dates', new Date(0), new Date(1), false],
    ['toJSON and its value', { v: { toJSON: () => 'x' } }, { v: 'x' }, true],
    ['boxed text and text', [boxed('x')], ['x'], true],
    ['map and empty object', { m: new Map([[1, 2]]) }, { m: {} }, true],
    ['object without prototype', Object.assign(Object.create(null), { a: 1 }), { a: 1 }, true],
    ['undefined and undefined', undefined, undefined, true],
    ['undefined and null', undefined, null, false],
    ['object and nothing', {}, undefined, false],
  ];

  it.each(cases)('%s', (_name, a, b, expected) => {
    // Always the verdict of comparing the JSON texts, both ways round.
    expect(JSON.stringify(a) === JSON.stringify(b)).toBe(expected);
    expect(sameJson(a, b)).toBe(expected);
    expect(sameJson(b, a)).toBe(expected);
  });

  it('compares a one-field edit of a large shared tree without writing JSON', () => {
    const folders = Array.from({ length: 20 }, (_, f) => ({
      id: `f${f}`,
      requests: Array.from({ length: 25 }, (_, r) => ({ id: `r${f}-${r}`, url: `https://example.test/${f}/${r}`, headers: [{ key: 'A', value: 'b' }] })),
    }));
    const edited = folders.map((f, i) => (i === 7 ? { ...f, requests: f.requests.map((r, j) => (j === 11 ? { ...r, url: r.url + '?x' } : r)) } : f));
    const stringify = JSON.stringify;
    let texts = 0;
    JSON.stringify = ((...args: Parameters<typeof stringify>) => {
      texts += 1;
      return stringify(...args);
    }) as typeof stringify;
    try {
      expect(sameJson({ id: 'c', folders }, { id: 'c', folders: edited })).toBe(false);
      expect(sameJson({ id: 'c', folders }, { id: 'c', folders: [...folders] })).toBe(true);
    } finally {
      JSON.stringify = stringify;
    }
    expect(texts).toBe(0);
  });
});
