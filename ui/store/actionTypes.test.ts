import { describe, expect, it } from 'vitest';
import {
  CollectionsActionTypes,
  EnvironmentsActionTypes,
  HistoryActionTypes,
  ModalsActionTypes,
  ResponseViewStateActionTypes,
  SettingsActionTypes,
  TabsActionTypes,
  VaultActionTypes,
  WorkspacesActionTypes,
  ConsoleActionTypes,
} from './actionTypes';

// Persistence and git sync switch on these texts; renaming one silently breaks saving.
describe('action type texts', () => {
  it.each<[string, Record<string, string>, string]>([
    ['workspaces', WorkspacesActionTypes, 'addWorkspace renameWorkspace deleteWorkspace setActiveWorkspace updateWorkspaceDescription setWorkspaceLocked updateWorkspaceGitConfig'],
    ['collections', CollectionsActionTypes, 'addFolder renameFolder updateFolderDescription deleteFolder replaceCollectionsState importCollection renameCollection updateCollection deleteCollection addRequestToCollection addRequestToFolder addFolderTreeToCollection renameRequest deleteRequest duplicateRequest updateRequestInCollection moveRequestToFolder moveRequestToCollectionRoot moveRequest moveFolder moveCollectionToWorkspace toggleCollectionFavorite saveResponseExample deleteResponseExample renameResponseExample'],
    ['environments', EnvironmentsActionTypes, 'replaceEnvironmentsState setActiveEnvironment addEnvironment duplicateEnvironment deleteEnvironment updateEnvironment setGlobalVariables upsertActiveEnvVariable'],
    ['settings', SettingsActionTypes, 'setTheme setRequestTimeout setResponseLayout setSidebarActiveTab setSidebarOpenSections setSidebarSection setAlwaysDiscardUnsavedOnClose setUseKeychainStore setSendNoCacheHeader setSendUuidTokenHeader setEnableTraceLogging setRedactSensitiveHeaders setRedactMode setShowHistoryTimestamp setFollowRedirectsDefault setMaxRedirectsDefault setSslVerificationEnabled setClientCertificates setEditorFontFamily setEditorFontSize setSystemLightTheme setSystemDarkTheme'],
    ['console', ConsoleActionTypes, 'addLog updateLog clearLogs'],
    ['history', HistoryActionTypes, 'replaceHistoryState addHistoryItem clearHistory'],
    ['tabs', TabsActionTypes, 'replaceTabsState updateAuthType updateAuthBasic updateAuthBearer updateAuthApiKey updateAuthOAuth1 updateAuthOAuth2 updateAuthOAuth2Config openTab openTabNew openFolderTab closeTab closeAllTabs closeUnmodifiedTabs closeOtherTabs duplicateTab setActiveTab setRequestActiveSubTab updateRequestInTab updateRequestKeyValue addRequestKeyValue removeRequestKeyValue setBulkRequestKeyValues reorderRequestKeyValues updateRequestBody updateGraphQLQuery updateGraphQLVariables updateGraphQLOperationName updateRequestMethod updateRequestUrl reconcileRequestPathParams syncQueryParamsFromUrl rebuildUrlFromParams setRequestBodyType setRawBodySubType setBinaryBody updateFormDataPair addFormDataPair removeFormDataPair setBulkFormDataPairs reorderFormDataPairs markTabAsSaved updatePreRequestScript updateTestScript openExampleTab setRequestType'],
    ['modals', ModalsActionTypes, 'openModal closeModal'],
    ['vault', VaultActionTypes, 'setupVault unlockVault lockVault resetVault replaceVaultSecrets addVaultSecret updateVaultSecret deleteVaultSecret toggleVaultSecret setVaultKeyStored'],
    ['responseViewState', ResponseViewStateActionTypes, 'setResponseActiveTab setResponseWrapLines setResponseFilterVisible setResponseFilterQuery setResponseShowSearch setResponsePdfMode resetResponseViewForPayloadChange clearResponseViewState'],
  ])('%s has exactly its actions, each "%s/<name>"', (slice, types, names) => {
    const expected = names.split(' ');
    expect(Object.keys(types).sort()).toEqual([...expected].sort());
    for (const name of expected) expect(types[name]).toBe(`${slice}/${name}`);
  });
});
