// The user's earlier answers to an offered update, kept in local storage.
export const UPDATER_SKIP_VERSION_KEY = 'tivoro.updater.skipVersion';
export const UPDATER_REMIND_UNTIL_KEY = 'tivoro.updater.remindUntil';
export const REMIND_LATER_MS = 1440 * 60 * 1000;

function read(key: string): string {
  try {
    return window.localStorage.getItem(key) ?? '';
  } catch {
    return '';
  }
}

function write(key: string, value: string | null) {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // Storage unavailable: the choice lasts only this session's dialog.
  }
}

/**
 * A remind-until time further ahead than one reminder can reach (a clock that
 * was wrong, a hand-edited value) counts as passed, or it would silence
 * updates for good.
 */
export function isUpdateSuppressed(version: string | undefined | null, now: number = Date.now()): boolean {
  if (!version) return false;
  if (version === read(UPDATER_SKIP_VERSION_KEY)) return true;
  const until = Number(read(UPDATER_REMIND_UNTIL_KEY));
  return Number.isFinite(until) && until > now && until - now <= REMIND_LATER_MS;
}

export function clearUpdateDeferrals() {
  write(UPDATER_SKIP_VERSION_KEY, null);
  write(UPDATER_REMIND_UNTIL_KEY, null);
}

export function storeSkippedVersion(version: string) {
  write(UPDATER_SKIP_VERSION_KEY, version);
}

export function storeRemindLater(now: number = Date.now()) {
  write(UPDATER_REMIND_UNTIL_KEY, String(now + REMIND_LATER_MS));
}
