import { memo, useCallback, useEffect, useMemo, useState, type MouseEvent } from 'react';
import { useAppDispatch, useAppSelector } from '../../store/hooks';
import { selectTabByIdMap } from '../../store/selectors';
import { closeUnmodifiedTabs, duplicateTab, setActiveTab } from '../../store/slices/tabsSlice';
import type { Collection, Tab } from '../../store/types';
import { IconChevronDown, IconPlus } from '../icons';
import { ContextMenu, type ContextMenuItem } from '../primitives/ContextMenu';
import { getShortcutLabel } from '../shortcuts';
import { collectionIdOf, MANAGE_WORKSPACE_KEY, TABS_VIEW, VAULT_KEY } from '../app/tabOrder';
import { useNewRequestTab } from '../app/useNewRequestTab';
import { EnvironmentSwitcher } from './EnvironmentSwitcher';
import { TabEntry, type TabGlyph } from './TabEntry';
import { marginOf, stripRuns, type StripView } from './stripWindow';
import { scrollEntryIntoView, useHiddenTabs } from './useHiddenTabs';
import './tabbar.css';

export type SpecialTab = { type: 'vault' | 'manage-workspace' | 'collection'; id?: string };

export interface TabBarProps {
  tabOrder: string[];
  collections: Collection[];
  activeView: string;
  onViewChange: (view: string) => void;
  onCloseAllTabs: () => void;
  onCloseSpecialTab: (tab: SpecialTab) => void;
  /** Closes a request tab, first asking when it holds unsaved changes. */
  onRequestCloseTab: (tabId: string) => void;
  onManageEnvironments: () => void;
  /** Closes every request tab but one; the shell asks first when others hold changes. */
  onCloseOtherTabs?: (tabId: string) => void;
}

type OpenMenu =
  | { kind: 'actions'; x: number; y: number; hidden: string[] }
  | { kind: 'request'; id: string; x: number; y: number }
  | { kind: 'special'; key: string; x: number; y: number }
  | null;

function specialOf(key: string): SpecialTab | null {
  if (key === VAULT_KEY) return { type: 'vault' };
  if (key === MANAGE_WORKSPACE_KEY) return { type: 'manage-workspace' };
  const id = collectionIdOf(key);
  return id !== null ? { type: 'collection', id } : null;
}

function glyphOf(tab: Tab): TabGlyph {
  if (tab.folderTabId) return { kind: 'folder' };
  if (tab.exampleId) return { kind: 'example' };
  return { kind: 'request', method: tab.request?.method ?? 'GET', requestType: tab.request?.requestType };
}

