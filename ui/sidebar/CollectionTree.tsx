// The collection tree: collections, folders (to any depth), requests and their examples.
import { useState, type KeyboardEvent, type MouseEvent } from 'react';
import { IconBox, IconChevronDown, IconChevronRight, IconExample, IconFolder, IconPlus } from '../shell/icons';
import { RequestMethodIcon } from '../shell/primitives';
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
      ⋯
    </button>
  );
}

const atPointer = (event: MouseEvent) => ({ x: event.clientX, y: event.clientY });

export function RequestTreeItem({ request, view, handlers, depth }: ItemProps & { request: Request; depth: number }) {
  const [expanded, setExpanded] = useState(false);
  const examples = request.examples ?? [];
  const renaming = view.rename?.type === 'request' && view.rename.id === request.id;
  const active = view.activeRequestId === request.id && !view.activeExampleId;
  return (
    <div className="tv-tree-node">
      <div
        className={active ? 'tv-tree-row tv-tree-active' : 'tv-tree-row'}
        style={{ paddingLeft: 8 + depth * 12 }}
        data-testid="tree-request"
        data-id={request.id}
        role="treeitem"
        aria-selected={active}
        onClick={() => handlers.openRequest(request)}
        onDoubleClick={() => handlers.openRequest(request)}
        onContextMenu={(event) => {
          event.preventDefault();
          handlers.openMenu('request', request, atPointer(event));
        }}
      >
        {examples.length > 0 ? (
          <button
            type="button"
            className="tv-tree-chevron"
            aria-label={expanded ? 'Collapse' : 'Expand'}
            title={expanded ? 'Collapse' : 'Expand'}
            onClick={(event) => {
              event.stopPropagation();
              setExpanded((e) => !e);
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
      {expanded &&
        examples.map((example) => (
          <div
            key={example.id}
            className={view.activeExampleId === example.id ? 'tv-tree-row tv-tree-active' : 'tv-tree-row'}
            style={{ paddingLeft: 8 + (depth + 1) * 12 + 14 }}
            data-testid="tree-example"
            onClick={() => handlers.openExample(request, example)}
          >
            <IconExample size={12} />
            <span className="tv-tree-name">{example.name}</span>
          </div>
        ))}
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

export function FolderTreeItem({
  folder,
  collectionId,
  view,
  handlers,
  depth,
}: ItemProps & { folder: Folder; collectionId: string; depth: number }) {
  const open = view.openSections[folder.id] ?? false;
  const renaming = view.rename?.type === 'folder' && view.rename.id === folder.id;
  const subFolders = folder.folders ?? [];
  const requests = (folder.requests ?? []).filter((r) => requestMatchesFilter(r, view.filter));
  return (
    <div className="tv-tree-node">
      <div
        className="tv-tree-row"
        style={{ paddingLeft: 8 + depth * 12 }}
        data-testid="tree-folder"
        data-id={folder.id}
        role="treeitem"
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
      {open && (
        <div role="group">
          {subFolders.map((sub) => (
            <FolderTreeItem key={sub.id} folder={sub} collectionId={collectionId} view={view} handlers={handlers} depth={depth + 1} />
          ))}
          {requests.map((request) => (
            <RequestTreeItem key={request.id} request={request} view={view} handlers={handlers} depth={depth + 1} />
          ))}
          {subFolders.length === 0 && requests.length === 0 && (
            <EmptyNote text="This folder is empty." depth={depth} onAdd={() => handlers.addRequest(collectionId, folder.id)} />
          )}
        </div>
      )}
    </div>
  );
}

export function CollectionTreeItem({ collection, view, handlers }: ItemProps & { collection: Collection }) {
  const open = view.openSections[collection.id] ?? true;
  const renaming = view.rename?.type === 'collection' && view.rename.id === collection.id;
  const folders = collection.folders ?? [];
  const allRequests = collection.requests ?? [];
  const requests = view.filter ? allRequests.filter((r) => requestMatchesFilter(r, view.filter)) : allRequests;
  const selected = view.selectedCollectionId === collection.id;
  const openMenu = (at: { x: number; y: number }) => handlers.openMenu('collection', collection, at);
  return (
    <div className="tv-tree-node" data-testid="tree-collection-node">
      <div
        className={selected ? 'tv-tree-row tv-tree-collection tv-tree-active' : 'tv-tree-row tv-tree-collection'}
        data-testid="tree-collection"
        data-id={collection.id}
        role="treeitem"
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
          {collection.isFavorite ? '★' : '☆'}
        </button>
        <MoreButton onOpen={openMenu} />
      </div>
      {open && (
        <div role="group">
          {folders.map((folder) => (
            <FolderTreeItem key={folder.id} folder={folder} collectionId={collection.id} view={view} handlers={handlers} depth={1} />
          ))}
          {requests.map((request) => (
            <RequestTreeItem key={request.id} request={request} view={view} handlers={handlers} depth={1} />
          ))}
          {!view.filter && folders.length === 0 && allRequests.length === 0 && (
            <EmptyNote text="This collection is empty." depth={0} onAdd={() => handlers.addRequest(collection.id)} />
          )}
        </div>
      )}
    </div>
  );
}

export const NO_COLLECTIONS_TEXT =
  'No collections yet. Create a new collection to build and group your requests, or use import option to import requests.';

export function CollectionTree({ collections, view, handlers }: ItemProps & { collections: Collection[] }) {
  if (collections.length === 0 && !view.filter) {
    return <div className="tv-sidebar-empty">{NO_COLLECTIONS_TEXT}</div>;
  }
  return (
    <div role="tree" aria-label="Collections" className="tv-tree" data-testid="collection-tree">
      {collections.map((collection) => (
        <CollectionTreeItem key={collection.id} collection={collection} view={view} handlers={handlers} />
      ))}
    </div>
  );
}
