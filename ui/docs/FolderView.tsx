import { Fragment } from 'react';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { updateFolderDescription } from '../store/slices/collectionsSlice';
import { findFolderInCollection, findFolderNames } from '../store/tree';
import type { Tab } from '../store/types';
import { IconFolder } from '../shell/icons';
import { MarkdownDescriptionEditor } from './MarkdownDescriptionEditor';

export const FOLDER_PLACEHOLDER = 'Add a description for this folder… (supports **markdown**)';

/** A folder tab: where the folder sits and its description. */
export function FolderView({ tab }: { tab: Pick<Tab, 'folderTabId' | 'folderTabCollectionId'> }) {
  const dispatch = useAppDispatch();
  const collectionId = tab.folderTabCollectionId;
  const folderId = tab.folderTabId;
  const collection = useAppSelector((state) => state.collections.collections.find((c) => c.id === collectionId));
  const folder = collection && folderId ? findFolderInCollection(collection, folderId) : null;
  if (!collection || !folder || !folderId) return <div className="tv-docs-missing">Folder not found.</div>;
  const names = findFolderNames([collection], folderId) ?? [collection.name, folder.name];
  const parents = names.slice(0, -1);
  return (
    <div className="tv-docs-view" data-testid="folder-view">
      <div className="tv-breadcrumb">
        <IconFolder size={16} />
        {parents.map((name, index) => (
          <Fragment key={index}>
            <span title={name}>{name}</span>
            <span aria-hidden="true">›</span>
          </Fragment>
        ))}
        <span className="tv-breadcrumb-current" title={folder.name}>
          {folder.name}
        </span>
      </div>
      <MarkdownDescriptionEditor
        value={folder.description ?? ''}
        placeholder={FOLDER_PLACEHOLDER}
        onChange={(description) => dispatch(updateFolderDescription({ collectionId: collection.id, folderId, description }))}
      />
    </div>
  );
}
