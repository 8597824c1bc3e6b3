import { describe, expect, it } from 'vitest';
import { hasNewIds, reconcileTabOrder, revealsRequestTab } from './tabOrder';

describe('reconcileTabOrder', () => {
  it.each([
    [[], ['a', 'b'], ['a', 'b']],
    [['b', 'vault', 'a'], ['a', 'b', 'c'], ['b', 'vault', 'a', 'c']],
    [['a', 'collection:x', 'b'], ['b'], ['collection:x', 'b']],
    [['manage-workspace', 'a'], ['a', 'd', 'c'], ['manage-workspace', 'a', 'd', 'c']],
    [['a', 'b'], [], []],
  ])('order %j with store ids %j becomes %j', (current, ids, expected) => {
    expect(reconcileTabOrder(current, ids)).toEqual(expected);
  });

  it('gives the same array back when nothing changed', () => {
    const order = ['a', 'vault', 'b'];
    expect(reconcileTabOrder(order, ['b', 'a'])).toBe(order);
  });
});

describe('revealsRequestTab', () => {
  const at = (ids: string[], activeId: string | null) => ({ ids, activeId });
  it.each([
    ['a new tab opened', at(['a'], 'a'), at(['a', 'b'], 'b'), true],
    ['a new tab opened behind the active one', at(['a'], 'a'), at(['a', 'b'], 'a'), true],
    ['another open tab chosen', at(['a', 'b'], 'a'), at(['a', 'b'], 'b'), true],
    ['the first tab of a new workspace', at([], null), at(['x'], 'x'), true],
    ['a tab closed, its neighbour now active', at(['a', 'b'], 'b'), at(['a'], 'a'), false],
    ['the last tab closed', at(['a'], 'a'), at([], null), false],
    ['nothing changed but the order', at(['a', 'b'], 'a'), at(['b', 'a'], 'a'), false],
  ])('%s: %j -> %j reveals %s', (_what, before, after, expected) => {
    expect(revealsRequestTab(before, after)).toBe(expected);
  });
});

describe('hasNewIds', () => {
  it.each([
    [['a', 'b'], ['a'], false],
    [['a', 'b'], ['b', 'a'], false],
    [['a'], ['a', 'b'], true],
    [[], ['x'], true],
    [['a'], [], false],
  ])('%j -> %j: %s', (before, after, expected) => {
    expect(hasNewIds(before, after)).toBe(expected);
  });
});
