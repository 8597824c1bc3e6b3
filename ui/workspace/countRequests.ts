import type { Collection, Folder } from '../store/types';

function inFolders(folders: Folder[]): number {
  let n = 0;
  for (const f of folders ?? []) n += (f.requests?.length ?? 0) + inFolders(f.folders);
  return n;
}

/** Root requests plus the requests of every folder at any depth. */
export function countRequests(collection: Collection): number {
  return (collection.requests?.length ?? 0) + inFolders(collection.folders);
}
