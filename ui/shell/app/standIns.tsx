// Stand-ins for the title bar, sidebar rail, sidebar panel and tab bar, which
// are built in their own modules later. They take the same properties as the
// modules that replace them and keep the window usable meanwhile: the strip
// drags the window and, where the page draws the chrome, offers the window
// buttons; the tab strip switches and closes tabs.
import type { MouseEvent } from 'react';
import { desktopAPI } from '../../bridge/desktopAPI';
import { useAppDispatch, useAppSelector } from '../../store/hooks';
import { selectTabByIdMap } from '../../store/selectors';
import { closeTab, setActiveTab } from '../../store/slices/tabsSlice';
import type { Collection } from '../../store/types';
import {
  IconBox,
  IconClose,
  IconImport,
  IconLocked,
  IconPlus,
  IconSearch,
  IconSettings,
  IconWorkspace,
} from '../icons';
import { RequestMethodIcon } from '../primitives/MethodIcon';
import { collectionIdOf, MANAGE_WORKSPACE_KEY, TABS_VIEW, VAULT_KEY } from './tabOrder';
import { PendingView } from './PendingView';
import { useNewRequestTab } from './useNewRequestTab';

const ignore = () => {};
const guard = (call: () => Promise<unknown> | undefined) => {
  try {
    void call()?.catch(ignore);
  } catch {
    // No host: nothing to do.
  }
};

export function TitleBar({ isWindows = false, onSearchClick }: { isWindows?: boolean; onSearchClick: () => void }) {
  const onMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.button !== 0 || (event.target as Element).closest('.no-drag')) return;
    guard(() => desktopAPI()?.startDragging());
  };
  const onDoubleClick = (event: MouseEvent<HTMLDivElement>) => {
    if ((event.target as Element).closest('.no-drag')) return;
    guard(() => desktopAPI()?.toggleMaximize());
  };
  return (
    <div className="tv-titlebar drag-region" data-testid="title-bar" onMouseDown={onMouseDown} onDoubleClick={onDoubleClick}>
      <span className="tv-titlebar-name">{isWindows ? 'Tivoro' : ''}</span>
      <div className="tv-titlebar-fill" />
      <button type="button" className="tv-titlebar-search no-drag" aria-label="Open global search" onClick={onSearchClick}>
        <IconSearch size={13} />
        <span>Search</span>
      </button>
      <div className="tv-titlebar-fill" />
      {isWindows && (
        <div className="tv-window-buttons no-drag">
          <button type="button" aria-label="Minimize" onClick={() => guard(() => desktopAPI()?.minimizeWindow())}>
            <span className="tv-glyph-min" />
          </button>
          <button type="button" aria-label="Maximize" onClick={() => guard(() => desktopAPI()?.toggleMaximize())}>
            <span className="tv-glyph-max" />
          </button>
          <button type="button" aria-label="Close" className="tv-window-close" onClick={() => guard(() => desktopAPI()?.closeWindow())}>
            <IconClose size={14} />
          </button>
        </div>
      )}
    </div>
  );
}

export function SidebarRail({
  onImportClick,
  onSettingsClick,
  onHelpClick,
}: {
  onImportClick: () => void;
  onSettingsClick: () => void;
  onHelpClick: () => void;
}) {
  return (
    <nav className="tv-rail" aria-label="Sidebar rail" data-testid="sidebar-rail">
      <button type="button" className="tv-icon-button" title="Import" aria-label="Import" onClick={onImportClick}>
        <IconImport size={18} />
      </button>
      <div className="tv-rail-fill" />
      <button type="button" className="tv-icon-button" title="Help" aria-label="Help" onClick={onHelpClick}>
        ?
      </button>
      <button type="button" className="tv-icon-button" title="Settings" aria-label="Settings" onClick={onSettingsClick}>
        <IconSettings size={18} />
      </button>
    </nav>
  );
}

export function SidebarPanel(_props: { selectedCollectionId: string | null; onSelectCollection: (id: string | null) => void }) {
  return <PendingView name="Collections sidebar" />;
}

