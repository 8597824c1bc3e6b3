// Relative times of the workspace page: whole units, fractions dropped.

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** "just now", "5m ago", "3h ago", "2d ago" for a time in the past. */
export function formatSince(ms: number, now: number = Date.now(), justNow = 'just now'): string {
  const elapsed = Math.max(0, now - ms);
  if (elapsed < MINUTE) return justNow;
  if (elapsed < HOUR) return `${Math.floor(elapsed / MINUTE)}m ago`;
  if (elapsed < DAY) return `${Math.floor(elapsed / HOUR)}h ago`;
  return `${Math.floor(elapsed / DAY)}d ago`;
}

/** The "Last synced" text: "Never" before the first sync. */
export function formatLastSynced(ms: number | null | undefined, now: number = Date.now()): string {
  if (!ms) return 'Never';
  return formatSince(ms, now, 'Just now');
}

/** A commit or activity date; a text that does not parse is shown as it is. */
export function formatDate(text: string, now: number = Date.now()): string {
  // git's "2026-12-16 15:06:57 +0000" is no form every engine parses: made ISO first.
  const iso = /^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2}) ([+-]\d{2})(\d{2})$/.exec(text.trim());
  const t = Date.parse(iso ? `${iso[1]}T${iso[2]}${iso[3]}:${iso[4]}` : text);
  return Number.isNaN(t) ? text : formatSince(t, now);
}
