import { describe, expect, it } from 'vitest';
import { reconcileTabOrder } from './tabOrder';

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
