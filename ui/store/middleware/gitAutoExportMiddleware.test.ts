import { configureStore } from '@reduxjs/toolkit';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GitSyncService } from '../../git/gitSyncService';
import { DEFAULT_GIT_CONFIG } from '../defaults';
import { rootReducer } from '../rootReducer';
import { renameRequest, updateFolderDescription } from '../slices/collectionsSlice';
import { setActiveTab } from '../slices/tabsSlice';
import { updateWorkspaceGitConfig } from '../slices/workspacesSlice';
import { coll, req } from '../testFixtures';
import type { GitConfig } from '../types';
import { createGitAutoExportMiddleware } from './gitAutoExportMiddleware';

function rig(config: Partial<GitConfig>, exportImpl?: () => Promise<unknown>) {
  const exports: number[] = [];
  const manager = { config: {}, workspaceId: 'ws-default' };
  const service = {
    manager,
    initialize: vi.fn(async () => true),
    exportFiles: vi.fn(async () => {
      exports.push(Date.now());
      await exportImpl?.();
      return { status: 'ok' };
    }),
  } as unknown as GitSyncService;
  const store = configureStore({
    reducer: rootReducer,
    preloadedState: {
      collections: { collections: [coll('c', [req('r')], [{ id: 'f', name: 'f', requests: [], folders: [] }])] },
      workspaces: { list: [{ id: 'ws-default', name: 'W', gitConfig: { ...DEFAULT_GIT_CONFIG, enabled: true, ...config } }], activeId: 'ws-default' },
    } as never,
    middleware: (gdm) =>
      gdm({ serializableCheck: false, immutableCheck: false }).concat(createGitAutoExportMiddleware({ loadService: async () => service })),
  });
  return { store, exports, service };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => vi.useRealTimers());

describe('git auto-export', () => {
  it('exports once, a second after the last of a burst of changes', async () => {
    const { store, exports } = rig({});
    store.dispatch(renameRequest({ id: 'r', name: 'a' }));
    await vi.advanceTimersByTimeAsync(600);
    store.dispatch(renameRequest({ id: 'r', name: 'b' }));
    await vi.advanceTimersByTimeAsync(5000);
    expect(exports).toEqual([1600]);
  });

  it('schedules nothing for tab switches and folder descriptions', async () => {
    const { store, exports } = rig({});
    store.dispatch(updateFolderDescription({ collectionId: 'c', folderId: 'f', description: 'x' } as never));
    store.dispatch(setActiveTab('t'));
    await vi.advanceTimersByTimeAsync(5000);
    expect(exports).toEqual([]);
  });

  it('on an interval waits for the first action, then exports every period until sync is off', async () => {
    const { store, exports } = rig({ syncInterval: '5m' });
    await vi.advanceTimersByTimeAsync(600000);
    expect(exports).toEqual([]);
    store.dispatch(setActiveTab('t'));
    await vi.advanceTimersByTimeAsync(900000);
    expect(exports).toEqual([900000, 1200000, 1500000]);
    store.dispatch(updateWorkspaceGitConfig({ id: 'ws-default', config: { enabled: false } }));
    await vi.advanceTimersByTimeAsync(900000);
    expect(exports).toHaveLength(3);
  });
});
