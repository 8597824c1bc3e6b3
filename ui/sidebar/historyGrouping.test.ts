import { describe, expect, it } from 'vitest';
import { req } from '../store/testFixtures';
import type { HistoryItem } from '../store/types';
import { formatHistoryDay, formatHistoryTime, groupHistoryByDay } from './historyGrouping';

const item = (id: string, timestamp: string): HistoryItem => ({ ...req(id), timestamp });

describe('history grouping', () => {
  it('groups by the UTC date, newest first, unknown last, keeping list order inside a group', () => {
    const groups = groupHistoryByDay([
      item('a', '2024-05-02T10:00:00.000Z'),
      item('b', ''),
      item('c', '2024-05-03T09:00:00.000Z'),
      item('d', '2024-05-02T08:00:00.000Z'),
    ]);
    expect(groups.map((g) => [g.key, g.items.map((i) => i.id)])).toEqual([
      ['2024-05-03', ['c']],
      ['2024-05-02', ['a', 'd']],
      ['unknown', ['b']],
    ]);
  });

  it('names today, yesterday and other days', () => {
    const now = new Date(2024, 4, 10, 12, 0);
    expect(formatHistoryDay(new Date(2024, 4, 10, 1, 0).toISOString(), now)).toBe('Today');
    expect(formatHistoryDay(new Date(2024, 4, 9, 23, 0).toISOString(), now)).toBe('Yesterday');
    expect(formatHistoryDay(new Date(2024, 0, 3, 12, 0).toISOString(), now)).toBe(
      new Date(2024, 0, 3).toLocaleDateString(undefined, { year: 'numeric', month: 'long', day: 'numeric' }),
    );
    expect(formatHistoryDay('', now)).toBe('Unknown');
    expect(formatHistoryDay('not a date', now)).toBe('Unknown');
  });

  it('shows local hours and minutes with two digits', () => {
    expect(formatHistoryTime(new Date(2024, 4, 10, 7, 5).toISOString())).toBe('07:05');
  });
});
