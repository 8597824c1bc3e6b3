import { useAppSelector } from '../store/hooks';
import type { Collection, Folder, Request, ResponseExample } from '../store/types';

function requestInFolders(folders: Folder[] | undefined, requestId: string): Request | null {
  for (const folder of folders ?? []) {
    const here = folder.requests?.find((r) => r.id === requestId);
    if (here) return here;
    const inner = requestInFolders(folder.folders, requestId);
    if (inner) return inner;
  }
  return null;
}

/** The stored example: its request at a collection's root first, then in its folders depth first. */
export function findExample(collections: Collection[], requestId: string | undefined, exampleId: string | undefined): ResponseExample | null {
  if (!requestId || !exampleId) return null;
  for (const collection of collections) {
    const request = collection.requests?.find((r) => r.id === requestId) ?? requestInFolders(collection.folders, requestId);
    if (request) return request.examples?.find((e) => e.id === exampleId) ?? null;
  }
  return null;
}

export function useExampleById(requestId: string | undefined, exampleId: string | undefined): ResponseExample | null {
  return useAppSelector((state) => findExample(state.collections.collections, requestId, exampleId));
}
