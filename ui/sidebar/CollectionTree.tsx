// The collection tree: collections, folders (to any depth), requests and their
// examples, drawn as one windowed list of rows: an imported description of a
// thousand operations mounts the few dozen rows in view, not every one.
import { memo, useCallback, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { IconBox, IconChevronDown, IconChevronRight, IconEllipsis, IconExample, IconFolder, IconPlus, IconStar } from '../shell/icons';
import { RequestMethodIcon } from '../shell/primitives';
import { VirtualRows } from '../shell/primitives/VirtualRows';
import { requestMatchesFilter } from '../store/tree';
import type { Collection, Folder, Request, ResponseExample } from '../store/types';
import type { TreeItem, TreeKind } from './treeMenus';
import './sidebar.css';

export interface RenameState {
  type: TreeKind;
  id: string;
  value: string;
  collectionId?: string;
}

export interface TreeHandlers {
  openRequest: (request: Request) => void;
  openExample: (request: Request, example: ResponseExample) => void;
  openFolder: (folder: Folder, collectionId: string) => void;
  toggleSection: (id: string, shownOpen: boolean) => void;
  selectCollection: (id: string) => void;
  toggleFavorite: (id: string) => void;
  addRequest: (collectionId: string, folderId?: string) => void;
  /** Opens the item's menu at a point (right click) or under its "More actions" button. */
  openMenu: (kind: TreeKind, item: TreeItem, at: { x: number; y: number }) => void;
  renameChange: (value: string) => void;
  renameSubmit: () => void;
  renameCancel: () => void;
}

export interface TreeView {
  filter: string;
  openSections: Record<string, boolean>;
  rename: RenameState | null;
  activeRequestId: string | null;
  activeExampleId: string | null;
  selectedCollectionId: string | null;
  dirty: Record<string, true>;
}

interface ItemProps {
  view: TreeView;
  handlers: TreeHandlers;
}

function RenameInput({ label, handlers, value }: { label: string; value: string; handlers: TreeHandlers }) {
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      handlers.renameSubmit();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      handlers.renameCancel();
    }
  };
  return (
    <input
      className="tv-tree-rename"
      aria-label={label}
      data-testid="tree-rename-input"
      autoFocus
      value={value}
      onClick={(event) => event.stopPropagation()}
      onChange={(event) => handlers.renameChange(event.target.value)}
      onKeyDown={onKeyDown}
      onBlur={handlers.renameSubmit}
      onFocus={(event) => event.currentTarget.select()}
    />
  );
}

function MoreButton({ onOpen }: { onOpen: (at: { x: number; y: number }) => void }) {
  return (
    <button
      type="button"
      className="tv-tree-more"
      aria-label="More actions"
      title="More actions"
      data-testid="tree-more"
      onClick={(event) => {
        event.stopPropagation();
        const rect = event.currentTarget.getBoundingClientRect();
        onOpen({ x: rect.left, y: rect.bottom });
      }}
    >
      <IconEllipsis size={13} />
    </button>
  );
}

const atPointer = (event: MouseEvent) => ({ x: event.clientX, y: event.clientY });

type TreeRow =
  | { kind: 'collection'; key: string; collection: Collection; open: boolean }
  | { kind: 'folder'; key: string; folder: Folder; collectionId: string; depth: number; open: boolean }
  | { kind: 'request'; key: string; request: Request; depth: number; expanded: boolean }
  | { kind: 'example'; key: string; request: Request; example: ResponseExample; depth: number }
  | { kind: 'empty'; key: string; text: string; collectionId: string; folderId?: string; depth: number };

/** The rows shown, in order: what is open is followed by its folders, then its requests (filtered). */
export function treeRows(collections: Collection[], view: TreeView, openExamples: Record<string, boolean>): TreeRow[] {
  const rows: TreeRow[] = [];
  const addRequest = (request: Request, depth: number) => {
    const examples = request.examples ?? [];
    const expanded = examples.length > 0 && !!openExamples[request.id];
    rows.push({ kind: 'request', key: request.id, request, depth, expanded });
    if (expanded) for (const example of examples) rows.push({ kind: 'example', key: example.id, request, example, depth: depth + 1 });
  };
  const addFolder = (folder: Folder, collectionId: string, depth: number) => {
    const open = view.openSections[folder.id] ?? false;
    rows.push({ kind: 'folder', key: folder.id, folder, collectionId, depth, open });
    if (!open) return;
    const subFolders = folder.folders ?? [];
    const requests = (folder.requests ?? []).filter((r) => requestMatchesFilter(r, view.filter));
    for (const sub of subFolders) addFolder(sub, collectionId, depth + 1);
    for (const request of requests) addRequest(request, depth + 1);
    if (subFolders.length === 0 && requests.length === 0) {
      rows.push({ kind: 'empty', key: folder.id + ':empty', text: 'This folder is empty.', collectionId, folderId: folder.id, depth });
    }
  };
  for (const collection of collections) {
    const open = view.openSections[collection.id] ?? true;
    rows.push({ kind: 'collection', key: collection.id, collection, open });
    if (!open) continue;
    const folders = collection.folders ?? [];
    const allRequests = collection.requests ?? [];
    const requests = view.filter ? allRequests.filter((r) => requestMatchesFilter(r, view.filter)) : allRequests;
    for (const folder of folders) addFolder(folder, collection.id, 1);
    for (const request of requests) addRequest(request, 1);
    if (!view.filter && folders.length === 0 && allRequests.length === 0) {
      rows.push({ kind: 'empty', key: collection.id + ':empty', text: 'This collection is empty.', collectionId: collection.id, depth: 0 });
    }
  }
  return rows;
}

