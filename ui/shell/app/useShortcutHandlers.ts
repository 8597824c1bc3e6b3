import { useStore } from 'react-redux';
import { sendTabRequest } from '../../requests/editor/sendActions';
import { useAppDispatch } from '../../store/hooks';
import { setSidebarActiveTab } from '../../store/slices/settingsSlice';
import { openTabNew } from '../../store/slices/tabsSlice';
import type { RootState } from '../../store/store';
import { listCollectionRequests } from '../../store/tree';
import type { Request } from '../../store/types';
import type { ShortcutHandlers } from '../globalKeys';
import { saveTabToCollection } from './saveTab';

export interface ShellCommands {
  /** Closes a tab the way its close button does, asking about unsaved changes. */
  requestCloseTab: (tabId: string) => void;
  closeAllTabs: () => void;
  /** Opens the save-to choice for a request that no collection holds. */
  openSaveTo: (tabId: string) => void;
  openImport: () => void;
  openSettings: () => void;
  toggleConsole: () => void;
  toggleGlobalSearch: () => void;
}

/** The sidebar request the user is on: the focused tree row, else the highlighted one. */
export function highlightedSidebarRequest(collections: RootState['collections']['collections'], doc: Document = document): Request | null {
  const selector = '[data-testid="tree-request"][data-id]';
  const row =
    (doc.activeElement?.closest?.(selector) as HTMLElement | null) ?? doc.querySelector<HTMLElement>(`.tv-tree-active${selector}`);
  const id = row?.dataset.id;
  if (!id) return null;
  for (const collection of collections) {
    const found = listCollectionRequests(collection).find((r) => r.id === id);
    if (found) return found;
  }
  return null;
}

export function useShortcutHandlers(commands: ShellCommands): ShortcutHandlers {
  const dispatch = useAppDispatch();
  const store = useStore<RootState>();
  const activeTabId = () => store.getState().tabs.activeTabId;
  return {
    sendRequest: () => {
      const id = activeTabId();
      if (!id) return false;
      void sendTabRequest(dispatch, id);
      return true;
    },
    openInNewTab: () => {
      const request = highlightedSidebarRequest(store.getState().collections.collections);
      if (request) dispatch(openTabNew(request));
      return true;
    },
    saveRequest: () => {
      const state = store.getState();
      const id = state.tabs.activeTabId;
      const tab = id ? state.tabs.tabsById[id] : undefined;
      if (!id || !tab || tab.exampleId) return false;
      if (saveTabToCollection(dispatch, state, id) === 'no-collection') commands.openSaveTo(id);
      return true;
    },
    closeTab: () => {
      const id = activeTabId();
      if (!id) return false;
      commands.requestCloseTab(id);
      return true;
    },
    closeAllTabs: () => {
      commands.closeAllTabs();
      return true;
    },
    import: () => {
      commands.openImport();
      return true;
    },
    environments: () => {
      dispatch(setSidebarActiveTab('environment'));
      return true;
    },
    settings: () => {
      commands.openSettings();
      return true;
    },
    toggleConsole: () => {
      commands.toggleConsole();
      return true;
    },
    globalSearch: () => {
      commands.toggleGlobalSearch();
      return true;
    },
  };
}
