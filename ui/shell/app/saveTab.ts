import type { AppDispatch, RootState } from '../../store/store';
import { updateRequestInCollection } from '../../store/slices/collectionsSlice';
import { markTabAsSaved } from '../../store/slices/tabsSlice';
import { findCollectionOfRequest } from '../../store/tree';

export type SaveOutcome = 'saved' | 'no-collection' | 'nothing-to-save';

/**
 * Writes a tab's request back into the collection that holds it and marks the
 * tab saved. A request that no collection holds (a new or duplicated tab) is
 * left dirty: marking it saved would drop the changes, so the caller offers
 * the save-to choice instead.
 */
export function saveTabToCollection(dispatch: AppDispatch, state: RootState, tabId: string): SaveOutcome {
  const tab = state.tabs.tabsById[tabId];
  if (!tab || tab.folderTabId) return 'nothing-to-save';
  const requestId = tab.requestId;
  if (!requestId || !findCollectionOfRequest(state.collections.collections, requestId)) return 'no-collection';
  dispatch(updateRequestInCollection({ ...tab.request, id: requestId }));
  dispatch(markTabAsSaved(tab.id));
  return 'saved';
}
