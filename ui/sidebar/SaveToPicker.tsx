// The destination picker of the save and move dialogs: walk down from the
// workspace's collections into folders and choose where an item goes.
import { useState, type KeyboardEvent, type ReactNode } from 'react';
import { IconBox, IconChevronRight, IconClose, IconFolder, IconPlus, IconSearch } from '../shell/icons';
import { ModalFrame, RequestMethodIcon } from '../shell/primitives';
import { findFolderInCollection } from '../store/tree';
import type { Collection, Folder, Request } from '../store/types';
import './sidebar.css';

export type PickerLocation =
  | { type: 'collection'; id: string; name: string }
  | { type: 'folder'; id: string; name: string; collectionId: string };

export interface PickerTarget {
  collectionId: string;
  folderId?: string;
}

export type PickerItem =
  | { type: 'collection'; collection: Collection }
  | { type: 'folder'; folder: Folder; collectionId: string }
  | { type: 'request'; request: Request };

export interface SaveToPickerProps {
  title: string;
  hintText?: string;
  workspaceName: string;
  collections: Collection[];
  submitLabel: string;
  topContent?: ReactNode;
  targetLabel?: string;
  searchPlaceholder?: string;
  showRequests?: boolean;
  onCreateCollection?: (name: string) => void;
  onCreateFolder?: (target: PickerTarget, name: string) => void;
  isItemDisabled?: (item: PickerItem) => boolean;
  onSubmit: (target: PickerTarget) => void;
  onClose: () => void;
}

function targetOf(stack: PickerLocation[]): PickerTarget | null {
  const top = stack[stack.length - 1];
  if (!top) return null;
  return top.type === 'collection' ? { collectionId: top.id } : { collectionId: top.collectionId, folderId: top.id };
}

function itemName(item: PickerItem): string {
  return item.type === 'collection' ? item.collection.name : item.type === 'folder' ? item.folder.name : item.request.name;
}

function itemId(item: PickerItem): string {
  return item.type === 'collection' ? item.collection.id : item.type === 'folder' ? item.folder.id : item.request.id;
}

