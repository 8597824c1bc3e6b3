/** How many tab views stay mounted; the rest are rebuilt from the store when shown again. */
export const MAX_MOUNTED_TAB_VIEWS = 5;

/**
 * The tab ids to keep mounted, most recently active first: closed tabs drop
 * out, the active one moves to the front, and the list is cut to `limit`.
 */
export function nextMountedTabIds(
  previous: readonly string[],
  openIds: Pick<ReadonlySet<string>, 'has'>,
  activeId: string | null,
  limit: number = MAX_MOUNTED_TAB_VIEWS,
): string[] {
  const list = previous.filter((id) => openIds.has(id) && id !== activeId);
  if (activeId && openIds.has(activeId)) list.unshift(activeId);
  return list.slice(0, limit);
}