function RequestRowView({
  request,
  view,
  handlers,
  depth,
  expanded,
  onToggleExamples,
}: ItemProps & { request: Request; depth: number; expanded: boolean; onToggleExamples: (requestId: string) => void }) {
  const renaming = view.rename?.type === 'request' && view.rename.id === request.id;
  const active = view.activeRequestId === request.id && !view.activeExampleId;
  return (
    <div
      className={active ? 'tv-tree-row tv-tree-active' : 'tv-tree-row'}
      style={{ paddingLeft: 8 + depth * 12 }}
      data-testid="tree-request"
      data-id={request.id}
      role="treeitem"
      aria-level={depth + 1}
      aria-selected={active}
      onClick={() => handlers.openRequest(request)}
      onDoubleClick={() => handlers.openRequest(request)}
      onContextMenu={(event) => {
        event.preventDefault();
        handlers.openMenu('request', request, atPointer(event));
      }}
    >
      {(request.examples ?? []).length > 0 ? (
        <button
          type="button"
          className="tv-tree-chevron"
          aria-label={expanded ? 'Collapse' : 'Expand'}
          title={expanded ? 'Collapse' : 'Expand'}
          onClick={(event) => {
            event.stopPropagation();
            onToggleExamples(request.id);
          }}
        >
          {expanded ? <IconChevronDown size={11} /> : <IconChevronRight size={11} />}
        </button>
      ) : (
        <span className="tv-tree-chevron-space" />
      )}
      <span className="tv-tree-method">
        <RequestMethodIcon method={request.method} requestType={request.requestType} compact />
      </span>
      {renaming ? (
        <RenameInput label="Rename request" value={view.rename!.value} handlers={handlers} />
      ) : (
        <span className="tv-tree-name">{request.name}</span>
      )}
      {view.dirty[request.id] && <span className="tv-tree-dirty" title="Unsaved changes" />}
      <MoreButton onOpen={(at) => handlers.openMenu('request', request, at)} />
    </div>
  );
}

function ExampleRowView({ request, example, view, handlers, depth }: ItemProps & { request: Request; example: ResponseExample; depth: number }) {
  return (
    <div
      className={view.activeExampleId === example.id ? 'tv-tree-row tv-tree-active' : 'tv-tree-row'}
      style={{ paddingLeft: 8 + depth * 12 + 14 }}
      data-testid="tree-example"
      role="treeitem"
      aria-level={depth + 1}
      onClick={() => handlers.openExample(request, example)}
    >
      <IconExample size={12} />
      <span className="tv-tree-name">{example.name}</span>
    </div>
  );
}

function EmptyNote({ text, onAdd, depth }: { text: string; onAdd: () => void; depth: number }) {
  return (
    <div className="tv-tree-empty" style={{ paddingLeft: 8 + depth * 12 + 14 }}>
      <span>{text}</span>
      <button type="button" className="tv-tree-add" data-testid="tree-add-request" onClick={onAdd}>
        <IconPlus size={11} /> Add a request
      </button>
    </div>
  );
}

function FolderRowView({ folder, collectionId, view, handlers, depth, open }: ItemProps & { folder: Folder; collectionId: string; depth: number; open: boolean }) {
  const renaming = view.rename?.type === 'folder' && view.rename.id === folder.id;
  return (
    <div
      className="tv-tree-row"
      style={{ paddingLeft: 8 + depth * 12 }}
      data-testid="tree-folder"
      data-id={folder.id}
      role="treeitem"
      aria-level={depth + 1}
      aria-expanded={open}
      onClick={() => {
        handlers.toggleSection(folder.id, open);
        handlers.openFolder(folder, collectionId);
      }}
      onContextMenu={(event) => {
        event.preventDefault();
        handlers.openMenu('folder', folder, atPointer(event));
      }}
    >
      <span className="tv-tree-chevron">{open ? <IconChevronDown size={11} /> : <IconChevronRight size={11} />}</span>
      <IconFolder size={13} />
      {renaming ? (
        <RenameInput label="Rename folder" value={view.rename!.value} handlers={handlers} />
      ) : (
        <span className="tv-tree-name">{folder.name}</span>
      )}
      <MoreButton onOpen={(at) => handlers.openMenu('folder', folder, at)} />
    </div>
  );
}

