import { describe, expect, it } from 'vitest';
import { coll, folder, req } from '../store/testFixtures';
import { buildRunSequence } from './sequence';
import { mergeRunSequence, moveSequenceItem, resetSequenceOrder } from './sequenceState';

describe('run sequence', () => {
  it('is built own requests first, then folders depth first, with folder ids in item ids', () => {
    const items = buildRunSequence(coll('c', [req('a')], [folder('f', [req('b')], [folder('g', [req('c')])]), folder('h', [req('d')])]));
    expect(items.map((i) => [i.id, i.folderPath.join('/'), i.originalIndex])).toEqual([
      ['c-a', '', 0],
      ['c-f-b', 'f', 1],
      ['c-g-c', 'f/g', 2],
      ['c-h-d', 'h', 3],
    ]);
  });

  it('keeps order and deselection across a collection change; new requests join enabled', () => {
    const first = buildRunSequence(coll('c', [req('a'), req('b'), req('c')]));
    const chosen = moveSequenceItem(first, 'c-c', 'c-a').map((i) => (i.id === 'c-b' ? { ...i, enabled: false } : i));
    const rebuilt = buildRunSequence(coll('c', [req('a', { url: 'edited' }), req('b'), req('c'), req('d')]));
    const merged = mergeRunSequence(chosen, rebuilt);
    expect(merged.map((i) => [i.id, i.enabled])).toEqual([
      ['c-c', true],
      ['c-a', true],
      ['c-b', false],
      ['c-d', true],
    ]);
    expect(merged[1]!.request.url).toBe('edited');
    expect(resetSequenceOrder(merged).map((i) => [i.id, i.enabled])).toEqual([
      ['c-a', true],
      ['c-b', true],
      ['c-c', true],
      ['c-d', true],
    ]);
  });
});
