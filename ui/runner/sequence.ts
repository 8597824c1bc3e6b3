// The run order of a collection: its own requests, then each folder's
// requests and sub-folders, depth first.
import type { Collection, Folder } from '../store/types';
import type { RunSequenceItem } from './types';

export function buildRunSequence(collection: Collection): RunSequenceItem[] {
  const items: RunSequenceItem[] = [];
  const add = (requests: Folder['requests'] | undefined, folderPath: string[], folderId: string | null) => {
    for (const request of requests ?? []) {
      const id = folderId ? `${collection.id}-${folderId}-${request.id}` : `${collection.id}-${request.id}`;
      items.push({ id, request, folderPath, enabled: true, originalIndex: items.length });
    }
  };
  const walk = (folders: Folder[] | undefined, path: string[]) => {
    for (const folder of folders ?? []) {
      const folderPath = [...path, folder.name];
      add(folder.requests, folderPath, folder.id);
      walk(folder.folders, folderPath);
    }
  };
  add(collection.requests, [], null);
  walk(collection.folders, []);
  return items;
}
