// Context menu entries of the collection tree and of the history page.
import type { ContextMenuItem } from '../shell/primitives';
import { ContextMenuLabel } from '../shell/primitives';
import type { CollectionIndexMaps } from '../store/tree';
import { findCollectionIdOfFolder, findCollectionIdOfRequest, lookupId } from '../store/tree';
import type { Collection, Folder, Request } from '../store/types';

export type TreeKind = 'collection' | 'folder' | 'request';
export type TreeItem = Collection | Folder | Request;

/** A menu entry whose label carries a stable test id ("menu-" + the id given). */
export function menuEntry(label: string, testId: string, action: () => void, extra: Partial<ContextMenuItem> = {}): ContextMenuItem {
  return {
    label,
    action,
    node: (
      <>
        <span className="tv-menu-icon">{extra.icon}</span>
        <span data-testid={`menu-${testId}`} style={{ display: 'contents' }}>
          <ContextMenuLabel label={label} />
        </span>
      </>
    ),
    ...extra,
  };
}

const separator: ContextMenuItem = { label: '', separator: true };

export interface TreeMenuHandlers {
  addRequest: (collectionId: string, folderId?: string) => void;
  addFolder: (collectionId: string, parentFolderId?: string) => void;
  openInNewTab: (request: Request) => void;
  duplicate: (request: Request) => void;
  rename: (kind: TreeKind, item: TreeItem, collectionId: string | null) => void;
  move: (kind: TreeKind, item: TreeItem, collectionId: string | null) => void;
  exportItem: (kind: TreeKind, item: TreeItem, collection: Collection | null) => void;
  generateSpecification: (collection: Collection) => void;
  remove: (kind: TreeKind, item: TreeItem, collectionId: string | null) => void;
}

/** The owning collection: the item itself, else through the index maps (a scan when a map is missing). */
export function ownerOf(
  kind: TreeKind,
  item: TreeItem,
  collections: Collection[],
  maps: Partial<CollectionIndexMaps> | null | undefined,
): Collection | null {
  if (kind === 'collection') return item as Collection;
  const map = kind === 'request' ? maps?.requestToCollectionId : maps?.folderToCollectionId;
  const id = map
    ? lookupId(map, item.id)
    : kind === 'request'
      ? findCollectionIdOfRequest(collections, item.id)
      : findCollectionIdOfFolder(collections, item.id);
  return id ? (collections.find((c) => c.id === id) ?? null) : null;
}

export function buildTreeContextMenuItems(
  kind: TreeKind,
  item: TreeItem,
  collections: Collection[],
  maps: Partial<CollectionIndexMaps> | null | undefined,
  handlers: TreeMenuHandlers,
): ContextMenuItem[] {
  const owner = ownerOf(kind, item, collections, maps);
  const ownerId = owner?.id ?? null;
  const items: ContextMenuItem[] = [];
  if (owner) {
    if (kind === 'folder') items.push(menuEntry('Add request', 'add-request', () => handlers.addRequest(owner.id, item.id)));
    else items.push(menuEntry('Add request', 'add-request', () => handlers.addRequest(owner.id)));
    if (kind !== 'request') {
      items.push(
        menuEntry('Add folder', 'add-folder', () => handlers.addFolder(owner.id, kind === 'folder' ? item.id : undefined)),
        separator,
      );
    }
  }
  if (kind === 'request') {
    const request = item as Request;
    items.push(
      menuEntry('Open in new tab', 'open-in-new-tab', () => handlers.openInNewTab(request)),
      separator,
      menuEntry('Duplicate', 'duplicate', () => handlers.duplicate(request)),
    );
  }
  items.push(
    menuEntry('Rename', 'rename', () => handlers.rename(kind, item, ownerId)),
    menuEntry('Move', 'move', () => handlers.move(kind, item, ownerId)),
  );
  if (kind === 'collection') {
    const collection = item as Collection;
    items.push({
      label: 'More',
      children: [
        menuEntry('Export collection', 'export-collection', () => handlers.exportItem(kind, item, collection)),
        menuEntry('Generate Specification', 'generate-specification', () => handlers.generateSpecification(collection)),
      ],
    });
  } else {
    items.push(menuEntry('Export', 'export', () => handlers.exportItem(kind, item, owner)));
  }
  items.push(menuEntry('Delete', 'delete', () => handlers.remove(kind, item, ownerId), { danger: true }));
  return items;
}

export function buildHistoryMenuItems(
  timestampsShown: boolean,
  hasHistory: boolean,
  toggleTimestamps: () => void,
  clearHistory: () => void,
): ContextMenuItem[] {
  const items = [
    menuEntry(timestampsShown ? 'Hide timestamp' : 'Show timestamp', 'toggle-timestamp', toggleTimestamps),
  ];
  if (hasHistory) items.push(menuEntry('Clear history', 'clear-history', clearHistory));
  return items;
}
