// The sidebar panel: the active workspace's collection tree or the history
// list, with a filter box, menus, inline renaming, moving and exporting.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'react-redux';
import { toast } from 'sonner';
import { IconClose, IconEllipsis, IconSearch } from '../shell/icons';
import { ContextMenu, PromptDialog, type ContextMenuItem } from '../shell/primitives';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { newId } from '../store/ids';
import {
  selectActiveTab,
  selectCollectionIndexMaps,
  selectDirtyRequestLookup,
  selectWorkspaceCollections,
} from '../store/selectors';
import {
  addFolder,
  addRequestToCollection,
  addRequestToFolder,
  deleteCollection,
  deleteFolder,
  deleteRequest,
  duplicateRequest,
  importCollection,
  moveCollectionToWorkspace,
  moveFolder,
  moveRequest,
  renameCollection,
  renameFolder,
  renameRequest,
  toggleCollectionFavorite,
} from '../store/slices/collectionsSlice';
import { clearHistory } from '../store/slices/historySlice';
import { setShowHistoryTimestamp, setSidebarSection } from '../store/slices/settingsSlice';
import { openExampleTab, openFolderTab, openTab, openTabNew } from '../store/slices/tabsSlice';
import type { RootState } from '../store/store';
import { lookupId, requestMatchesFilter } from '../store/tree';
import type { Collection, Folder, Request } from '../store/types';
import { CollectionTree, type RenameState, type TreeHandlers, type TreeView } from './CollectionTree';
import { ConfirmDeleteDialog, ConfirmDialog } from './ConfirmDialogs';
import { HistoryList } from './HistoryList';
import { MoveCollectionDialog, MoveItemDialog } from './MoveDialogs';
import { EXPORT_UNAVAILABLE, sidebarIntegrations, type ExportAnswer } from './integrations';
import { buildHistoryMenuItems, buildTreeContextMenuItems, menuEntry, type TreeItem, type TreeKind } from './treeMenus';
import './sidebar.css';

export const CLEAR_HISTORY_MESSAGE =
  'Are you sure you want to clear all your history requests? History is shared by all workspaces, so this clears it in every workspace.';

export function newBlankRequest(): Request {
  return { id: newId(), name: 'New Request', method: 'GET', url: '', params: [], headers: [], body: { type: 'none' } };
}

export interface SidebarPanelProps {
  selectedCollectionId: string | null;
  onSelectCollection: (id: string | null) => void;
}

type Dialog =
  | { type: 'add-folder'; collectionId: string; parentFolderId?: string }
  | { type: 'move-item'; kind: 'request' | 'folder'; item: Request | Folder; collectionId: string | null }
  | { type: 'move-collection'; collection: Collection }
  | { type: 'confirm-delete'; kind: 'collection' | 'folder'; item: Collection | Folder; collectionId: string | null }
  | { type: 'clear-history' };

function stableHandlers(ref: { readonly current: TreeHandlers }): TreeHandlers {
  return {
    openRequest: (request) => ref.current.openRequest(request),
    openExample: (request, example) => ref.current.openExample(request, example),
    openFolder: (folder, collectionId) => ref.current.openFolder(folder, collectionId),
    toggleSection: (id, shownOpen) => ref.current.toggleSection(id, shownOpen),
    selectCollection: (id) => ref.current.selectCollection(id),
    toggleFavorite: (id) => ref.current.toggleFavorite(id),
    addRequest: (collectionId, folderId) => ref.current.addRequest(collectionId, folderId),
    openMenu: (kind, item, at) => ref.current.openMenu(kind, item, at),
    renameChange: (value) => ref.current.renameChange(value),
    renameSubmit: () => ref.current.renameSubmit(),
    renameCancel: () => ref.current.renameCancel(),
  };
}

