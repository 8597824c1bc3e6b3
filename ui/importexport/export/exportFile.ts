// The program's own export format (version 1): a collection, folder or request
// as one JSON file that the import dialog reads back. Secret variables are
// written blank: the file is meant to be shared.
import { desktopAPI } from '../../bridge/desktopAPI';
import type { Collection, Folder, Request, Variable, Workspace } from '../../store/types';

export type SaveResult =
  | { success: true; filePath: string }
  | { success: false; error: string }
  | { success: false; canceled: true };

export interface ExportWorkspaceRef {
  id: string;
  name: string;
}

export type ExportFile =
  | { type: 'collection'; version: 1; workspace: ExportWorkspaceRef | null; collection: Collection }
  | { type: 'folder'; version: 1; workspace: ExportWorkspaceRef | null; collectionId: string; folder: Folder }
  | {
      type: 'request';
      version: 1;
      workspace: ExportWorkspaceRef | null;
      collectionId: string;
      request: Request;
      collectionVariables: Variable[];
    };

export function exportWorkspaceRef(collection: Collection, workspaces?: Workspace[] | null): ExportWorkspaceRef | null {
  if (!collection.workspaceId || !workspaces) return null;
  const workspace = workspaces.find((w) => w.id === collection.workspaceId);
  return workspace ? { id: workspace.id, name: workspace.name } : null;
}

function blankSecrets(variables: Variable[] | null | undefined): Variable[] {
  return (variables ?? []).map((v) => (v.type === 'secret' ? { ...v, value: '', initialValue: '' } : v));
}

export function blankSecretVariables(collection: Collection): Collection {
  if (!Array.isArray(collection.variables)) return collection;
  return { ...collection, variables: blankSecrets(collection.variables) };
}

export function buildCollectionExport(collection: Collection, workspaces?: Workspace[] | null): ExportFile {
  return { type: 'collection', version: 1, workspace: exportWorkspaceRef(collection, workspaces), collection: blankSecretVariables(collection) };
}

export function buildFolderExport(collection: Collection, folder: Folder, workspaces?: Workspace[] | null): ExportFile {
  return { type: 'folder', version: 1, workspace: exportWorkspaceRef(collection, workspaces), collectionId: collection.id, folder };
}

export function buildRequestExport(collection: Collection, request: Request, workspaces?: Workspace[] | null): ExportFile {
  return {
    type: 'request',
    version: 1,
    workspace: exportWorkspaceRef(collection, workspaces),
    collectionId: collection.id,
    request,
    collectionVariables: blankSecrets(collection.variables),
  };
}

export function safeExportFileName(name: string | null | undefined): string {
  return (name || 'untitled').replace(/[^A-Za-z0-9_-]/g, '_').toLowerCase();
}

export function exportTimeText(now: Date = new Date()): string {
  return now.toISOString().replace(/[:.]/g, '-');
}

export function exportFileName(kind: ExportFile['type'], name: string, now?: Date): string {
  return `${kind}-${safeExportFileName(name)}-${exportTimeText(now)}.json`;
}

/** Saves through the host's dialog; never throws. A cancelled dialog is no failure. */
export async function saveTextFile(content: string, defaultPath: string, filter: { name: string; extensions: string[] }): Promise<SaveResult> {
  try {
    const answer = (await desktopAPI().saveFile({ content, defaultPath, filters: [filter] })) as
      | { success?: boolean; filePath?: string; error?: string }
      | null
      | undefined;
    if (answer?.success && answer.filePath) return { success: true, filePath: answer.filePath };
    if (answer?.error) return { success: false, error: answer.error };
    return { success: false, canceled: true };
  } catch (error) {
    return { success: false, error: error instanceof Error && error.message ? error.message : 'Export failed' };
  }
}

export function saveJsonExport(record: ExportFile, fileName: string): Promise<SaveResult> {
  return saveTextFile(JSON.stringify(record, null, 2), fileName, { name: 'JSON', extensions: ['json'] });
}

export function exportCollectionToFile(collection: Collection, workspaces?: Workspace[] | null): Promise<SaveResult> {
  return saveJsonExport(buildCollectionExport(collection, workspaces), exportFileName('collection', collection.name));
}

export function exportFolderToFile(collection: Collection, folder: Folder, workspaces?: Workspace[] | null): Promise<SaveResult> {
  return saveJsonExport(buildFolderExport(collection, folder, workspaces), exportFileName('folder', folder.name));
}

export function exportRequestToFile(collection: Collection, request: Request, workspaces?: Workspace[] | null): Promise<SaveResult> {
  return saveJsonExport(buildRequestExport(collection, request, workspaces), exportFileName('request', request.name));
}
