// Day groups and time labels of the history list.
import type { HistoryItem } from '../store/types';

function localDay(date: Date): string {
  return `${date.getFullYear()}-${date.getMonth()}-${date.getDate()}`;
}

export function formatHistoryDay(iso: string | null | undefined, now: Date = new Date()): string {
  if (!iso) return 'Unknown';
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return 'Unknown';
  if (localDay(date) === localDay(now)) return 'Today';
  const yesterday = new Date(now);
  yesterday.setDate(now.getDate() - 1);
  if (localDay(date) === localDay(yesterday)) return 'Yesterday';
  return date.toLocaleDateString(undefined, { year: 'numeric', month: 'long', day: 'numeric' });
}

export interface HistoryGroup {
  /** The UTC date of the ISO text (its first 10 characters), or "unknown". */
  key: string;
  items: HistoryItem[];
}

export const UNKNOWN_DAY = 'unknown';

export function groupHistoryByDay(items: HistoryItem[]): HistoryGroup[] {
  const groups = new Map<string, HistoryItem[]>();
  for (const item of items) {
    const key = item.timestamp ? item.timestamp.slice(0, 10) : UNKNOWN_DAY;
    const list = groups.get(key);
    if (list) list.push(item);
    else groups.set(key, [item]);
  }
  const keys = [...groups.keys()].sort((a, b) => {
    if (a === UNKNOWN_DAY) return b === UNKNOWN_DAY ? 0 : 1;
    if (b === UNKNOWN_DAY) return -1;
    return a < b ? 1 : a > b ? -1 : 0;
  });
  return keys.map((key) => ({ key, items: groups.get(key)! }));
}

export function formatHistoryTime(iso: string | null | undefined): string {
  if (!iso) return '';
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return '';
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(date.getHours())}:${two(date.getMinutes())}`;
}
