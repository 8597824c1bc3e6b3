// The page database and its persistence.
export { appDb, AppDatabase, DATABASE_NAME, GLOBAL_SETTINGS_ID } from './appDb';
export type { GlobalSettingsRow, TabRow, VaultRow, WorkspaceRow } from './appDb';
export * from './repositories';
export { loadInitialState, loadWorkspaceData, FIRST_RUN_SETTINGS, VAULT_KEY_HASH_STORAGE_KEY } from './loadState';
export { saveState, saveWorkspaceUiState, fullSnapshot, uiSnapshot } from './saveState';
export type { SaveSnapshot, UiSnapshot } from './saveState';
export {
  persistenceMiddleware,
  saveStateDebounced,
  saveWorkspaceUiStateDebounced,
  flushSaveState,
  flushBeforeClose,
  SAVE_DEBOUNCE_MS,
  UI_SAVE_DEBOUNCE_MS,
} from './persistenceMiddleware';
export { diffRecords, jsonEqual } from './records';
export { transformAndStoreSecrets, setKeychainStoreAvailable } from './keychainSecrets';
export { isKeychainRef, extractKeyFromRef } from './keychainRefs';
