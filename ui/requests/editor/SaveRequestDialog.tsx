import { useState } from 'react';
import { useStore } from 'react-redux';
import { SaveToPicker, type PickerTarget } from '../../sidebar/SaveToPicker';
import { useAppDispatch, useAppSelector } from '../../store/hooks';
import { newId } from '../../store/ids';
import { selectWorkspaceCollections } from '../../store/selectors';
import { addFolder, addRequestToCollection, addRequestToFolder, importCollection, renameRequest } from '../../store/slices/collectionsSlice';
import { markTabAsSaved, replaceTabsState } from '../../store/slices/tabsSlice';
import type { RootState } from '../../store/store';
import type { Request } from '../../store/types';

export const NEW_REQUEST_NAME = 'New Request';

/** Where a request that no collection holds yet is saved. */
export function SaveRequestDialog({ tabId, onClose }: { tabId: string; onClose: () => void }) {
  const dispatch = useAppDispatch();
  const store = useStore<RootState>();
  const tab = useAppSelector((s) => s.tabs.tabsById[tabId]);
  const workspaceId = useAppSelector((s) => s.workspaces.activeId);
  const workspaceName = useAppSelector((s) => s.workspaces.list.find((w) => w.id === s.workspaces.activeId)?.name ?? 'My Workspace');
  const collections = useAppSelector(selectWorkspaceCollections);
  const oldName = tab?.request.name ?? NEW_REQUEST_NAME;
  const [name, setName] = useState(oldName === NEW_REQUEST_NAME ? '' : oldName);

  if (!tab) return null;

  const submit = (target: PickerTarget) => {
    const current = store.getState().tabs.tabsById[tabId];
    if (!current) return onClose();
    const finalName = name.trim() || current.request.name || NEW_REQUEST_NAME;
    const id = current.requestId ?? current.request.id;
    const request: Request = { ...current.request, id, name: finalName };
    if (target.folderId) dispatch(addRequestToFolder({ collectionId: target.collectionId, folderId: target.folderId, request }));
    else dispatch(addRequestToCollection({ collectionId: target.collectionId, request }));
    if (!current.requestId) {
      // A duplicated tab stood for no stored request; from now on it stands for this one.
      const tabs = store.getState().tabs;
      const bound = { ...tabs.tabsById[tabId], requestId: id, request: { ...tabs.tabsById[tabId].request, id } };
      dispatch(replaceTabsState({ ...tabs, tabsById: { ...tabs.tabsById, [tabId]: bound } }));
    }
    dispatch(renameRequest({ id, name: finalName }));
    dispatch(markTabAsSaved(tabId));
    onClose();
  };

  return (
    <SaveToPicker
      title="Save Request"
      targetLabel="Save to"
      submitLabel="Save"
      workspaceName={workspaceName}
      collections={collections}
      topContent={
        <div className="tv-save-name">
          <label className="tv-field-label" htmlFor={`save-name-${tabId}`}>
            Request name
          </label>
          <input
            id={`save-name-${tabId}`}
            className="tv-input"
            value={name}
            placeholder={oldName}
            aria-label="Request name"
            data-testid="save-request-name"
            autoFocus
            onChange={(event) => setName(event.target.value)}
          />
        </div>
      }
      onCreateCollection={(collectionName) =>
        dispatch(importCollection({ id: newId(), name: collectionName, requests: [], folders: [], workspaceId }))
      }
      onCreateFolder={(target, folderName) =>
        dispatch(addFolder({ collectionId: target.collectionId, parentFolderId: target.folderId ?? null, name: folderName }))
      }
      onSubmit={submit}
      onClose={onClose}
    />
  );
}
