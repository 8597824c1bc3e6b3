import type { Middleware, UnknownAction } from '@reduxjs/toolkit';
import type { GitSyncService } from '../../git/gitSyncService';
import { DEFAULT_GIT_CONFIG } from '../defaults';
import type { RootState } from '../rootReducer';
import type { GitSyncInterval } from '../types';

export const GIT_EXPORT_DEBOUNCE_MS = 1000;

export const GIT_SYNC_INTERVALS: Record<Exclude<GitSyncInterval, 'change'>, number> = {
  '5m': 300000,
  '10m': 600000,
  '30m': 1800000,
};

/** The actions after which "On every change" exports. */
export const gitExportTriggerActions: ReadonlySet<string> = new Set([
  'collections/importCollection',
  'collections/deleteCollection',
  'collections/updateCollection',
  'collections/renameCollection',
  'collections/toggleCollectionFavorite',
  'collections/moveCollectionToWorkspace',
  'collections/replaceCollectionsState',
  'collections/addRequestToCollection',
  'collections/addRequestToFolder',
  'collections/addFolderTreeToCollection',
  'collections/updateRequestInCollection',
  'collections/deleteRequest',
  'collections/renameRequest',
  'collections/duplicateRequest',
  'collections/moveRequestToFolder',
  'collections/moveRequestToCollectionRoot',
  'collections/moveRequest',
  'collections/addFolder',
  'collections/deleteFolder',
  'collections/renameFolder',
  'collections/moveFolder',
  'collections/saveResponseExample',
  'collections/deleteResponseExample',
  'collections/renameResponseExample',
  'environments/addEnvironment',
  'environments/deleteEnvironment',
  'environments/updateEnvironment',
  'workspaces/addWorkspace',
  'workspaces/deleteWorkspace',
  'workspaces/renameWorkspace',
]);

export interface GitAutoExportDeps {
  /** Loaded on first use, so a workspace without sync never loads git sync. */
  loadService: () => Promise<GitSyncService>;
}

const defaultDeps: GitAutoExportDeps = {
  loadService: () => import('../../git/gitSyncService').then((m) => m.gitSyncService),
};

/**
 * Exports the active workspace into its git repository after the changes that
 * matter (one export a second after the last of a burst) or on a fixed
 * interval. The manager follows the active workspace: a switch re-initialises it.
 */
export function createGitAutoExportMiddleware(deps: GitAutoExportDeps = defaultDeps): Middleware {
  let debounce: ReturnType<typeof setTimeout> | null = null;
  let interval: ReturnType<typeof setInterval> | null = null;
  let intervalKey: string | null = null;

  const stopInterval = () => {
    if (interval !== null) clearInterval(interval);
    interval = null;
    intervalKey = null;
  };

  return (api) => {
    const exportNow = async () => {
      try {
        const service = await deps.loadService();
        const state = api.getState() as RootState;
        const manager = service.manager;
        if (!manager.config || manager.workspaceId !== state.workspaces.activeId) {
          if (!(await service.initialize())) return;
        }
        await service.exportFiles();
      } catch (error) {
        console.error('[Git] Export failed:', error);
      }
    };

    return (next) => (action) => {
      const result = next(action);
      const state = api.getState() as RootState;
      const ws = state.workspaces.list.find((w) => w.id === state.workspaces.activeId);
      const config = ws?.gitConfig ? { ...DEFAULT_GIT_CONFIG, ...ws.gitConfig } : null;
      if (!config?.enabled) {
        stopInterval();
        return result;
      }
      const mode = config.syncInterval || 'change';
      if (mode === 'change') {
        stopInterval();
        if (gitExportTriggerActions.has((action as UnknownAction).type)) {
          if (debounce !== null) clearTimeout(debounce);
          debounce = setTimeout(() => {
            debounce = null;
            void exportNow();
          }, GIT_EXPORT_DEBOUNCE_MS);
        }
      } else if (intervalKey !== mode) {
        stopInterval();
        const period = GIT_SYNC_INTERVALS[mode as keyof typeof GIT_SYNC_INTERVALS];
        if (period) {
          intervalKey = mode;
          interval = setInterval(() => void exportNow(), period);
        }
      }
      return result;
    };
  };
}

export const gitAutoExportMiddleware: Middleware = createGitAutoExportMiddleware();