export interface TabBarProps {
  tabOrder: string[];
  collections: Collection[];
  activeView: string;
  onViewChange: (view: string) => void;
  onCloseAllTabs: () => void;
  onCloseSpecialTab: (tab: { type: 'vault' | 'manage-workspace' | 'collection'; id?: string }) => void;
  unsavedModalOpen: boolean;
  onUnsavedModalOpen: (open: boolean, tabId?: string) => void;
  onManageEnvironments: () => void;
}

export function TabBar({ tabOrder, collections, activeView, onViewChange, onCloseSpecialTab, onUnsavedModalOpen }: TabBarProps) {
  const dispatch = useAppDispatch();
  const byId = useAppSelector(selectTabByIdMap);
  const activeTabId = useAppSelector((s) => s.tabs.activeTabId);
  const alwaysDiscard = useAppSelector((s) => s.settings.alwaysDiscardUnsavedOnClose);
  const workspaceName = useAppSelector((s) => s.workspaces.list.find((w) => w.id === s.workspaces.activeId)?.name ?? 'Workspace');
  const newRequest = useNewRequestTab();
  if (tabOrder.length === 0) return null;

  const entry = (key: string) => {
    const collectionId = collectionIdOf(key);
    if (key === VAULT_KEY || key === MANAGE_WORKSPACE_KEY || collectionId !== null) {
      const collection = collectionId !== null ? collections.find((c) => c.id === collectionId) : undefined;
      if (collectionId !== null && !collection) return null;
      const label = key === VAULT_KEY ? 'Local Vault' : key === MANAGE_WORKSPACE_KEY ? workspaceName : collection!.name;
      const icon = key === VAULT_KEY ? <IconLocked size={12} /> : key === MANAGE_WORKSPACE_KEY ? <IconWorkspace size={12} /> : <IconBox size={12} />;
      const type = key === VAULT_KEY ? 'vault' : key === MANAGE_WORKSPACE_KEY ? 'manage-workspace' : 'collection';
      return (
        <div key={key} role="tab" aria-selected={activeView === key} className="tv-tab" data-testid="tab-entry" data-tab-key={key} title={label} onClick={() => onViewChange(key)}>
          {icon}
          <span className="tv-tab-name">{label}</span>
          <button
            type="button"
            className="tv-tab-close"
            aria-label="Close tab"
            onClick={(event) => {
              event.stopPropagation();
              onCloseSpecialTab({ type, id: collectionId ?? undefined });
            }}
          >
            <IconClose size={10} />
          </button>
        </div>
      );
    }
    const tab = byId[key];
    if (!tab) return null;
    const active = activeView === TABS_VIEW && activeTabId === key;
    return (
      <div
        key={key}
        role="tab"
        aria-selected={active}
        className="tv-tab"
        data-testid="tab-entry"
        data-tab-key={key}
        title={tab.name}
        onClick={() => {
          onViewChange(TABS_VIEW);
          dispatch(setActiveTab(key));
        }}
      >
        <RequestMethodIcon method={tab.request?.method ?? 'GET'} requestType={tab.request?.requestType} compact />
        <span className="tv-tab-name">{tab.name}</span>
        {tab.isDirty && <span className="tv-tab-dirty" aria-label="Unsaved changes" />}
        <button
          type="button"
          className="tv-tab-close"
          aria-label="Close tab"
          onClick={(event) => {
            event.stopPropagation();
            if (tab.isDirty && !alwaysDiscard) onUnsavedModalOpen(true, key);
            else dispatch(closeTab(key));
          }}
        >
          <IconClose size={10} />
        </button>
      </div>
    );
  };

  return (
    <div className="tv-tabbar" role="tablist" data-testid="tab-strip">
      <div className="tv-tabbar-scroll">{tabOrder.map(entry)}</div>
      <button type="button" className="tv-icon-button" aria-label="New Request" title="New Request" onClick={newRequest}>
        <IconPlus size={14} />
      </button>
    </div>
  );
}