export function SaveToPicker({
  title,
  hintText,
  workspaceName,
  collections,
  submitLabel,
  topContent,
  targetLabel = 'Save to',
  searchPlaceholder = 'Search for collection or folder',
  showRequests = false,
  onCreateCollection,
  onCreateFolder,
  isItemDisabled,
  onSubmit,
  onClose,
}: SaveToPickerProps) {
  const [stack, setStack] = useState<PickerLocation[]>([]);
  const [search, setSearch] = useState('');
  const [newName, setNewName] = useState<string | null>(null);

  const top = stack[stack.length - 1];
  // Read from the current collections each time, so new items show through the store.
  let items: PickerItem[] = [];
  if (!top) {
    items = collections.map((collection) => ({ type: 'collection', collection }));
  } else {
    const collectionId = top.type === 'collection' ? top.id : top.collectionId;
    const collection = collections.find((c) => c.id === collectionId);
    const node: { folders?: Folder[]; requests?: Request[] } | null | undefined =
      top.type === 'collection' ? collection : collection && findFolderInCollection(collection, top.id);
    if (node) {
      items = [
        ...(node.folders ?? []).map((folder): PickerItem => ({ type: 'folder', folder, collectionId })),
        ...(showRequests ? (node.requests ?? []).map((request): PickerItem => ({ type: 'request', request })) : []),
      ];
    }
  }
  const needle = search.trim().toLowerCase();
  const shown = needle ? items.filter((item) => itemName(item).toLowerCase().includes(needle)) : items;

  const goTo = (depth: number) => {
    setStack((s) => s.slice(0, depth));
    setSearch('');
    setNewName(null);
  };

  const descend = (item: PickerItem) => {
    if (item.type === 'request' || isItemDisabled?.(item)) return;
    const next: PickerLocation =
      item.type === 'collection'
        ? { type: 'collection', id: item.collection.id, name: item.collection.name }
        : { type: 'folder', id: item.folder.id, name: item.folder.name, collectionId: item.collectionId };
    setStack((s) => [...s, next]);
    setSearch('');
    setNewName(null);
  };

  const canCreate = top ? !!onCreateFolder : !!onCreateCollection;
  const create = () => {
    const name = (newName ?? '').trim();
    if (!name) return;
    const target = targetOf(stack);
    if (target) onCreateFolder?.(target, name);
    else onCreateCollection?.(name);
    setNewName(null);
  };
  const onNameKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      create();
    } else if (event.key === 'Escape') {
      // Only the new item is given up; the picker stays.
      event.preventDefault();
      event.stopPropagation();
      setNewName(null);
    }
  };

  const target = targetOf(stack);
  let empty: string | null = null;
  if (shown.length === 0) empty = needle ? `No matches for "${search.trim()}"` : top ? 'No folders here.' : 'No collections found.';

  return (
    <ModalFrame onClose={onClose} ariaLabel={title} className="tv-picker">
      <div className="tv-dialog-head">
        <span className="tv-dialog-title">{title}</span>
        <button type="button" className="tv-icon-button" aria-label="Close" onClick={onClose}>
          <IconClose size={14} />
        </button>
      </div>
      {hintText && <p className="tv-dialog-text">{hintText}</p>}
      {topContent}
      <div className="tv-picker-crumbs" data-testid="picker-breadcrumb">
        <span className="tv-picker-target-label">{targetLabel}</span>
        <button type="button" className="tv-picker-crumb" onClick={() => goTo(0)}>
          {workspaceName}
        </button>
        {stack.map((location, i) => (
          <span key={location.id} className="tv-picker-crumb-wrap">
            <span className="tv-picker-crumb-sep">/</span>
            <button type="button" className="tv-picker-crumb" onClick={() => goTo(i + 1)}>
              {location.name}
            </button>
          </span>
        ))}
      </div>
      <div className="tv-picker-search">
        <IconSearch size={12} />
        <input
          className="tv-input"
          placeholder={searchPlaceholder}
          value={search}
          aria-label={searchPlaceholder}
          onChange={(event) => setSearch(event.target.value)}
        />
      </div>
      <ul className="tv-picker-list" role="listbox" aria-label="Locations">
        {shown.map((item) => {
          const disabled = item.type === 'request' || !!isItemDisabled?.(item);
          const hasSubfolders =
            item.type === 'collection'
              ? (item.collection.folders ?? []).length > 0
              : item.type === 'folder' && (item.folder.folders ?? []).length > 0;
          return (
            <li key={itemId(item)} role="option" aria-selected={false} aria-disabled={disabled || undefined}>
              <button
                type="button"
                className="tv-picker-item"
                data-testid="picker-item"
                disabled={disabled}
                onClick={() => descend(item)}
              >
                {item.type === 'collection' ? (
                  <IconBox size={13} />
                ) : item.type === 'folder' ? (
                  <IconFolder size={13} />
                ) : (
                  <RequestMethodIcon method={item.request.method} requestType={item.request.requestType} compact />
                )}
                <span className="tv-picker-item-name">{itemName(item)}</span>
                {hasSubfolders && <IconChevronRight size={12} className="tv-picker-chevron" />}
              </button>
            </li>
          );
        })}
        {empty && <li className="tv-picker-empty">{empty}</li>}
      </ul>
      <div className="tv-dialog-actions">
        {canCreate && newName === null && (
          <button type="button" className="tv-button" onClick={() => setNewName('')}>
            <IconPlus size={12} /> {top ? 'New folder' : 'New collection'}
          </button>
        )}
        {canCreate && newName !== null && (
          <span className="tv-picker-new">
            <input
              className="tv-input"
              autoFocus
              placeholder={top ? 'Name your folder' : 'Name your collection'}
              value={newName}
              onChange={(event) => setNewName(event.target.value)}
              onKeyDown={onNameKey}
            />
            <button type="button" className="tv-button" disabled={!newName.trim()} onClick={create}>
              Create
            </button>
            <button type="button" className="tv-button" onClick={() => setNewName(null)}>
              Cancel
            </button>
          </span>
        )}
        <span className="tv-dialog-actions-fill" />
        <button type="button" className="tv-button" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="tv-button tv-button-primary"
          data-testid="picker-submit"
          disabled={!target}
          onClick={() => target && onSubmit(target)}
        >
          {submitLabel}
        </button>
      </div>
    </ModalFrame>
  );
}
