import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { deepCopy } from '../clone';
import { newId } from '../ids';
import { createDefaultCollections } from '../sampleData';
import { copyRequestWithNewIds, findFolderInFolders } from '../tree';
import type { Auth, Collection, CollectionsState, Folder, Request, ResponseExample, Variable } from '../types';
import { DEFAULT_WORKSPACE_ID } from '../types';

export const initialCollectionsState: CollectionsState = {
  collections: createDefaultCollections(DEFAULT_WORKSPACE_ID),
};

// ------------------------------------------------------------ draft helpers

function touch(collection: Collection): void {
  collection.updatedAt = Date.now();
}

function findCollection(state: CollectionsState, id: string): Collection | undefined {
  return state.collections.find((c) => c.id === id);
}

interface RequestSlot {
  list: Request[];
  index: number;
}

function findRequestInFolders(folders: Folder[] | undefined, requestId: string): RequestSlot | null {
  for (const folder of folders ?? []) {
    const index = (folder.requests ?? []).findIndex((r) => r.id === requestId);
    if (index >= 0) return { list: folder.requests, index };
    const inner = findRequestInFolders(folder.folders, requestId);
    if (inner) return inner;
  }
  return null;
}

/** Root first, then the folders depth-first. */
function findRequestSlot(collection: Collection, requestId: string): RequestSlot | null {
  const index = (collection.requests ?? []).findIndex((r) => r.id === requestId);
  if (index >= 0) return { list: collection.requests, index };
  return findRequestInFolders(collection.folders, requestId);
}

function findRequestAnywhere(
  state: CollectionsState,
  requestId: string,
): { collection: Collection; slot: RequestSlot } | null {
  for (const collection of state.collections) {
    const slot = findRequestSlot(collection, requestId);
    if (slot) return { collection, slot };
  }
  return null;
}

function takeRequest(collection: Collection, requestId: string): Request | null {
  const slot = findRequestSlot(collection, requestId);
  if (!slot) return null;
  return slot.list.splice(slot.index, 1)[0];
}

function takeFolder(folders: Folder[] | undefined, folderId: string): Folder | null {
  if (!folders) return null;
  const index = folders.findIndex((f) => f.id === folderId);
  if (index >= 0) return folders.splice(index, 1)[0];
  for (const folder of folders) {
    const inner = takeFolder(folder.folders, folderId);
    if (inner) return inner;
  }
  return null;
}

function ensureLists(container: { requests?: Request[]; folders?: Folder[] }): void {
  if (!container.requests) container.requests = [];
  if (!container.folders) container.folders = [];
}

// ------------------------------------------------------------------- slice

export interface MoveRequestPayload {
  requestId: string;
  sourceCollectionId: string;
  targetCollectionId: string;
  targetFolderId?: string | null;
}

export interface MoveFolderPayload {
  folderId: string;
  sourceCollectionId: string;
  targetCollectionId: string;
  targetFolderId?: string | null;
}

export interface UpdateCollectionPayload {
  id: string;
  name?: unknown;
  description?: unknown;
  auth?: Auth | null;
  variables?: Variable[] | null;
}

