// Saves the store after changes: debounced, diffed, one transaction per save.
// Workspace switches, additions and deletions first write what is pending for
// the workspace being left, then load the now active one with saves suspended.
import type { Middleware, MiddlewareAPI, UnknownAction } from '@reduxjs/toolkit';
import { ADD_WORKSPACE, DELETE_WORKSPACE, SET_ACTIVE_TAB, SET_ACTIVE_WORKSPACE } from '../store/actionTypes';
import type { RootState } from '../store/rootReducer';
import { replaceCollectionsState } from '../store/slices/collectionsSlice';
import { replaceEnvironmentsState } from '../store/slices/environmentsSlice';
import { replaceHistoryState } from '../store/slices/historySlice';
import { replaceTabsState } from '../store/slices/tabsSlice';
import { loadWorkspaceData } from './loadState';
import { persistenceMemory } from './memory';
import { pageDatabase } from './pageDatabase';
import { fullSnapshot, saveState, saveWorkspaceUiState, uiSnapshot, type SaveSnapshot, type UiSnapshot } from './saveState';

export const SAVE_DEBOUNCE_MS = 500;
export const UI_SAVE_DEBOUNCE_MS = 160;

type Timer = ReturnType<typeof setTimeout>;

let pendingFull: SaveSnapshot | null = null;
let pendingUi: UiSnapshot | null = null;
let fullTimer: Timer | null = null;
let uiTimer: Timer | null = null;
let suspended = 0;
/** Every database write of this module runs on this chain, one after the other. */
let writeChain: Promise<void> = Promise.resolve();
/** Workspace loads, one after the other. */
let workspaceChain: Promise<void> = Promise.resolve();

const message = (err: unknown) => (err instanceof Error ? err.message : String(err));

function enqueue(task: () => Promise<void>): Promise<void> {
  const run = writeChain.then(task);
  writeChain = run.catch(() => {});
  return run;
}

/** During continuous changes (a long run, a stream of sends) a trailing debounce alone would never write; a crash would lose all of it. */
export const SAVE_MAX_WAIT_MS = 3000;

/** When the oldest change not yet written must be written at the latest. */
let fullDue: number | null = null;
let uiDue: number | null = null;

function delayUntil(due: number, debounce: number): number {
  return Math.max(0, Math.min(debounce, due - Date.now()));
}

export function saveStateDebounced(snapshot: SaveSnapshot): void {
  pendingFull = snapshot;
  if (fullTimer !== null) clearTimeout(fullTimer);
  fullDue ??= Date.now() + SAVE_MAX_WAIT_MS;
  fullTimer = setTimeout(() => {
    fullTimer = null;
    fullDue = null;
    const latest = pendingFull;
    pendingFull = null;
    if (latest) enqueue(() => saveState(latest)).catch((err) => console.error('saveStateDebounced error:', message(err)));
  }, delayUntil(fullDue, SAVE_DEBOUNCE_MS));
}

export function saveWorkspaceUiStateDebounced(snapshot: UiSnapshot): void {
  pendingUi = snapshot;
  if (uiTimer !== null) clearTimeout(uiTimer);
  uiDue ??= Date.now() + SAVE_MAX_WAIT_MS;
  uiTimer = setTimeout(() => {
    uiTimer = null;
    uiDue = null;
    const latest = pendingUi;
    pendingUi = null;
    if (latest) {
      enqueue(() => saveWorkspaceUiState(latest)).catch((err) =>
        console.error('saveWorkspaceUiStateDebounced error:', message(err)),
      );
    }
  }, delayUntil(uiDue, UI_SAVE_DEBOUNCE_MS));
}

function cancelTimers(): void {
  if (fullTimer !== null) clearTimeout(fullTimer);
  if (uiTimer !== null) clearTimeout(uiTimer);
  fullTimer = uiTimer = null;
  fullDue = uiDue = null;
}

/** Runs the pending full save and then the pending UI save at once; resolves when every write so far is done. */
export async function flushSaveState(): Promise<void> {
  cancelTimers();
  const full = pendingFull;
  const ui = pendingUi;
  pendingFull = pendingUi = null;
  if (full) enqueue(() => saveState(full)).catch((err) => console.error('flushSaveState error:', message(err)));
  if (ui) enqueue(() => saveWorkspaceUiState(ui)).catch((err) => console.error('flushSaveState(ui) error:', message(err)));
  await writeChain;
}

/** What the window's close waits for: a workspace load under way, then every pending save. */
export async function flushBeforeClose(): Promise<void> {
  await workspaceChain;
  await flushSaveState();
}

