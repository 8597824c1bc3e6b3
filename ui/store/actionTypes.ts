// Action type texts that middleware and other modules switch on.
import { collectionsActions } from './slices/collectionsSlice';
import { consoleActions } from './slices/consoleSlice';
import { cookieJarActions } from './slices/cookieJarSlice';
import { environmentsActions } from './slices/environmentsSlice';
import { historyActions } from './slices/historySlice';
import { modalsActions } from './slices/modalsSlice';
import { responseViewStateActions } from './slices/responseViewStateSlice';
import { settingsActions } from './slices/settingsSlice';
import { CANCEL_REQUEST, SEND_REQUEST, tabsActions } from './slices/tabsSlice';
import { vaultActions } from './slices/vaultSlice';
import { workspacesActions } from './slices/workspacesSlice';

export { CANCEL_REQUEST, SEND_REQUEST };

type Creators = Record<string, { type: string }>;
type TypesOf<A extends Creators> = { readonly [K in keyof A]: A[K]['type'] };

function typesOf<A extends Creators>(actions: A): TypesOf<A> {
  const out: Record<string, string> = {};
  for (const [name, creator] of Object.entries(actions)) out[name] = creator.type;
  return Object.freeze(out) as TypesOf<A>;
}

export const WorkspacesActionTypes = typesOf(workspacesActions);
export const CollectionsActionTypes = typesOf(collectionsActions);
export const EnvironmentsActionTypes = typesOf(environmentsActions);
export const SettingsActionTypes = typesOf(settingsActions);
export const ConsoleActionTypes = typesOf(consoleActions);
export const HistoryActionTypes = typesOf(historyActions);
export const TabsActionTypes = typesOf(tabsActions);
export const ModalsActionTypes = typesOf(modalsActions);
export const VaultActionTypes = typesOf(vaultActions);
export const ResponseViewStateActionTypes = typesOf(responseViewStateActions);
export const CookieJarActionTypes = typesOf(cookieJarActions);

// The ones persistence and git sync switch on by name.
export const SET_ACTIVE_WORKSPACE = 'workspaces/setActiveWorkspace';
export const ADD_WORKSPACE = 'workspaces/addWorkspace';
export const DELETE_WORKSPACE = 'workspaces/deleteWorkspace';
export const SET_ACTIVE_TAB = 'tabs/setActiveTab';
export const REPLACE_COLLECTIONS_STATE = 'collections/replaceCollectionsState';
export const REPLACE_ENVIRONMENTS_STATE = 'environments/replaceEnvironmentsState';
export const REPLACE_HISTORY_STATE = 'history/replaceHistoryState';
export const REPLACE_TABS_STATE = 'tabs/replaceTabsState';
export const REPLACE_COOKIE_JAR_STATE = 'cookieJar/replaceCookieJarState';
