import { lazy, memo, Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'react-redux';
import { Group, Panel, Separator } from 'react-resizable-panels';
import { Toaster, toast } from 'sonner';
import { desktopAPI } from '../../bridge/desktopAPI';
import { useAppDispatch, useAppSelector } from '../../store/hooks';
import { newId } from '../../store/ids';
import { selectActiveTabId, selectCollections, selectTabIds } from '../../store/selectors';
import { importCollection } from '../../store/slices/collectionsSlice';
import { closeModal, openModal } from '../../store/slices/modalsSlice';
import { setAlwaysDiscardUnsavedOnClose, setSidebarActiveTab } from '../../store/slices/settingsSlice';
import { closeAllTabs, closeOtherTabs, closeTab } from '../../store/slices/tabsSlice';
import type { RootState } from '../../store/store';
import type { Collection } from '../../store/types';
import { DOCS_URL, DOCS_WELCOME_URL, RELEASE_NOTES_URL } from '../links';
import { isInHost, showWindowChrome } from '../platform';
import { isLightTheme } from '../themes';
import { resetZoom, zoomIn, zoomOut } from '../zoom';
import { WithConsole } from './ConsoleArea';
import { EmptyState } from './EmptyState';
import { useMenuRouting, type MenuActions } from './menuRouting';
import { saveTabToCollection } from './saveTab';
import { TabBar } from '../tabbar/TabBar';
import { UnsavedChangesDialog } from '../tabbar/UnsavedChangesDialog';
import { TitleBar } from '../titlebar/TitleBar';
import { SidebarPanel } from '../../sidebar/SidebarPanelView';
import { SidebarRail } from '../../sidebar/SidebarRail';
import { StatusBar } from './StatusBar';
import { GitSyncMount } from '../../git/GitSyncMount';
import { TabContentHost } from './TabContentHost';
import {
  collectionIdOf,
  collectionKey,
  MANAGE_WORKSPACE_KEY,
  hasNewIds,
  reconcileTabOrder,
  revealsRequestTab,
  TABS_VIEW,
  VAULT_KEY,
  withKey,
  withoutKey,
} from './tabOrder';
import { useNewRequestTab } from './useNewRequestTab';
import '../themes.css';
import '../shell.css';
import { useGlobalKeys } from '../globalKeys';
import { useThemeEffect } from '../useThemeEffect';
import { useUpdates } from '../../updates/useUpdates';
import { useShortcutHandlers } from './useShortcutHandlers';
import { ShellDialogs, useDialogSwitches } from './ShellDialogs';
import { whenIdle } from './whenIdle';

// Heavy pages and dialogs load on first use, each in its own chunk.
const loadPages = () => import('./pendingPages');
const SaveRequestDialog = lazy(() => import('../../requests/editor').then((m) => ({ default: m.SaveRequestDialog })));
const UpdateModal = lazy(() => import('../../updates/UpdateModal'));
const CookieManagerModal = lazy(() => import('../../editor/CookieManagerModal'));
const ManageEnvironmentView = lazy(() => import('../../environments/ManageEnvironmentView'));
const CollectionRunnerLayout = lazy(() => loadPages().then((m) => ({ default: m.CollectionRunnerLayout })));
const VaultPage = lazy(() => import('../../vault/VaultPage'));
const ManageWorkspacePage = lazy(() => import('../../workspace/ManageWorkspacePage'));
const CollectionPage = lazy(() => import('../../docs/CollectionPage').then((m) => ({ default: m.CollectionPage })));

// The window's steady parts draw again only when their own props change, not
// each time a dialog opens or closes.
const SteadyTitleBar = memo(TitleBar);
const SteadyRail = memo(SidebarRail);
const SteadyStatusBar = memo(StatusBar);

type SpecialTab = { type: 'vault' | 'manage-workspace' | 'collection'; id?: string };

const ignore = () => {};

/** Calls the host, swallowing both a rejection and a missing bridge. */
function callHost(call: () => Promise<unknown> | undefined): Promise<unknown> {
  try {
    return Promise.resolve(call()).catch(ignore);
  } catch {
    return Promise.resolve();
  }
}

function toggleFullscreen() {
  if (isInHost()) {
    // The one host call that goes through the framework's invoke directly.
    void window.__tivoro.invoke('toggle_fullscreen').catch(ignore);
    return;
  }
  if (document.fullscreenElement) void document.exitFullscreen?.().catch(ignore);
  else void document.documentElement.requestFullscreen?.().catch(ignore);
}

/** The tab strip reads the collections' ids and names only: a run's variable write-backs must not draw the shell again. */
const sameIdsAndNames = (a: readonly Collection[], b: readonly Collection[]) =>
  a.length === b.length && a.every((c, at) => c.id === b[at]!.id && c.name === b[at]!.name);

export function App() {
  const dispatch = useAppDispatch();
  const store = useStore<RootState>();

  const tabIds = useAppSelector(selectTabIds);
  const activeTabId = useAppSelector(selectActiveTabId);
  const collections = useAppSelector(selectCollections, sameIdsAndNames);
  const theme = useAppSelector((s) => s.settings.theme);
  const responseLayout = useAppSelector((s) => s.settings.responseLayout);
  const sidebarActiveTab = useAppSelector((s) => s.settings.sidebarActiveTab);
  const alwaysDiscard = useAppSelector((s) => s.settings.alwaysDiscardUnsavedOnClose);
  const isCookiesModalOpen = useAppSelector((s) => s.modals.isCookiesModalOpen);
  const isVaultOpen = useAppSelector((s) => s.modals.isVaultOpen);
  const isManageWorkspaceOpen = useAppSelector((s) => s.modals.isManageWorkspaceOpen);

  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [consoleOpen, setConsoleOpen] = useState(false);
  const dialogs = useDialogSwitches();
  const [activeView, setActiveView] = useState<string>(TABS_VIEW);
  const [workspaceStartTab, setWorkspaceStartTab] = useState<string | undefined>(undefined);
  const [collectionPageTabs, setCollectionPageTabs] = useState<Record<string, string>>({});
  const [unsaved, setUnsaved] = useState<{ open: boolean; tabId: string | null }>({ open: false, tabId: null });
  const [saveToTabId, setSaveToTabId] = useState<string | null>(null);

  // The strip's order follows the store's tab ids, reconciled during render so
  // the strip never draws one frame with a stale order. Only new ids are kept
  // in state (each takes its place at the end as it comes); a closed one just
  // drops out of what is drawn, so a close draws App once.
  const [keptOrder, setTabOrder] = useState<string[]>(() => reconcileTabOrder([], tabIds));
  // The store's tabs as last committed. Opening or choosing a request tab, from
  // anywhere, brings the request tabs back in front of a collection, vault or workspace page.
  const seenTabs = useRef({ ids: tabIds, activeId: activeTabId });
  useLayoutEffect(() => {
    seenTabs.current = { ids: tabIds, activeId: activeTabId };
  }, [tabIds, activeTabId]);
  const before = seenTabs.current;
  if (before.ids !== tabIds || before.activeId !== activeTabId) {
    const now = { ids: tabIds, activeId: activeTabId };
    if (hasNewIds(before.ids, tabIds) && reconcileTabOrder(keptOrder, tabIds) !== keptOrder) setTabOrder((order) => reconcileTabOrder(order, tabIds));
    if (activeView !== TABS_VIEW && revealsRequestTab(before, now)) setActiveView(TABS_VIEW);
  }
  const tabOrder = useMemo(() => reconcileTabOrder(keptOrder, tabIds), [keptOrder, tabIds]);

  const openSpecial = useCallback((key: string) => {
    setTabOrder((order) => withKey(order, key));
    setActiveView(key);
  }, []);

  const onSelectCollection = useCallback(
    (id: string | null) => {
      if (id === null) setActiveView(TABS_VIEW);
      else openSpecial(collectionKey(id));
    },
    [openSpecial],
  );

  const openVault = useCallback(() => {
    openSpecial(VAULT_KEY);
    dispatch(openModal('vault'));
  }, [dispatch, openSpecial]);

  const onManageEnvironments = useCallback(() => {
    setWorkspaceStartTab('environments');
    openSpecial(MANAGE_WORKSPACE_KEY);
    dispatch(openModal('manage-workspace'));
  }, [dispatch, openSpecial]);

  // Whoever sets the workspace-page flag opens its tab.
  useEffect(() => {
    if (isManageWorkspaceOpen) openSpecial(MANAGE_WORKSPACE_KEY);
  }, [isManageWorkspaceOpen, openSpecial]);

  // The rail's git page lives on the workspace page.
  useEffect(() => {
    if (sidebarActiveTab !== 'git') return;
    dispatch(setSidebarActiveTab('collections'));
    setWorkspaceStartTab('git');
    openSpecial(MANAGE_WORKSPACE_KEY);
    dispatch(openModal('manage-workspace'));
  }, [sidebarActiveTab, dispatch, openSpecial]);

  const forgetCollectionPage = (id: string) =>
    setCollectionPageTabs((tabs) => {
      if (!(id in tabs)) return tabs;
      const next = { ...tabs };
      delete next[id];
      return next;
    });

  const onCloseSpecialTab = useCallback(
    ({ type, id }: SpecialTab) => {
      const key = type === 'collection' ? collectionKey(id ?? '') : type;
      setTabOrder((order) => withoutKey(order, key));
      if (type === 'manage-workspace' || type === 'vault') dispatch(closeModal(type));
      setActiveView((view) => (view === key ? TABS_VIEW : view));
      if (type === 'collection' && id) forgetCollectionPage(id);
    },
    [dispatch],
  );

  const onCloseAllTabs = useCallback(() => {
    dispatch(closeAllTabs());
    setTabOrder([]);
    dispatch(closeModal('vault'));
    dispatch(closeModal('manage-workspace'));
    setActiveView(TABS_VIEW);
  }, [dispatch]);

  const onUnsavedModalOpen = useCallback((open: boolean, tabId?: string) => {
    setUnsaved(open ? { open: true, tabId: tabId ?? null } : { open: false, tabId: null });
  }, []);

  // Closing many tabs at once asks once when any of them holds unsaved changes.
  const [bulkClose, setBulkClose] = useState<{ keep: string | null; dirty: string[] } | null>(null);
  const closeMany = useCallback(
    (keep: string | null) => {
      if (keep) dispatch(closeOtherTabs(keep));
      else onCloseAllTabs();
    },
    [dispatch, onCloseAllTabs],
  );
  const requestCloseMany = useCallback(
    (keep: string | null) => {
      const state = store.getState();
      const dirty = state.tabs.tabOrder.filter((id) => id !== keep && state.tabs.tabsById[id]?.isDirty);
      if (dirty.length > 0 && !state.settings.alwaysDiscardUnsavedOnClose) setBulkClose({ keep, dirty });
      else closeMany(keep);
    },
    [closeMany, store],
  );
  const requestCloseAll = useCallback(() => requestCloseMany(null), [requestCloseMany]);
  const onBulkSave = () => {
    if (!bulkClose) return;
    const { keep } = bulkClose;
    setBulkClose(null);
    const state = store.getState();
    const unsaved = bulkClose.dirty.filter((id) => saveTabToCollection(dispatch, store.getState(), id) === 'no-collection');
    if (unsaved.length === 0) return closeMany(keep);
    // Tabs that no collection holds stay open with their changes; the rest close.
    const closing = state.tabs.tabOrder.filter((id) => id !== keep && !unsaved.includes(id));
    for (const id of closing) dispatch(closeTab(id));
    if (keep === null) {
      setTabOrder((order) => order.filter((key) => unsaved.includes(key)));
      dispatch(closeModal('vault'));
      dispatch(closeModal('manage-workspace'));
      setActiveView(TABS_VIEW);
    }
    toast.info(`${unsaved.length} new request${unsaved.length === 1 ? '' : 's'} kept open: save ${unsaved.length === 1 ? 'it' : 'them'} to a collection first.`);
  };

  /** Closes a tab, first asking when it holds unsaved changes. */
  const requestCloseTab = useCallback(
    (tabId: string) => {
      const state = store.getState();
      const tab = state.tabs.tabsById[tabId];
      if (!tab) return;
      if (tab.isDirty && !state.settings.alwaysDiscardUnsavedOnClose) onUnsavedModalOpen(true, tabId);
      else dispatch(closeTab(tabId));
    },
    [dispatch, onUnsavedModalOpen, store],
  );

  const openSearch = useCallback(() => dialogs.set('search', true), [dialogs]);
  const openImport = useCallback(() => dialogs.set('import', true), [dialogs]);
  const openSettings = useCallback(() => dialogs.set('settings', true), [dialogs]);
  const showTabs = useCallback(() => setActiveView(TABS_VIEW), []);
  const toggleConsole = useCallback(() => setConsoleOpen((open) => !open), []);
  const closeConsole = useCallback(() => setConsoleOpen(false), []);
  const toggleSidebar = useCallback(() => setSidebarOpen((open) => !open), []);
  const openCookies = useCallback(() => dispatch(openModal('cookies')), [dispatch]);

  const newRequestTab = useNewRequestTab();
  const updates = useUpdates();
  const systemLightTheme = useAppSelector((s) => s.settings.systemLightTheme);
  const systemDarkTheme = useAppSelector((s) => s.settings.systemDarkTheme);
  useThemeEffect(theme, systemLightTheme, systemDarkTheme);

  const menuActions: MenuActions = {
    openSettings,
    openImport,
    openAbout: () => dialogs.set('about', true),
    checkForUpdates: () => updates.runUpdateCheck(true),
    newRequest: newRequestTab,
    newCollection: () =>
      dispatch(
        importCollection({
          id: newId(),
          name: 'New Collection',
          requests: [],
          folders: [],
          workspaceId: store.getState().workspaces.activeId,
        }),
      ),
    closeTab: () => {
      const activeId = store.getState().tabs.activeTabId;
      if (activeId) requestCloseTab(activeId);
    },
    toggleSidebar: () => setSidebarOpen((open) => !open),
    toggleConsole: () => setConsoleOpen((open) => !open),
    zoomIn: () => void zoomIn(),
    zoomOut: () => void zoomOut(),
    resetZoom: () => void resetZoom(),
    toggleFullscreen,
    openDocs: () => void callHost(() => desktopAPI()?.openExternal(DOCS_URL)),
    openReleaseNotes: () => void callHost(() => desktopAPI()?.openExternal(RELEASE_NOTES_URL)),
  };
  useMenuRouting(menuActions);
  const shortcutHandlers = useShortcutHandlers({
    requestCloseTab,
    closeAllTabs: requestCloseAll,
    openSaveTo: setSaveToTabId,
    openImport,
    openSettings,
    toggleConsole: () => setConsoleOpen((open) => !open),
    toggleGlobalSearch: () => dialogs.set('search', (open) => !open),
  });
  useGlobalKeys(shortcutHandlers, (action) => menuActions[action]());

  // Fetched once up front so the pages' stand-ins show without delay, but after the shell's first frame.
  useEffect(() => whenIdle(() => void loadPages().catch(ignore)), []);

  const onHelpClick = useCallback(() => {
    const failed = () => toast.error('Failed to open help page.');
    try {
      Promise.resolve(desktopAPI().openExternal(DOCS_WELCOME_URL)).then((answer: { ok?: boolean } | undefined) => {
        if (answer && answer.ok === false) failed();
      }, failed);
    } catch {
      failed();
    }
  }, []);

  // ------------------------------------------------ unsaved-changes question

  const unsavedTab = useAppSelector((s) => (unsaved.tabId ? s.tabs.tabsById[unsaved.tabId] : undefined));
  const closeUnsaved = () => setUnsaved({ open: false, tabId: null });

  const onUnsavedSave = () => {
    const tabId = unsaved.tabId;
    closeUnsaved();
    if (!tabId || !store.getState().tabs.tabsById[tabId]) return;
    const outcome = saveTabToCollection(dispatch, store.getState(), tabId);
    if (outcome === 'no-collection') setSaveToTabId(tabId);
    else dispatch(closeTab(tabId));
  };

  const onUnsavedDontSave = () => {
    if (unsaved.tabId) dispatch(closeTab(unsaved.tabId));
    closeUnsaved();
  };

  const saveToTab = useAppSelector((s) => (saveToTabId ? s.tabs.tabsById[saveToTabId] : undefined));
  // Saving from the close question closes the tab once the request is stored;
  // cancelling the destination keeps the tab open with its changes.
  const onSaveToClosed = () => {
    const tabId = saveToTabId;
    setSaveToTabId(null);
    const tab = tabId ? store.getState().tabs.tabsById[tabId] : undefined;
    if (tabId && tab && !tab.isDirty) dispatch(closeTab(tabId));
  };

  // ------------------------------------------------------------------ layout

  const hasTabs = tabIds.length > 0;
  const activeCollectionId = collectionIdOf(activeView);
  const activeCollection = useAppSelector((s) =>
    activeCollectionId !== null ? s.collections.collections.find((c) => c.id === activeCollectionId) : undefined,
  );
  const sidebarShown = sidebarOpen && sidebarActiveTab !== 'collection-runner' && sidebarActiveTab !== 'environment';

  let page = null;
  if (activeCollection) {
    const id = activeCollection.id;
    page = (
      <WithConsole id="collection-page" isConsoleOpen={consoleOpen} onCloseConsole={closeConsole} contentMinSize={20}>
        <CollectionPage
          collection={activeCollection}
          activeTab={collectionPageTabs[id] ?? 'overview'}
          onActiveTabChange={(next) => setCollectionPageTabs((tabs) => ({ ...tabs, [id]: next }))}
          onClose={() => {
            setTabOrder((order) => withoutKey(order, collectionKey(id)));
            forgetCollectionPage(id);
            setActiveView(TABS_VIEW);
          }}
        />
      </WithConsole>
    );
  } else if (activeView === VAULT_KEY && isVaultOpen) {
    page = <VaultPage />;
  } else if (activeView === MANAGE_WORKSPACE_KEY) {
    page = (
      <ManageWorkspacePage
        initialTab={workspaceStartTab}
        onClose={() => {
          dispatch(closeModal('manage-workspace'));
          setTabOrder((order) => withoutKey(order, MANAGE_WORKSPACE_KEY));
          setActiveView(TABS_VIEW);
          setWorkspaceStartTab(undefined);
        }}
      />
    );
  } else if (activeView === TABS_VIEW && !hasTabs) {
    page = (
      <WithConsole id="empty-state" isConsoleOpen={consoleOpen} onCloseConsole={closeConsole} contentMinSize={20}>
        <EmptyState onImport={openImport} />
      </WithConsole>
    );
  }

  let main;
  if (sidebarActiveTab === 'environment') {
    main = (
      <Suspense fallback={null}>
        <ManageEnvironmentView onClose={() => dispatch(setSidebarActiveTab('collections'))} />
      </Suspense>
    );
  } else if (sidebarActiveTab === 'collection-runner') {
    main = (
      <Suspense fallback={null}>
        <CollectionRunnerLayout isConsoleOpen={consoleOpen} onCloseConsole={closeConsole} />
      </Suspense>
    );
  } else {
    main = (
      <div className="tv-tabs-page" data-testid="tab-area">
        <TabBar
          tabOrder={tabOrder}
          collections={collections}
          activeView={activeView}
          onViewChange={setActiveView}
          onCloseAllTabs={requestCloseAll}
          onCloseOtherTabs={requestCloseMany}
          onCloseSpecialTab={onCloseSpecialTab}
          onRequestCloseTab={requestCloseTab}
          onManageEnvironments={onManageEnvironments}
        />
        <div className="tv-tabs-body">
          {hasTabs && (
            <div className="tv-tab-host" style={activeView === TABS_VIEW ? undefined : { display: 'none' }}>
              <TabContentHost isConsoleOpen={consoleOpen} onCloseConsole={closeConsole} responseLayout={responseLayout} />
            </div>
          )}
          <Suspense fallback={null}>{page}</Suspense>
        </div>
      </div>
    );
  }

  const toasterTheme = isLightTheme(theme) ? 'light' : theme === 'system' ? 'system' : 'dark';

  return (
    <div className="tv-app" data-testid="app-shell">
      <SteadyTitleBar isWindows={showWindowChrome()} onSearchClick={openSearch} />
      <div className="tv-main-row">
        <div className="tv-rail-column">
          <SteadyRail onImportClick={openImport} onSettingsClick={openSettings} onHelpClick={onHelpClick} />
        </div>
        <Group orientation="horizontal" id="app-main" data-testid="sidebar-group" className="tv-fill">
          {sidebarShown && (
            <>
              <Panel id="sidebar" data-testid="sidebar" defaultSize="22%" minSize="15%" maxSize="40%" className="tv-panel-fill tv-sidebar-panel">
                <SidebarPanel selectedCollectionId={activeCollectionId} onSelectCollection={onSelectCollection} />
              </Panel>
              <Separator id="sidebar-divider" data-testid="panel-divider" className="tv-sidebar-handle" />
            </>
          )}
          <Panel id="main" data-testid="main-panel" className="tv-panel-fill">
            {main}
          </Panel>
        </Group>
      </div>
      <SteadyStatusBar
        onConsoleToggle={toggleConsole}
        isSidebarOpen={sidebarOpen}
        onSidebarToggle={toggleSidebar}
        onCookiesClick={openCookies}
        onVaultClick={openVault}
      />
      <ShellDialogs switches={dialogs} onOpenedRequest={showTabs} />
      <Suspense fallback={null}>
        {isCookiesModalOpen && <CookieManagerModal onClose={() => dispatch(closeModal('cookies'))} />}
      </Suspense>
      <UnsavedChangesDialog
        isOpen={!!bulkClose}
        description={`${bulkClose?.dirty.length ?? 0} ${bulkClose?.dirty.length === 1 ? 'tab has' : 'tabs have'} unsaved changes. Save these changes to avoid losing your work.`}
        alwaysDiscard={alwaysDiscard}
        onAlwaysDiscardChange={(value) => dispatch(setAlwaysDiscardUnsavedOnClose(value))}
        onSave={onBulkSave}
        onDontSave={() => {
          const keep = bulkClose?.keep ?? null;
          setBulkClose(null);
          closeMany(keep);
        }}
        onCancel={() => setBulkClose(null)}
      />
      <UnsavedChangesDialog
        isOpen={unsaved.open && !!unsavedTab}
        description={`${unsavedTab?.name ?? ''} has unsaved changes. Save these changes to avoid losing your work.`}
        alwaysDiscard={alwaysDiscard}
        onAlwaysDiscardChange={(value) => dispatch(setAlwaysDiscardUnsavedOnClose(value))}
        onSave={onUnsavedSave}
        onDontSave={onUnsavedDontSave}
        onCancel={closeUnsaved}
      />
      {saveToTab && (
        <Suspense fallback={null}>
          <SaveRequestDialog tabId={saveToTab.id} onClose={onSaveToClosed} />
        </Suspense>
      )}
      <GitSyncMount />
      {updates.getState().open && (
        <Suspense fallback={null}>
          <UpdateModal
            isOpen
            phase={updates.getState().phase}
            version={updates.getState().offer?.version}
            notes={updates.getState().offer?.notes}
            progressPercent={updates.getState().percent}
            errorMessage={updates.getState().errorMessage}
            onClose={() => updates.close()}
            onUpdate={() => updates.startUpdateDownload()}
            onRestart={() => updates.restart()}
            onSkipVersion={() => updates.skipUpdateVersion()}
            onRemindLater={() => updates.remindLater()}
            onOpenReleaseNotes={() => updates.openReleaseNotes()}
          />
        </Suspense>
      )}
      <div className="tv-toasts">
        <Toaster position="bottom-right" theme={toasterTheme} />
      </div>
    </div>
  );
}