// Rows redraw only when their own record, the view or the handlers change: a run
// writing a collection's variables redraws none of them.
const RequestRow = memo(RequestRowView);
const ExampleRow = memo(ExampleRowView);
const FolderRow = memo(FolderRowView);

function CollectionRow({ collection, view, handlers, open }: ItemProps & { collection: Collection; open: boolean }) {
  const renaming = view.rename?.type === 'collection' && view.rename.id === collection.id;
  const selected = view.selectedCollectionId === collection.id;
  const openMenu = (at: { x: number; y: number }) => handlers.openMenu('collection', collection, at);
  return (
    <div
      className={selected ? 'tv-tree-row tv-tree-collection tv-tree-active' : 'tv-tree-row tv-tree-collection'}
      data-testid="tree-collection"
      data-id={collection.id}
      role="treeitem"
      aria-level={1}
      aria-expanded={open}
      onContextMenu={(event) => {
        event.preventDefault();
        handlers.selectCollection(collection.id);
        openMenu(atPointer(event));
      }}
    >
      <button
        type="button"
        className="tv-tree-chevron"
        aria-label={open ? 'Collapse' : 'Expand'}
        title={open ? 'Collapse' : 'Expand'}
        onClick={() => handlers.toggleSection(collection.id, open)}
      >
        {open ? <IconChevronDown size={11} /> : <IconChevronRight size={11} />}
      </button>
      <IconBox size={13} />
      {renaming ? (
        <RenameInput label="Rename collection" value={view.rename!.value} handlers={handlers} />
      ) : (
        <span
          className="tv-tree-name"
          onClick={() => {
            handlers.toggleSection(collection.id, open);
            handlers.selectCollection(collection.id);
          }}
        >
          {collection.name}
        </span>
      )}
      <button
        type="button"
        className={collection.isFavorite ? 'tv-tree-star tv-tree-star-on' : 'tv-tree-star'}
        title={collection.isFavorite ? 'Remove bookmark' : 'Add bookmark'}
        aria-label={collection.isFavorite ? 'Remove bookmark' : 'Add bookmark'}
        onClick={(event) => {
          event.stopPropagation();
          handlers.toggleFavorite(collection.id);
        }}
      >
        <IconStar size={12} />
      </button>
      <MoreButton onOpen={openMenu} />
    </div>
  );
}

export const NO_COLLECTIONS_TEXT =
  'No collections yet. Create a new collection to build and group your requests, or use import option to import requests.';

/** Rows are 26 px high; an empty note is taller and is measured as it renders. */
const ROW_HEIGHT = 26;

export function CollectionTree({ collections, view, handlers }: ItemProps & { collections: Collection[] }) {
  // Which requests show their examples; kept here because rows scrolled out of view unmount.
  const [openExamples, setOpenExamples] = useState<Record<string, boolean>>({});
  const toggleExamples = useCallback((requestId: string) => setOpenExamples((open) => ({ ...open, [requestId]: !open[requestId] })), []);
  if (collections.length === 0 && !view.filter) {
    return <div className="tv-sidebar-empty">{NO_COLLECTIONS_TEXT}</div>;
  }
  const rows = treeRows(collections, view, openExamples);
  const renderRow = (index: number) => {
    const row = rows[index];
    switch (row.kind) {
      case 'collection':
        return <CollectionRow collection={row.collection} open={row.open} view={view} handlers={handlers} />;
      case 'folder':
        return <FolderRow folder={row.folder} collectionId={row.collectionId} depth={row.depth} open={row.open} view={view} handlers={handlers} />;
      case 'request':
        return (
          <RequestRow
            request={row.request}
            depth={row.depth}
            expanded={row.expanded}
            onToggleExamples={toggleExamples}
            view={view}
            handlers={handlers}
          />
        );
      case 'example':
        return <ExampleRow request={row.request} example={row.example} depth={row.depth} view={view} handlers={handlers} />;
      case 'empty':
        return <EmptyNote text={row.text} depth={row.depth} onAdd={() => handlers.addRequest(row.collectionId, row.folderId)} />;
    }
  };
  return (
    <div role="tree" aria-label="Collections" className="tv-tree" data-testid="collection-tree">
      <VirtualRows count={rows.length} estimateSize={ROW_HEIGHT} rowKey={(index) => rows[index].key} renderRow={renderRow} />
    </div>
  );
}