export const TabBar = memo(function TabBar({
  tabOrder,
  collections,
  activeView,
  onViewChange,
  onCloseAllTabs,
  onCloseSpecialTab,
  onRequestCloseTab: requestClose,
  onManageEnvironments,
  onCloseOtherTabs,
}: TabBarProps) {
  const dispatch = useAppDispatch();
  const byId = useAppSelector(selectTabByIdMap);
  const activeTabId = useAppSelector((s) => s.tabs.activeTabId);
  const theme = useAppSelector((s) => s.settings.theme);
  const workspaceName = useAppSelector((s) => s.workspaces.list.find((w) => w.id === s.workspaces.activeId)?.name ?? 'Workspace');
  const newRequest = useNewRequestTab();
  const [menu, setMenu] = useState<OpenMenu>(null);
  const [view, setView] = useState<StripView | null>(null);
  // The drawn window moves in steps of a quarter of its margin: scrolling re-renders the strip a few times a screen.
  const onView = useCallback((left: number, width: number) => {
    setView((v) => (v && v.width === width && Math.abs(v.left - left) < marginOf(v) / 4 ? v : { left, width }));
  }, []);
  const { rootRef, entryRef, hiddenKeys, strip, entryOf, widthOf, overflows } = useHiddenTabs(onView);

  const keys = useMemo(
    () =>
      tabOrder.filter((key) => {
        const special = specialOf(key);
        if (!special) return !!byId[key];
        return special.type !== 'collection' || collections.some((c) => c.id === special.id);
      }),
    [tabOrder, byId, collections],
  );

  const activeKey = activeView === TABS_VIEW ? activeTabId : activeView;
  const runs = stripRuns(keys, view, widthOf, activeKey);
  useEffect(() => {
    const root = strip();
    if (!root || !activeKey) return;
    const el = entryOf(activeKey);
    if (el) scrollEntryIntoView(root, el);
  }, [activeKey, keys.length, strip, entryOf]);

  // Callbacks that take the key: the same function for every render and every entry.
  const onSelect = useCallback(
    (key: string) => {
      if (specialOf(key)) return onViewChange(key);
      onViewChange(TABS_VIEW);
      dispatch(setActiveTab(key));
    },
    [dispatch, onViewChange],
  );
  const onMenu = useCallback((key: string, event: MouseEvent) => {
    const at = { x: event.clientX, y: event.clientY };
    setMenu(specialOf(key) ? { kind: 'special', key, ...at } : { kind: 'request', id: key, ...at });
  }, []);
  const onClose = useCallback(
    (key: string) => {
      const special = specialOf(key);
      if (special) onCloseSpecialTab(special);
      else requestClose(key);
    },
    [onCloseSpecialTab, requestClose],
  );

  if (tabOrder.length === 0) return null;


  const menuItems = (): ContextMenuItem[] => {
    if (!menu) return [];
    const closeAll: ContextMenuItem = { label: 'Close All', shortcut: getShortcutLabel('closeAllTabs'), action: onCloseAllTabs };
    if (menu.kind === 'request') {
      const requestTabCount = keys.filter((k) => !specialOf(k)).length;
      return [
        { label: 'New Request', action: newRequest },
        { label: 'Duplicate Tab', action: () => dispatch(duplicateTab(menu.id)) },
        { label: '', separator: true },
        { label: 'Close Tab', shortcut: getShortcutLabel('closeTab'), action: () => requestClose(menu.id) },
        {
          label: 'Close Other Tabs',
          keepOpen: requestTabCount <= 1,
          action: () => {
            if (requestTabCount <= 1) return;
            if (onCloseOtherTabs) onCloseOtherTabs(menu.id);
          },
        },
        closeAll,
      ];
    }
    if (menu.kind === 'special') {
      const special = specialOf(menu.key);
      return [
        { label: 'New Request', action: newRequest },
        { label: '', separator: true },
        { label: 'Close Tab', shortcut: getShortcutLabel('closeTab'), action: () => special && onCloseSpecialTab(special) },
        closeAll,
      ];
    }
    const items: ContextMenuItem[] = menu.hidden
      .filter((key) => byId[key])
      .map((key) => ({
        label: byId[key].name,
        action: () => {
          dispatch(setActiveTab(key));
          onViewChange(TABS_VIEW);
          requestAnimationFrame(() => {
            const root = strip();
            const el = entryOf(key);
            if (root && el) scrollEntryIntoView(root, el, true);
          });
        },
      }));
    if (items.length > 0) items.push({ label: '', separator: true });
    const someClean = keys.some((k) => byId[k] && !byId[k].isDirty);
    items.push(
      { label: 'Close All Tabs', shortcut: getShortcutLabel('closeAllTabs'), action: onCloseAllTabs },
      {
        label: 'Close Unmodified Tabs',
        keepOpen: !someClean,
        action: () => {
          if (someClean) dispatch(closeUnmodifiedTabs());
        },
      },
    );
    return items;
  };

  const entry = (key: string) => {
    const special = specialOf(key);
    if (special) {
      const label =
        special.type === 'vault'
          ? 'Local Vault'
          : special.type === 'manage-workspace'
            ? workspaceName
            : collections.find((c) => c.id === special.id)!.name;
      return (
        <TabEntry
          key={key}
          tabKey={key}
          label={label}
          glyph={{ kind: special.type }}
          active={activeView === key}
          entryRef={entryRef}
          onSelect={onSelect}
          onMenu={onMenu}
          onClose={onClose}
        />
      );
    }
    const tab = byId[key];
    return (
      <TabEntry
        key={key}
        tabKey={key}
        label={tab.name}
        glyph={glyphOf(tab)}
        active={activeView === TABS_VIEW && activeTabId === key}
        dirty={tab.isDirty}
        entryRef={entryRef}
        onSelect={onSelect}
        onMenu={onMenu}
        onClose={onClose}
      />
    );
  };

  return (
    <div className={theme === 'dark' ? 'tv-tabbar tv-tabbar-dark' : 'tv-tabbar'} data-testid="tab-strip">
      <div className="tv-tabbar-track">
        <div className="tv-tabbar-scroll" ref={rootRef} role="tablist">
          <div className="tv-tabbar-row">
            {runs.map((run) =>
              run.kind === 'entry' ? entry(run.key) : <div key={run.key} className="tv-tabbar-gap" style={{ width: run.width }} aria-hidden="true" />,
            )}
          </div>
        </div>
        {overflows && <div className="tv-tabbar-fade" aria-hidden="true" />}
      </div>
      <button type="button" className="tv-icon-button" aria-label="New Request" title="New Request" onClick={newRequest}>
        <IconPlus size={14} />
      </button>
      <button
        type="button"
        className="tv-icon-button"
        aria-label="Tab actions"
        title="Tab actions"
        aria-haspopup="menu"
        aria-expanded={menu?.kind === 'actions'}
        onMouseDown={(event) => {
          // A second click closes the menu instead of reopening it.
          if (menu?.kind === 'actions') event.stopPropagation();
        }}
        onClick={(event) => {
          if (menu?.kind === 'actions') return setMenu(null);
          const rect = event.currentTarget.getBoundingClientRect();
          setMenu({ kind: 'actions', x: rect.right, y: rect.bottom + 4, hidden: hiddenKeys(keys) });
        }}
      >
        <IconChevronDown size={14} />
      </button>
      <span className="tv-tabbar-divider" />
      <EnvironmentSwitcher onManage={onManageEnvironments} />
      {menu && <ContextMenu x={menu.x} y={menu.y} align={menu.kind === 'actions' ? 'right' : 'left'} items={menuItems()} onClose={() => setMenu(null)} />}
    </div>
  );
});
