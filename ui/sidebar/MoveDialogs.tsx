import { useMemo, useState } from 'react';
import { IconClose, IconSearch, IconWorkspace } from '../shell/icons';
import { ModalFrame } from '../shell/primitives';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { newId } from '../store/ids';
import { selectWorkspaceCollections } from '../store/selectors';
import { addFolder, importCollection } from '../store/slices/collectionsSlice';
import { findFolderInFolders } from '../store/tree';
import type { Collection, Folder, Request, Workspace } from '../store/types';
import { SaveToPicker, type PickerItem, type PickerTarget } from './SaveToPicker';
import './sidebar.css';

export interface MoveItemDialogProps {
  item: Request | Folder;
  kind: 'request' | 'folder';
  onMove: (target: PickerTarget) => void;
  onClose: () => void;
}

function containsFolder(folder: Folder, id: string): boolean {
  return folder.id === id || !!findFolderInFolders(folder.folders, id);
}

export function MoveItemDialog({ item, kind, onMove, onClose }: MoveItemDialogProps) {
  const dispatch = useAppDispatch();
  const collections = useAppSelector(selectWorkspaceCollections);
  const workspaceId = useAppSelector((s) => s.workspaces.activeId);
  const workspaceName = useAppSelector(
    (s) => s.workspaces.list.find((w) => w.id === s.workspaces.activeId)?.name ?? 'My Workspace',
  );
  // A folder cannot go into itself or any folder inside it.
  const isItemDisabled = (candidate: PickerItem) =>
    kind === 'folder' && candidate.type === 'folder' && containsFolder(item as Folder, candidate.folder.id);

  return (
    <SaveToPicker
      title={`Move ${kind === 'request' ? 'Request' : 'Folder'}`}
      hintText={`Move "${item.name}" to a new location.`}
      workspaceName={workspaceName}
      collections={collections}
      submitLabel="Move"
      targetLabel="Move to"
      showRequests
      isItemDisabled={isItemDisabled}
      onCreateCollection={(name) =>
        dispatch(importCollection({ id: newId(), name, requests: [], folders: [], workspaceId }))
      }
      onCreateFolder={(target, name) =>
        dispatch(addFolder({ collectionId: target.collectionId, parentFolderId: target.folderId, name }))
      }
      onSubmit={(target) => {
        onMove(target);
        onClose();
      }}
      onClose={onClose}
    />
  );
}

export interface MoveCollectionDialogProps {
  collection: Collection;
  onMove: (workspace: Workspace) => void;
  onClose: () => void;
}

export function MoveCollectionDialog({ collection, onMove, onClose }: MoveCollectionDialogProps) {
  const workspaces = useAppSelector((s) => s.workspaces.list);
  const [search, setSearch] = useState('');
  const [chosen, setChosen] = useState<string | null>(null);
  const others = useMemo(() => workspaces.filter((w) => w.id !== collection.workspaceId), [workspaces, collection.workspaceId]);
  const needle = search.toLowerCase();
  const shown = others.filter((w) => w.name.toLowerCase().includes(needle));
  const target = others.find((w) => w.id === chosen);

  return (
    <ModalFrame onClose={onClose} ariaLabel="Move Collection" className="tv-picker">
      <div className="tv-dialog-head">
        <span className="tv-dialog-title">Move Collection</span>
        <button type="button" className="tv-icon-button" aria-label="Close" onClick={onClose}>
          <IconClose size={14} />
        </button>
      </div>
      <p className="tv-dialog-text">
        {`Move "${collection.name}" to another workspace. You can find it in the target workspace's sidebar after moving. Note that, any pinned environments won't be moved.`}
      </p>
      <div className="tv-picker-search">
        <IconSearch size={12} />
        <input
          className="tv-input"
          placeholder="Search workspaces"
          aria-label="Search workspaces"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
      </div>
      <ul className="tv-picker-list" role="listbox" aria-label="Workspaces">
        {shown.map((w) => (
          <li key={w.id} role="option" aria-selected={chosen === w.id}>
            <button
              type="button"
              className={chosen === w.id ? 'tv-picker-item tv-picker-item-chosen' : 'tv-picker-item'}
              data-testid="workspace-choice"
              onClick={() => setChosen(w.id)}
            >
              <IconWorkspace size={13} />
              <span className="tv-picker-item-name">{w.name}</span>
            </button>
          </li>
        ))}
        {shown.length === 0 && (
          <li className="tv-picker-empty">{search ? `No matches for "${search}"` : 'No other workspaces available.'}</li>
        )}
      </ul>
      <div className="tv-dialog-actions">
        <button type="button" className="tv-button" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="tv-button tv-button-primary"
          disabled={!target}
          onClick={() => {
            if (!target) return;
            onMove(target);
            onClose();
          }}
        >
          Move Collection
        </button>
      </div>
    </ModalFrame>
  );
}