/** Resolves once every save started so far has been written (or has failed). */
export function whenSavesSettled(): Promise<void> {
  return writeChain;
}

/** Resolves once every workspace load started so far has ended (and its save has been written). */
export function whenWorkspaceWorkSettled(): Promise<void> {
  return workspaceChain;
}

async function deleteWorkspaceRows(workspaceId: string): Promise<void> {
  const db = await pageDatabase();
  await db.transaction('rw', [db.workspaces, db.collections, db.environments, db.tabs], async () => {
    await db.workspaces.delete(workspaceId);
    await db.collections.where('workspaceId').equals(workspaceId).delete();
    await db.environments.where('workspaceId').equals(workspaceId).delete();
    await db.tabs.where('workspaceId').equals(workspaceId).delete();
  });
}

function startWorkspaceWork(api: MiddlewareAPI, action: UnknownAction, before: RootState | null): void {
  suspended += 1;
  // The state before the action is the newest view of the workspace being left,
  // so older pending snapshots are superseded by it.
  cancelTimers();
  pendingFull = pendingUi = null;

  workspaceChain = workspaceChain.then(async () => {
    try {
      if (before) {
        await enqueue(() => saveState(fullSnapshot(before))).catch((err) => console.error('saveStateDebounced error:', message(err)));
        await enqueue(() => saveWorkspaceUiState(uiSnapshot(before))).catch((err) =>
          console.error('saveWorkspaceUiStateDebounced error:', message(err)),
        );
      }
      if (action.type === DELETE_WORKSPACE && typeof action.payload === 'string') {
        const id = action.payload;
        const state = api.getState() as RootState;
        // The reducer keeps the default workspace; its rows stay too.
        if (!state.workspaces.list.some((w) => w.id === id)) {
          persistenceMemory.markWorkspaceDeleted(id);
          await enqueue(() => deleteWorkspaceRows(id));
        }
      }
      const state = api.getState() as RootState;
      const data = await loadWorkspaceData(state.workspaces.activeId, {
        includeCollections: action.type !== ADD_WORKSPACE,
        globalVariables: state.environments.globalVariables,
        useKeychainStore: state.settings.useKeychainStore,
      });
      api.dispatch(replaceCollectionsState({ collections: data.collections }));
      api.dispatch(
        replaceEnvironmentsState({
          ...data.environments,
          globalVariables: (api.getState() as RootState).environments.globalVariables,
        }),
      );
      api.dispatch(replaceHistoryState({ requests: data.history }));
      api.dispatch(replaceTabsState(data.tabs));
    } catch (err) {
      console.error('Workspace load failed:', message(err));
    } finally {
      suspended -= 1;
    }
    if (suspended === 0) {
      saveStateDebounced(fullSnapshot(api.getState() as RootState));
      await flushSaveState();
    }
  });
}

let closeHookInstalled = false;

function installCloseHook(): void {
  if (closeHookInstalled || typeof window === 'undefined') return;
  const transport = window.__tivoro;
  if (!transport?.onBeforeClose) return;
  transport.onBeforeClose(flushBeforeClose);
  closeHookInstalled = true;
}

const WORKSPACE_ACTIONS = new Set<string>([SET_ACTIVE_WORKSPACE, ADD_WORKSPACE, DELETE_WORKSPACE]);

export const persistenceMiddleware: Middleware = (api) => {
  // The store exists only after the page installed its bridge, so the host's close hook is there now.
  installCloseHook();
  return (next) => (action) => {
    const type = (action as UnknownAction)?.type;
    const isWorkspaceAction = typeof type === 'string' && WORKSPACE_ACTIONS.has(type);
    const before = isWorkspaceAction && suspended === 0 ? (api.getState() as RootState) : null;
    const result = next(action);
    if (isWorkspaceAction) {
      startWorkspaceWork(api, action as UnknownAction, before);
      return result;
    }
    if (suspended > 0) return result;
    const state = api.getState() as RootState;
    if (type === SET_ACTIVE_TAB) {
      saveWorkspaceUiStateDebounced(uiSnapshot(state));
      // A full save still waiting must not write back the tab that was active before.
      if (pendingFull) pendingFull = fullSnapshot(state);
    } else {
      saveStateDebounced(fullSnapshot(state));
    }
    return result;
  };
};

/** Forgets timers, pending snapshots and what earlier saves remembered; tests only. */
export function resetPersistenceForTests(): void {
  cancelTimers();
  pendingFull = pendingUi = null;
  suspended = 0;
  writeChain = Promise.resolve();
  workspaceChain = Promise.resolve();
  persistenceMemory.reset();
}
