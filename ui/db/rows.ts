// How store records become stored rows, and how loaded rows are remembered.
import type { Collection, Environment, HistoryItem, Tab } from '../store/types';
import type { TabRow } from './appDb';
import { persistenceMemory, type PersistenceMemory } from './memory';
import { historyTimestamp } from './records';

export function collectionRow(collection: Collection, activeWorkspaceId: string): Collection {
  return collection.workspaceId ? collection : { ...collection, workspaceId: activeWorkspaceId };
}

/** An environment without a workspace stays without one: it is shown in every workspace. */
export function environmentRow(environment: Environment): Environment {
  return environment;
}

export function tabRow(tab: Tab, workspaceId: string): TabRow {
  return { ...tab, workspaceId };
}

export function historyRow(item: HistoryItem): HistoryItem {
  return item.timestamp ? item : { ...item, timestamp: historyTimestamp(item) };
}

export function rememberCollections(
  collections: Collection[],
  activeWorkspaceId: string,
  memory: PersistenceMemory = persistenceMemory,
): void {
  for (const c of collections) {
    const workspaceId = c.workspaceId || activeWorkspaceId;
    memory.remember('collections', c.id, { ref: c, workspaceId, toRow: () => collectionRow(c, activeWorkspaceId) });
  }
}

export function rememberEnvironments(environments: Environment[], memory: PersistenceMemory = persistenceMemory): void {
  for (const e of environments) {
    memory.remember('environments', e.id, { ref: e, workspaceId: e.workspaceId || undefined, toRow: () => environmentRow(e) });
  }
}

export function rememberTabs(tabs: Tab[], workspaceId: string, memory: PersistenceMemory = persistenceMemory): void {
  for (const t of tabs) memory.remember('tabs', t.id, { ref: t, workspaceId, toRow: () => tabRow(t, workspaceId) });
}

export function rememberHistory(items: HistoryItem[], memory: PersistenceMemory = persistenceMemory): void {
  for (const h of items) memory.remember('history', h.id, { ref: h, toRow: () => historyRow(h) });
}
