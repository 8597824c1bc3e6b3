// What this page last loaded or wrote, per row. A save writes a record only
// when it differs from what the page itself knows of that row, and deletes only
// rows the page knew, so rows another writer (git sync) changed or added since
// are left alone unless the user changed the same record here.
import type { Workspace } from '../store/types';
import { workspaceSignature, type WorkspaceUi } from './records';

export type RecordKind = 'collections' | 'environments' | 'tabs' | 'history';

export interface KnownRow {
  /** The store object the row was built from. */
  ref: unknown;
  /** The row's workspace; absent for unscoped environments and history. */
  workspaceId?: string;
  /** The row as last loaded or written, built when first needed. Store objects never change, so it is kept by reference. */
  row?: unknown;
  toRow: () => unknown;
}

export function knownRow(known: KnownRow): unknown {
  if (!('row' in known)) known.row = known.toRow();
  return known.row;
}

export class PersistenceMemory {
  readonly rows: Record<RecordKind, Map<string, KnownRow>> = {
    collections: new Map(),
    environments: new Map(),
    tabs: new Map(),
    history: new Map(),
  };

  /** Slice objects of the last save, for the identity fast path. */
  readonly slices = {
    collections: new Map<string, unknown>(),
    tabs: new Map<string, unknown>(),
    environments: undefined as unknown,
    history: undefined as unknown,
    settings: undefined as unknown,
    cookieJar: undefined as unknown,
    vault: undefined as unknown,
    globalVariables: undefined as unknown,
    activeWorkspaceId: undefined as string | undefined,
    workspaceList: undefined as unknown,
  };

  /** Workspace id to the signature of its row as last loaded or written. */
  readonly workspaceSignatures = new Map<string, string>();

  /** Workspaces deleted during this page's life: nothing of theirs is written again. */
  readonly deletedWorkspaces = new Set<string>();

  remember(kind: RecordKind, id: string, known: KnownRow): void {
    this.rows[kind].set(id, known);
  }

  rememberWorkspace(workspace: Workspace, ui?: WorkspaceUi): void {
    this.workspaceSignatures.set(workspace.id, workspaceSignature(workspace, ui));
  }

  /** Forgets a deleted workspace's rows and marks it so stale snapshots cannot bring it back. */
  markWorkspaceDeleted(workspaceId: string): void {
    this.deletedWorkspaces.add(workspaceId);
    for (const map of Object.values(this.rows)) {
      for (const [id, known] of map) if (known.workspaceId === workspaceId) map.delete(id);
    }
    this.workspaceSignatures.delete(workspaceId);
    this.slices.collections.delete(workspaceId);
    this.slices.tabs.delete(workspaceId);
  }

  isDeleted(workspaceId: string | undefined): boolean {
    return workspaceId !== undefined && this.deletedWorkspaces.has(workspaceId);
  }

  reset(): void {
    for (const map of Object.values(this.rows)) map.clear();
    this.slices.collections.clear();
    this.slices.tabs.clear();
    for (const key of ['environments', 'history', 'settings', 'cookieJar', 'vault', 'globalVariables', 'activeWorkspaceId', 'workspaceList'] as const) {
      (this.slices as Record<string, unknown>)[key] = undefined;
    }
    this.workspaceSignatures.clear();
    this.deletedWorkspaces.clear();
  }
}

export const persistenceMemory = new PersistenceMemory();
