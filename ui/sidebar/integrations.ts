// What the sidebar hands to other subsystems: writing export files and opening
// the OpenAPI document dialog live with import/export. They register here; until
// they do, the entries report that the feature is missing rather than pretend.
import type { Collection, Folder, Request } from '../store/types';

export type ExportKind = 'collection' | 'folder' | 'request';

export type ExportAnswer =
  | { success: true; filePath: string }
  | { success: false; canceled: true }
  | { success: false; error?: string };

export interface SidebarIntegrations {
  exportItem?: (kind: ExportKind, item: Collection | Folder | Request, collection: Collection) => Promise<ExportAnswer>;
  openSpecification?: (collection: Collection) => void;
}

let current: SidebarIntegrations = {};

export function registerSidebarIntegrations(next: SidebarIntegrations): () => void {
  const previous = current;
  current = { ...current, ...next };
  return () => {
    current = previous;
  };
}

export function sidebarIntegrations(): SidebarIntegrations {
  return current;
}

export const EXPORT_UNAVAILABLE = 'Export is not available in this build';
