const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** "Never", "just now", then whole minutes, hours or days followed by "m ago", "h ago" or "d ago". */
export function formatSince(lastSync: number, now: number): string {
  if (!lastSync) return 'Never';
  const elapsed = Math.max(0, now - lastSync);
  if (elapsed < MINUTE) return 'just now';
  if (elapsed < HOUR) return `${Math.floor(elapsed / MINUTE)}m ago`;
  if (elapsed < DAY) return `${Math.floor(elapsed / HOUR)}h ago`;
  return `${Math.floor(elapsed / DAY)}d ago`;
}

export const GIT_TEXT_REFRESH_MS = 60_000;
