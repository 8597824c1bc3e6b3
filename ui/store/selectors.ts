// Memoised selectors: the same input state gives the identical result object,
// which views rely on when they compare by identity.
import { createSelector } from '@reduxjs/toolkit';
import type { RootState } from './rootReducer';
import { defaultResponseView } from './slices/responseViewStateSlice';
import { buildCollectionIndexMaps } from './tree';
import type { Collection, Tab } from './types';

// ------------------------------------------------------------- collections

export const selectCollectionsState = (state: RootState) => state.collections;

export const selectCollections = createSelector([selectCollectionsState], (slice) => slice.collections);

export const selectCollectionIndexMaps = createSelector([selectCollections], (collections) =>
  buildCollectionIndexMaps(collections),
);

export const selectCollectionById = createSelector([selectCollections], (collections) => {
  const map = new Map<string, Collection>();
  for (const collection of collections) map.set(collection.id, collection);
  return map;
});

export const selectActiveWorkspaceId = (state: RootState) => state.workspaces.activeId;

const nameCollator = new Intl.Collator(undefined);

export const selectWorkspaceCollections = createSelector(
  [selectCollections, selectActiveWorkspaceId],
  (collections, workspaceId) =>
    collections
      .filter((c) => c.workspaceId === workspaceId)
      .sort((a, b) => {
        const favourite = Number(!!b.isFavorite) - Number(!!a.isFavorite);
        return favourite !== 0 ? favourite : nameCollator.compare(a.name ?? '', b.name ?? '');
      }),
);

export const selectWorkspaceEnvironments = createSelector(
  [(state: RootState) => state.environments.environments, (_state: RootState, workspaceId: string) => workspaceId],
  (environments, workspaceId) => environments.filter((e) => !e.workspaceId || e.workspaceId === workspaceId),
);

// -------------------------------------------------------------------- tabs

export const selectTabsState = (state: RootState) => state.tabs;

export const selectTabByIdMap = createSelector([selectTabsState], (tabs) => tabs.tabsById);

export const selectTabIds = createSelector([selectTabsState], (tabs) => tabs.tabOrder);

export const selectActiveTabId = (state: RootState) => state.tabs.activeTabId;

export const selectTabs = createSelector([selectTabIds, selectTabByIdMap], (order, byId) =>
  order.map((id) => byId[id]).filter((tab): tab is Tab => !!tab),
);

export const selectActiveTab = createSelector(
  [selectTabByIdMap, selectActiveTabId],
  (byId, activeId) => (activeId ? (byId[activeId] ?? null) : null),
);

export const selectActiveRequestId = createSelector([selectActiveTab], (tab) => tab?.requestId ?? null);

const sameKeys = (a: Record<string, true>, b: Record<string, true>) => {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((k) => k in b);
};

// Every tab edit or close makes a new map of tabs, while the dirty set seldom changes: the same
// lookup is kept then, so the sidebar's rows (which all read it) do not draw again.
export const selectDirtyRequestLookup = createSelector(
  [selectTabByIdMap],
  (byId) => {
    const lookup: Record<string, true> = {};
    for (const tab of Object.values(byId)) {
      if (tab.isDirty && tab.requestId) lookup[tab.requestId] = true;
    }
    return lookup;
  },
  { memoizeOptions: { resultEqualityCheck: sameKeys } },
);

// ----------------------------------------------------------- response view

export const selectResponseView = createSelector(
  [
    (state: RootState, tabId: string) => state.responseViewState.byTabId[tabId],
    (state: RootState) => state.responseViewState.defaultWrapLines,
  ],
  (view, defaultWrapLines) => view ?? defaultResponseView(defaultWrapLines),
);