export function SidebarPanelView({ selectedCollectionId, onSelectCollection }: SidebarPanelProps) {
  const dispatch = useAppDispatch();
  const store = useStore<RootState>();
  const page = useAppSelector((s) => (s.settings.sidebarActiveTab === 'history' ? 'history' : 'collections'));
  const collections = useAppSelector(selectWorkspaceCollections);
  const indexMaps = useAppSelector(selectCollectionIndexMaps);
  const history = useAppSelector((s) => s.history.requests);
  const openSections = useAppSelector((s) => s.settings.sidebarOpenSections ?? {});
  const showTimestamps = useAppSelector((s) => !!s.settings.showHistoryTimestamp);
  const activeTab = useAppSelector(selectActiveTab);
  const dirty = useAppSelector(selectDirtyRequestLookup);

  const [searchOpen, setSearchOpen] = useState(false);
  const [filterText, setFilterText] = useState('');
  const [rename, setRename] = useState<RenameState | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; items: ContextMenuItem[] } | null>(null);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const searchInput = useRef<HTMLInputElement>(null);
  const renameRef = useRef<RenameState | null>(null);
  renameRef.current = rename;

  useEffect(() => {
    if (!searchOpen) return;
    const timer = setTimeout(() => searchInput.current?.focus(), 50);
    return () => clearTimeout(timer);
  }, [searchOpen]);

  const closeSearch = () => {
    setSearchOpen(false);
    setFilterText('');
  };

  const filter = filterText.trim().toLowerCase();

  const shownCollections = useMemo(
    () =>
      filter
        ? collections.filter(
            (c) => (c.name ?? '').toLowerCase().includes(filter) || (c.requests ?? []).some((r) => requestMatchesFilter(r, filter)),
          )
        : collections,
    [collections, filter],
  );
  const shownHistory = useMemo(() => (filter ? history.filter((h) => requestMatchesFilter(h, filter)) : history), [history, filter]);

  const ownerOfId = (kind: 'request' | 'folder', id: string) =>
    lookupId(kind === 'request' ? indexMaps.requestToCollectionId : indexMaps.folderToCollectionId, id);

  // ------------------------------------------------------------- actions

  const newCollection = useCallback(() => {
    const id = newId();
    dispatch(
      importCollection({ id, name: 'New Collection', requests: [], folders: [], workspaceId: store.getState().workspaces.activeId }),
    );
    setRename({ type: 'collection', id, value: 'New Collection' });
    dispatch(setSidebarSection({ id, open: true }));
  }, [dispatch, store]);

  const addRequest = useCallback(
    (collectionId: string, folderId?: string) => {
      const request = newBlankRequest();
      if (folderId) dispatch(addRequestToFolder({ collectionId, folderId, request }));
      else dispatch(addRequestToCollection({ collectionId, request }));
      onSelectCollection(null);
      dispatch(openTab(request));
    },
    [dispatch, onSelectCollection],
  );

  const submitRename = useCallback(() => {
    const current = renameRef.current;
    if (!current) return;
    renameRef.current = null;
    setRename(null);
    const name = current.value.trim();
    if (!name) return;
    if (current.type === 'collection') dispatch(renameCollection({ id: current.id, name }));
    else if (current.type === 'request') dispatch(renameRequest({ id: current.id, name }));
    else if (current.collectionId) dispatch(renameFolder({ collectionId: current.collectionId, folderId: current.id, name }));
  }, [dispatch]);

  const exportItem = async (kind: TreeKind, item: TreeItem, collection: Collection | null) => {
    const exporter = sidebarIntegrations().exportItem;
    let answer: ExportAnswer;
    try {
      answer =
        exporter && collection ? await exporter(kind, item, collection) : { success: false, error: EXPORT_UNAVAILABLE };
    } catch (err) {
      answer = { success: false, error: err instanceof Error ? err.message : String(err) };
    }
    if (answer.success) toast.success(`Exported to ${answer.filePath}`, { duration: 3000 });
    else if ('canceled' in answer && answer.canceled) toast('Export canceled');
    else toast.error(`Export failed: ${('error' in answer && answer.error) || 'Unknown error'}`, { duration: 5000 });
  };

  const treeMenuHandlers = {
    addRequest,
    addFolder: (collectionId: string, parentFolderId?: string) => setDialog({ type: 'add-folder', collectionId, parentFolderId }),
    openInNewTab: (request: Request) => dispatch(openTabNew(request)),
    duplicate: (request: Request) => {
      dispatch(duplicateRequest(request.id));
      toast.success('Request duplicated', { duration: 3000 });
    },
    rename: (kind: TreeKind, item: TreeItem, collectionId: string | null) =>
      setRename({ type: kind, id: item.id, value: item.name, collectionId: kind === 'folder' ? (collectionId ?? undefined) : undefined }),
    move: (kind: TreeKind, item: TreeItem, collectionId: string | null) => {
      if (kind === 'collection') setDialog({ type: 'move-collection', collection: item as Collection });
      else setDialog({ type: 'move-item', kind, item: item as Request | Folder, collectionId });
    },
    exportItem: (kind: TreeKind, item: TreeItem, collection: Collection | null) => void exportItem(kind, item, collection),
    generateSpecification: (collection: Collection) => sidebarIntegrations().openSpecification?.(collection),
    remove: (kind: TreeKind, item: TreeItem, collectionId: string | null) => {
      // A collection or folder takes everything inside it along: ask first. A request goes at once.
      if (kind === 'request') dispatch(deleteRequest(item.id));
      else setDialog({ type: 'confirm-delete', kind, item: item as Collection | Folder, collectionId });
    },
  };

  const allCollections = useAppSelector((s) => s.collections.collections);

  const latestHandlers: TreeHandlers = {
    // Opening from the tree shows the request tabs, also when the tab opened is the one already active.
    openRequest: (request) => {
      onSelectCollection(null);
      dispatch(openTab(request));
    },
    openExample: (request, example) => {
      onSelectCollection(null);
      dispatch(openExampleTab({ request, example }));
    },
    openFolder: (folder, collectionId) => {
      onSelectCollection(null);
      dispatch(openFolderTab({ folderId: folder.id, folderName: folder.name, collectionId }));
    },
    toggleSection: (id, shownOpen) => dispatch(setSidebarSection({ id, open: !shownOpen })),
    selectCollection: (id) => onSelectCollection(id),
    toggleFavorite: (id) => dispatch(toggleCollectionFavorite({ id })),
    addRequest,
    openMenu: (kind, item, at) =>
      setMenu({ ...at, items: buildTreeContextMenuItems(kind, item, allCollections, indexMaps, treeMenuHandlers) }),
    renameChange: (value) => setRename((r) => (r ? { ...r, value } : r)),
    renameSubmit: submitRename,
    renameCancel: () => {
      renameRef.current = null;
      setRename(null);
    },
  };

  // The tree's rows are memoized: they get one handlers object for the panel's
  // life, which calls the newest closures, and a view that changes only with
  // what it shows. A run writing a collection's variables then redraws no row.
  const handlersRef = useRef(latestHandlers);
  handlersRef.current = latestHandlers;
  const handlers = useMemo(() => stableHandlers(handlersRef), []);

  const activeRequestId = activeTab && !activeTab.folderTabId ? (activeTab.requestId ?? null) : null;
  const activeExampleId = activeTab?.exampleId ?? null;
  const view: TreeView = useMemo(
    () => ({ filter, openSections, rename, activeRequestId, activeExampleId, selectedCollectionId, dirty }),
    [filter, openSections, rename, activeRequestId, activeExampleId, selectedCollectionId, dirty],
  );

  const openHeaderMenu = (x: number, y: number) => {
    if (page === 'history') {
      setMenu({
        x,
        y,
        items: buildHistoryMenuItems(
          showTimestamps,
          history.length > 0,
          () => dispatch(setShowHistoryTimestamp(!showTimestamps)),
          () => setDialog({ type: 'clear-history' }),
        ),
      });
      return;
    }
    const first = shownCollections[0];
    const needCollection = () => toast.error('Create a collection first');
    setMenu({
      x,
      y,
      items: [
        menuEntry('New Collection', 'new-collection', newCollection),
        menuEntry('New Folder', 'new-folder', () =>
          first ? setDialog({ type: 'add-folder', collectionId: first.id }) : needCollection(),
        ),
        menuEntry('New Request', 'new-request', () => (first ? addRequest(first.id) : needCollection())),
      ],
    });
  };

  // -------------------------------------------------------------- dialogs

  let dialogView = null;
  if (dialog?.type === 'add-folder') {
    dialogView = (
      <PromptDialog
        title="New Folder"
        label="Folder Name"
        onClose={() => setDialog(null)}
        onSubmit={(name) => {
          dispatch(addFolder({ collectionId: dialog.collectionId, parentFolderId: dialog.parentFolderId, name }));
          setDialog(null);
        }}
      />
    );
  } else if (dialog?.type === 'move-item') {
    const source = dialog.collectionId ?? ownerOfId(dialog.kind, dialog.item.id);
    dialogView = (
      <MoveItemDialog
        item={dialog.item}
        kind={dialog.kind}
        onClose={() => setDialog(null)}
        onMove={(target) => {
          if (!source) return;
          if (dialog.kind === 'request') {
            dispatch(
              moveRequest({
                requestId: dialog.item.id,
                sourceCollectionId: source,
                targetCollectionId: target.collectionId,
                targetFolderId: target.folderId,
              }),
            );
          } else {
            dispatch(
              moveFolder({
                folderId: dialog.item.id,
                sourceCollectionId: source,
                targetCollectionId: target.collectionId,
                targetFolderId: target.folderId,
              }),
            );
          }
        }}
      />
    );
  } else if (dialog?.type === 'move-collection') {
    const { collection } = dialog;
    dialogView = (
      <MoveCollectionDialog
        collection={collection}
        onClose={() => setDialog(null)}
        onMove={(workspace) => {
          dispatch(moveCollectionToWorkspace({ collectionId: collection.id, workspaceId: workspace.id }));
          if (workspace.id !== store.getState().workspaces.activeId) {
            if (selectedCollectionId === collection.id) onSelectCollection(null);
            toast.success(`Moved "${collection.name}" to ${workspace.name || 'another workspace'}`, { duration: 3000 });
          }
        }}
      />
    );
  } else if (dialog?.type === 'confirm-delete') {
    const { kind, item, collectionId } = dialog;
    const what = kind === 'collection' ? 'Collection' : 'Folder';
    dialogView = (
      <ConfirmDeleteDialog
        title={`Delete ${what}`}
        message={`Are you sure you want to delete "${item.name}"? Its folders and requests are deleted with it. This cannot be undone.`}
        onCancel={() => setDialog(null)}
        onConfirm={() => {
          setDialog(null);
          if (kind === 'collection') {
            dispatch(deleteCollection(item.id));
            if (selectedCollectionId === item.id) onSelectCollection(null);
          } else {
            const owner = collectionId ?? ownerOfId('folder', item.id);
            if (owner) dispatch(deleteFolder({ collectionId: owner, folderId: item.id }));
          }
        }}
      />
    );
  } else if (dialog?.type === 'clear-history') {
    dialogView = (
      <ConfirmDialog
        title="Delete history?"
        message={CLEAR_HISTORY_MESSAGE}
        confirmLabel="Delete"
        cancelLabel="Cancel"
        onCancel={() => setDialog(null)}
        onConfirm={() => {
          setDialog(null);
          dispatch(clearHistory());
        }}
      />
    );
  }

  const title = page === 'history' ? 'History' : 'Collections';

  return (
    <div className="tv-sidebar" data-testid="sidebar-panel" data-page={page}>
      <div className="tv-sidebar-header">
        <span className="tv-sidebar-title">{title}</span>
        <span className="tv-fill" />
        <button
          type="button"
          className="tv-icon-button"
          title={searchOpen ? 'Close search' : 'Search'}
          aria-label={searchOpen ? 'Close search' : 'Search'}
          data-testid="sidebar-search-toggle"
          onClick={() => (searchOpen ? closeSearch() : setSearchOpen(true))}
        >
          {searchOpen ? <IconClose size={13} /> : <IconSearch size={13} />}
        </button>
        <button
          type="button"
          className="tv-icon-button"
          title="More actions"
          aria-label="More actions"
          data-testid="sidebar-more-actions"
          onClick={(event) => {
            const rect = event.currentTarget.getBoundingClientRect();
            openHeaderMenu(rect.left, rect.bottom);
          }}
        >
          <IconEllipsis size={13} />
        </button>
      </div>
      {searchOpen && (
        <div className="tv-sidebar-search">
          <input
            ref={searchInput}
            className="tv-input"
            data-testid="sidebar-filter"
            placeholder={page === 'history' ? 'Search history…' : 'Search collections…'}
            value={filterText}
            onChange={(event) => setFilterText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Escape') {
                event.preventDefault();
                closeSearch();
              }
            }}
          />
        </div>
      )}
      <div className="tv-sidebar-body">
        {page === 'history' ? (
          <HistoryList items={shownHistory} filter={filter} onOpened={() => onSelectCollection(null)} />
        ) : (
          <CollectionTree collections={shownCollections} view={view} handlers={handlers} />
        )}
      </div>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />}
      {dialogView}
    </div>
  );
}

export const SidebarPanel = memo(SidebarPanelView);
