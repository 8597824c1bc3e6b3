// The strip's order: request tab ids mixed with the keys of the pages shown as tabs.

export const VAULT_KEY = 'vault';
export const MANAGE_WORKSPACE_KEY = 'manage-workspace';
export const COLLECTION_PREFIX = 'collection:';
export const TABS_VIEW = 'tabs';

export const collectionKey = (id: string) => `${COLLECTION_PREFIX}${id}`;

export function isSpecialKey(key: string): boolean {
  return key === VAULT_KEY || key === MANAGE_WORKSPACE_KEY || key.startsWith(COLLECTION_PREFIX);
}

export function collectionIdOf(key: string): string | null {
  return key.startsWith(COLLECTION_PREFIX) ? key.slice(COLLECTION_PREFIX.length) : null;
}

/**
 * Keeps every special key and every id that is still open, in their current
 * order, and appends the ids that are new in store order, so a new or
 * duplicated tab always lands at the end of the strip. Unchanged input gives
 * the same array back.
 */
export function reconcileTabOrder(current: readonly string[], storeIds: readonly string[]): string[] {
  const open = new Set(storeIds);
  const kept = current.filter((key) => isSpecialKey(key) || open.has(key));
  const present = new Set(kept);
  const added = storeIds.filter((id) => !present.has(id));
  const next = added.length ? [...kept, ...added] : kept;
  if (next.length === current.length && next.every((key, i) => key === current[i])) return current as string[];
  return next;
}

/** Whether `after` holds an id that `before` does not. */
export function hasNewIds(before: readonly string[], after: readonly string[]): boolean {
  if (after.length === 0) return false;
  const had = new Set(before);
  return after.some((id) => !had.has(id));
}

export function withKey(order: readonly string[], key: string): string[] {
  return order.includes(key) ? (order as string[]) : [...order, key];
}

export function withoutKey(order: readonly string[], key: string): string[] {
  return order.includes(key) ? order.filter((k) => k !== key) : (order as string[]);
}

export interface RequestTabsSnapshot {
  ids: readonly string[];
  activeId: string | null;
}

/**
 * Whether a change of the store's tabs means the user opened or chose a
 * request tab, so the main area must show the request tabs again: a new tab
 * appeared, or another tab became active without any tab closing (a close
 * hands the focus to a neighbour behind the page the user is looking at).
 */
export function revealsRequestTab(before: RequestTabsSnapshot, after: RequestTabsSnapshot): boolean {
  const had = new Set(before.ids);
  if (after.ids.some((id) => !had.has(id))) return true;
  if (after.activeId === null || after.activeId === before.activeId) return false;
  const has = new Set(after.ids);
  return before.ids.every((id) => has.has(id));
}
