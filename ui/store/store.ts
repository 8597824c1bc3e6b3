import { configureStore } from '@reduxjs/toolkit';
import { loadInitialState } from './loadInitialState';
import { gitAutoExportMiddleware } from './middleware/gitAutoExportMiddleware';
import { persistenceMiddleware } from './middleware/persistenceMiddleware';
import { rootReducer, type RootState } from './rootReducer';
import { openTabNew } from './slices/tabsSlice';

export function createAppStore(preloadedState?: Partial<RootState>) {
  return configureStore({
    reducer: rootReducer,
    preloadedState: preloadedState as RootState | undefined,
    // Tabs keep whole responses; the dev checks would walk them on every action.
    middleware: (getDefaultMiddleware) =>
      getDefaultMiddleware({ immutableCheck: false, serializableCheck: false }).concat(
        persistenceMiddleware,
        gitAutoExportMiddleware,
      ),
  });
}

export type AppStore = ReturnType<typeof createAppStore>;
export type AppDispatch = AppStore['dispatch'];
export type { RootState };

export const STORE_NOT_INITIALIZED = 'Store not initialized. Call initStore first.';

let store: AppStore | null = null;
let pending: Promise<AppStore> | null = null;

/** Loads the first state and creates the one store. A second call gets the same store. */
export function initStore(): Promise<AppStore> {
  if (!pending) {
    pending = loadInitialState().then(
      (state) => {
        store = createAppStore(state);
        exposeForAutomation(store);
        return store;
      },
      (error: unknown) => {
        pending = null;
        throw error;
      },
    );
  }
  return pending;
}

/** What WebDriver sessions see as `window.__tivoroStore`. */
export interface AutomationHook {
  getState: AppStore['getState'];
  dispatch: AppStore['dispatch'];
  /** Action creators the end-to-end tests set the page up with. */
  actions: { openTabNew: typeof openTabNew };
  /** The collection runner's service, loaded on first use. */
  runner: () => Promise<typeof import('../runner/runService')>;
}

/**
 * Under WebDriver the end-to-end tests read and drive the store from outside
 * the page's modules; an ordinary window never gets the handle.
 */
function exposeForAutomation(created: AppStore): void {
  if (typeof navigator === 'undefined' || navigator.webdriver !== true) return;
  const hook: AutomationHook = {
    getState: created.getState,
    dispatch: created.dispatch,
    actions: { openTabNew },
    runner: () => import('../runner/runService'),
  };
  (window as unknown as { __tivoroStore?: AutomationHook }).__tivoroStore = hook;
}

export function getStore(): AppStore {
  if (!store) throw new Error(STORE_NOT_INITIALIZED);
  return store;
}

/** Forgets the kept store; tests only. */
export function resetStoreForTests(): void {
  store = null;
  pending = null;
}
