import { combineReducers } from '@reduxjs/toolkit';
import { collectionsReducer } from './slices/collectionsSlice';
import { consoleReducer } from './slices/consoleSlice';
import { cookieJarReducer } from './slices/cookieJarSlice';
import { environmentsReducer } from './slices/environmentsSlice';
import { historyReducer } from './slices/historySlice';
import { modalsReducer } from './slices/modalsSlice';
import { responseViewStateReducer } from './slices/responseViewStateSlice';
import { settingsReducer } from './slices/settingsSlice';
import { tabsReducer } from './slices/tabsSlice';
import { vaultReducer } from './slices/vaultSlice';
import { workspacesReducer } from './slices/workspacesSlice';

/** The eleven slices, in the order the rest of the page relies on. */
export const rootReducer = combineReducers({
  collections: collectionsReducer,
  environments: environmentsReducer,
  settings: settingsReducer,
  console: consoleReducer,
  tabs: tabsReducer,
  history: historyReducer,
  workspaces: workspacesReducer,
  modals: modalsReducer,
  cookieJar: cookieJarReducer,
  vault: vaultReducer,
  responseViewState: responseViewStateReducer,
});

export type RootState = ReturnType<typeof rootReducer>;
export const ROOT_STATE_KEYS = Object.keys(rootReducer(undefined, { type: '@@tivoro/keys' })) as (keyof RootState)[];