const collectionsSlice = createSlice({
  name: 'collections',
  initialState: initialCollectionsState,
  reducers: {
    addFolder(state, action: PayloadAction<{ collectionId: string; parentFolderId?: string | null; name: string }>) {
      const { collectionId, parentFolderId, name } = action.payload;
      const collection = findCollection(state, collectionId);
      if (!collection) return;
      const folder: Folder = { id: newId(), name, folders: [], requests: [] };
      if (parentFolderId) {
        const parent = findFolderInFolders(collection.folders, parentFolderId);
        if (!parent) return;
        ensureLists(parent);
        parent.folders.push(folder);
      } else {
        ensureLists(collection);
        collection.folders.push(folder);
      }
      touch(collection);
    },
    renameFolder(state, action: PayloadAction<{ collectionId: string; folderId: string; name: string }>) {
      const collection = findCollection(state, action.payload.collectionId);
      const folder = collection && findFolderInFolders(collection.folders, action.payload.folderId);
      if (!collection || !folder) return;
      folder.name = action.payload.name;
      touch(collection);
    },
    updateFolderDescription(
      state,
      action: PayloadAction<{ collectionId: string; folderId: string; description: string }>,
    ) {
      const collection = findCollection(state, action.payload.collectionId);
      const folder = collection && findFolderInFolders(collection.folders, action.payload.folderId);
      if (!collection || !folder) return;
      folder.description = action.payload.description;
      touch(collection);
    },
    deleteFolder(state, action: PayloadAction<{ collectionId: string; folderId: string }>) {
      const collection = findCollection(state, action.payload.collectionId);
      if (!collection) return;
      if (takeFolder(collection.folders, action.payload.folderId)) touch(collection);
    },
    replaceCollectionsState(_state, action: PayloadAction<CollectionsState>) {
      return action.payload;
    },
    importCollection(state, action: PayloadAction<Collection>) {
      state.collections.push(action.payload);
    },
    renameCollection(state, action: PayloadAction<{ id: string; name: string }>) {
      const collection = findCollection(state, action.payload.id);
      if (!collection) return;
      collection.name = action.payload.name;
      touch(collection);
    },
    updateCollection(state, action: PayloadAction<UpdateCollectionPayload>) {
      const { payload } = action;
      const collection = findCollection(state, payload.id);
      if (!collection) return;
      if (typeof payload.name === 'string') collection.name = payload.name;
      if (typeof payload.description === 'string') collection.description = payload.description;
      if ('auth' in payload) collection.auth = payload.auth;
      if ('variables' in payload) collection.variables = payload.variables;
      touch(collection);
    },
    deleteCollection(state, action: PayloadAction<string>) {
      const index = state.collections.findIndex((c) => c.id === action.payload);
      if (index >= 0) state.collections.splice(index, 1);
    },
    addRequestToCollection(state, action: PayloadAction<{ collectionId: string; request: Request }>) {
      const collection = findCollection(state, action.payload.collectionId);
      if (!collection) return;
      ensureLists(collection);
      collection.requests.push(action.payload.request);
      touch(collection);
    },
    addRequestToFolder(state, action: PayloadAction<{ collectionId: string; folderId: string; request: Request }>) {
      const collection = findCollection(state, action.payload.collectionId);
      if (!collection) return;
      // A folder that has gone (deleted meanwhile) must not lose the request: it lands at the root.
      const folder = findFolderInFolders(collection.folders, action.payload.folderId);
      const target = folder ?? collection;
      ensureLists(target);
      target.requests.push(action.payload.request);
      touch(collection);
    },
    addFolderTreeToCollection(state, action: PayloadAction<{ collectionId: string; folder: Folder }>) {
      const collection = findCollection(state, action.payload.collectionId);
      if (!collection) return;
      ensureLists(collection);
      collection.folders.push(action.payload.folder);
      touch(collection);
    },
    renameRequest(state, action: PayloadAction<{ id: string; name: string }>) {
      const found = findRequestAnywhere(state, action.payload.id);
      if (!found) return;
      found.slot.list[found.slot.index].name = action.payload.name;
      touch(found.collection);
    },
    deleteRequest(state, action: PayloadAction<string>) {
      // Ids are unique, so the first collection holding the request (at any depth) is the owner.
      const found = findRequestAnywhere(state, action.payload);
      if (!found) return;
      found.slot.list.splice(found.slot.index, 1);
      touch(found.collection);
    },
    duplicateRequest(state, action: PayloadAction<string>) {
      const found = findRequestAnywhere(state, action.payload);
      if (!found) return;
      const { list, index } = found.slot;
      const copy = copyRequestWithNewIds(list[index]);
      copy.name = `${list[index].name} Copy`;
      list.splice(index + 1, 0, copy);
      touch(found.collection);
    },
    updateRequestInCollection(state, action: PayloadAction<Request>) {
      const found = findRequestAnywhere(state, action.payload.id);
      if (!found) return;
      const { list, index } = found.slot;
      const storedExamples = list[index].examples;
      const next: Request = { ...action.payload, updatedAt: Date.now() };
      // Examples are saved straight into the collection; a tab's older copy must not wipe them.
      if (storedExamples) next.examples = storedExamples;
      else delete next.examples;
      list[index] = next;
      touch(found.collection);
    },
    moveRequestToFolder(
      state,
      action: PayloadAction<{ collectionId: string; requestId: string; targetFolderId: string }>,
    ) {
      const collection = findCollection(state, action.payload.collectionId);
      if (!collection) return;
      const request = takeRequest(collection, action.payload.requestId);
      if (!request) return;
      const folder = findFolderInFolders(collection.folders, action.payload.targetFolderId);
      const target = folder ?? collection;
      ensureLists(target);
      target.requests.push(request);
      touch(collection);
    },
    moveRequestToCollectionRoot(state, action: PayloadAction<{ collectionId: string; requestId: string }>) {
      const collection = findCollection(state, action.payload.collectionId);
      if (!collection) return;
      if ((collection.requests ?? []).some((r) => r.id === action.payload.requestId)) return;
      const slot = findRequestInFolders(collection.folders, action.payload.requestId);
      if (!slot) return;
      const [request] = slot.list.splice(slot.index, 1);
      ensureLists(collection);
      collection.requests.push(request);
      touch(collection);
    },
    moveRequest(state, action: PayloadAction<MoveRequestPayload>) {
      const { requestId, sourceCollectionId, targetCollectionId, targetFolderId } = action.payload;
      const source = findCollection(state, sourceCollectionId);
      const target = findCollection(state, targetCollectionId);
      if (!source || !target) return;
      const request = takeRequest(source, requestId);
      if (!request) return;
      const folder = targetFolderId ? findFolderInFolders(target.folders, targetFolderId) : null;
      const destination = folder ?? target;
      ensureLists(destination);
      destination.requests.push(request);
      touch(target);
      if (source !== target) touch(source);
    },
    moveFolder(state, action: PayloadAction<MoveFolderPayload>) {
      const { folderId, sourceCollectionId, targetCollectionId, targetFolderId } = action.payload;
      if (targetFolderId && targetFolderId === folderId) return;
      const source = findCollection(state, sourceCollectionId);
      const target = findCollection(state, targetCollectionId);
      if (!source || !target) return;
      const folder = takeFolder(source.folders, folderId);
      if (!folder) return;
      ensureLists(folder);
      if (targetFolderId && findFolderInFolders(folder.folders, targetFolderId)) {
        // A folder cannot go inside itself; it is put back at the source root instead.
        ensureLists(source);
        source.folders.push(folder);
        touch(source);
        return;
      }
      const parent = targetFolderId ? findFolderInFolders(target.folders, targetFolderId) : null;
      const destination = parent ?? target;
      ensureLists(destination);
      destination.folders.push(folder);
      touch(target);
      if (source !== target) touch(source);
    },
    moveCollectionToWorkspace(state, action: PayloadAction<{ collectionId: string; workspaceId: string }>) {
      const collection = findCollection(state, action.payload.collectionId);
      if (!collection) return;
      collection.workspaceId = action.payload.workspaceId;
      touch(collection);
    },
    toggleCollectionFavorite(state, action: PayloadAction<{ id: string }>) {
      const collection = findCollection(state, action.payload.id);
      if (!collection) return;
      collection.isFavorite = !collection.isFavorite;
      touch(collection);
    },
    saveResponseExample(state, action: PayloadAction<{ requestId: string; example: ResponseExample }>) {
      const found = findRequestAnywhere(state, action.payload.requestId);
      if (!found) return;
      const request = found.slot.list[found.slot.index];
      if (!request.examples) request.examples = [];
      request.examples.push(deepCopy(action.payload.example));
      touch(found.collection);
    },
    deleteResponseExample(state, action: PayloadAction<{ requestId: string; exampleId: string }>) {
      const found = findRequestAnywhere(state, action.payload.requestId);
      if (!found) return;
      const request = found.slot.list[found.slot.index];
      const index = (request.examples ?? []).findIndex((e) => e.id === action.payload.exampleId);
      if (index < 0) return;
      request.examples!.splice(index, 1);
      touch(found.collection);
    },
    renameResponseExample(state, action: PayloadAction<{ requestId: string; exampleId: string; name: string }>) {
      const found = findRequestAnywhere(state, action.payload.requestId);
      if (!found) return;
      const request = found.slot.list[found.slot.index];
      const example = (request.examples ?? []).find((e) => e.id === action.payload.exampleId);
      if (!example) return;
      example.name = action.payload.name;
      touch(found.collection);
    },
  },
});

export const {
  addFolder,
  renameFolder,
  updateFolderDescription,
  deleteFolder,
  replaceCollectionsState,
  importCollection,
  renameCollection,
  updateCollection,
  deleteCollection,
  addRequestToCollection,
  addRequestToFolder,
  addFolderTreeToCollection,
  renameRequest,
  deleteRequest,
  duplicateRequest,
  updateRequestInCollection,
  moveRequestToFolder,
  moveRequestToCollectionRoot,
  moveRequest,
  moveFolder,
  moveCollectionToWorkspace,
  toggleCollectionFavorite,
  saveResponseExample,
  deleteResponseExample,
  renameResponseExample,
} = collectionsSlice.actions;

export const collectionsActions = collectionsSlice.actions;
export const collectionsReducer = collectionsSlice.reducer;
export default collectionsSlice;
