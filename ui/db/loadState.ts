// The store's first state from the page database, and the data of one
// workspace when the user switches, adds or deletes workspaces.
import {
  DEFAULT_EDITOR_FONT_FAMILY,
  DEFAULT_EDITOR_FONT_SIZE,
  DEFAULT_MAX_REDIRECTS,
  DEFAULT_SETTINGS,
  HISTORY_LIMIT,
} from '../store/defaults';
import type { RootState } from '../store/rootReducer';
import { createDefaultCollections, createSampleEnvironments } from '../store/sampleData';
import { readMirroredVaultSecretKeys } from '../store/slices/vaultSlice';
import type {
  Collection,
  Environment,
  EnvironmentsState,
  HistoryItem,
  Settings,
  Tab,
  TabsState,
  VaultSecret,
  VaultState,
  Workspace,
} from '../store/types';
import { DEFAULT_WORKSPACE_ID, DEFAULT_WORKSPACE_NAME } from '../store/types';
import { timeId } from '../store/ids';
import { appDb, GLOBAL_SETTINGS_ID, type AppDatabase, type GlobalSettingsRow, type WorkspaceRow } from './appDb';
import { isKeychainStoreAvailable, loadKeychainClient, resolveKeychainRefs } from './keychainSecrets';
import { persistenceMemory, type PersistenceMemory } from './memory';
import { cleanCollection, cleanHistoryItem, tabFromRow } from './records';
import { rememberCollections, rememberEnvironments, rememberHistory, rememberTabs } from './rows';

export const VAULT_KEY_HASH_STORAGE_KEY = 'tivoro-vault-key-hash';

/** The settings row written on the first run. */
export const FIRST_RUN_SETTINGS = {
  theme: 'dark',
  requestTimeout: 5000,
  responseLayout: 'vertical',
  sidebarActiveTab: 'collections',
  alwaysDiscardUnsavedOnClose: false,
  useKeychainStore: false,
  sendNoCacheHeader: false,
  sendUuidTokenHeader: false,
  enableTraceLogging: false,
  redactSensitiveHeaders: true,
  redactMode: 'mask',
  sidebarOpenSections: { history: true },
  sslVerificationEnabled: true,
  clientCertificates: [],
  editorFontFamily: DEFAULT_EDITOR_FONT_FAMILY,
  editorFontSize: DEFAULT_EDITOR_FONT_SIZE,
} as const satisfies Partial<Settings>;

const ROW_ONLY_FIELDS = ['id', 'lastActiveWorkspaceId', 'cookieJar', 'vault', 'globalVariables'] as const;

/** The settings slice from the settings row (or the first-run values when there is none). */
export function settingsFromRow(row: GlobalSettingsRow | undefined): Settings {
  const base: Record<string, unknown> = row
    ? { ...row }
    : { ...FIRST_RUN_SETTINGS, followRedirectsDefault: true, maxRedirectsDefault: DEFAULT_MAX_REDIRECTS };
  for (const field of ROW_ONLY_FIELDS) delete base[field];
  const settings = { ...DEFAULT_SETTINGS, ...base } as Settings;
  if (typeof settings.followRedirectsDefault !== 'boolean') settings.followRedirectsDefault = true;
  if (typeof settings.maxRedirectsDefault !== 'number' || !Number.isFinite(settings.maxRedirectsDefault)) {
    settings.maxRedirectsDefault = DEFAULT_MAX_REDIRECTS;
  }
  if (typeof settings.sslVerificationEnabled !== 'boolean') settings.sslVerificationEnabled = true;
  if (!Array.isArray(settings.clientCertificates)) settings.clientCertificates = [];
  if (!settings.editorFontFamily) settings.editorFontFamily = DEFAULT_EDITOR_FONT_FAMILY;
  if (typeof settings.editorFontSize !== 'number' || !(settings.editorFontSize > 0)) {
    settings.editorFontSize = DEFAULT_EDITOR_FONT_SIZE;
  }
  return settings;
}

function readLocal(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function vaultFromRow(row: GlobalSettingsRow | undefined): VaultState {
  const vault = row?.vault;
  const secrets =
    Array.isArray(vault?.secrets) && vault!.secrets.length > 0
      ? vault!.secrets
      : (readMirroredVaultSecretKeys() as VaultSecret[]);
  return {
    isUnlocked: false,
    hasVault: !!vault?.hasVault,
    vaultKeyStored: !!vault?.vaultKeyStored,
    vaultKeyHash: readLocal(VAULT_KEY_HASH_STORAGE_KEY),
    secrets,
  };
}

export function workspaceFromRow(row: WorkspaceRow): Workspace {
  const { activeTabId: _tab, activeEnvironmentId: _env, ...rest } = row;
  const workspace: Record<string, unknown> = { ...rest };
  // Null in the row means "not set" in the record.
  for (const field of ['description', 'gitConfig'] as const) if (workspace[field] == null) delete workspace[field];
  return workspace as unknown as Workspace;
}

/** The active workspace's own environments and, in every workspace, those that belong to none. */
function visibleEnvironments(all: Environment[], workspaceId: string): Environment[] {
  return all.filter((e) => !e.workspaceId || e.workspaceId === workspaceId);
}

function pickEnvironments(environments: Environment[], row: WorkspaceRow | undefined, globalVariables: EnvironmentsState['globalVariables']): EnvironmentsState {
  const wanted = row?.activeEnvironmentId;
  const activeEnvironmentId = wanted && environments.some((e) => e.id === wanted) ? wanted : (environments[0]?.id ?? null);
  return { environments, activeEnvironmentId, globalVariables };
}

function pickTabs(tabs: Tab[], row: WorkspaceRow | undefined): TabsState {
  const wanted = row?.activeTabId;
  const activeTabId = wanted && tabs.some((t) => t.id === wanted) ? wanted : (tabs[0]?.id ?? null);
  return {
    tabsById: Object.fromEntries(tabs.map((t) => [t.id, t])),
    tabOrder: tabs.map((t) => t.id),
    activeTabId,
    previewTabId: null,
  };
}

async function readHistory(db: AppDatabase): Promise<HistoryItem[]> {
  const rows = await db.history.orderBy('timestamp').reverse().limit(HISTORY_LIMIT).toArray();
  return rows.map(cleanHistoryItem);
}

async function readTabs(db: AppDatabase, workspaceId: string): Promise<Tab[]> {
  const rows = await db.tabs.where('workspaceId').equals(workspaceId).toArray();
  return rows.map(tabFromRow);
}

async function withSecrets(collections: Collection[], useKeychain: boolean | undefined): Promise<Collection[]> {
  if (!useKeychain || !isKeychainStoreAvailable()) return collections;
  try {
    return await resolveKeychainRefs(collections, await loadKeychainClient());
  } catch (err) {
    console.error('Keychain read failed:', err instanceof Error ? err.message : String(err));
    return collections;
  }
}

export async function loadInitialState(
  db: AppDatabase = appDb,
  memory: PersistenceMemory = persistenceMemory,
): Promise<Partial<RootState>> {
  let [settingsRow, workspaceRows] = await Promise.all([db.settings.get(GLOBAL_SETTINGS_ID), db.workspaces.toArray()]);

  if (workspaceRows.length === 0) {
    await db.workspaces.put({ id: DEFAULT_WORKSPACE_ID, name: DEFAULT_WORKSPACE_NAME });
    workspaceRows = await db.workspaces.toArray();
  }

  const lastActive = settingsRow?.lastActiveWorkspaceId;
  const activeId =
    lastActive && workspaceRows.some((w) => w.id === lastActive) ? lastActive : (workspaceRows[0]?.id ?? DEFAULT_WORKSPACE_ID);

  const [collectionCount, environmentCount] = await Promise.all([db.collections.count(), db.environments.count()]);
  if (collectionCount === 0 && environmentCount === 0) {
    await db.transaction('rw', db.collections, db.environments, db.settings, async () => {
      await db.collections.bulkPut(createDefaultCollections(activeId));
      // Time-ordered ids, as the environment manager makes them, keep the samples in
      // their order: rows come back sorted by id.
      await db.environments.bulkPut(createSampleEnvironments().map((e) => ({ ...e, id: timeId('env-') })));
      if (!settingsRow) await db.settings.put({ ...FIRST_RUN_SETTINGS, id: GLOBAL_SETTINGS_ID });
    });
    settingsRow = await db.settings.get(GLOBAL_SETTINGS_ID);
  }

  const [collectionRows, environmentRows, tabs, history, rows] = await Promise.all([
    db.collections.toArray(),
    db.environments.toArray(),
    readTabs(db, activeId),
    readHistory(db),
    db.workspaces.toArray(),
  ]);

  const collections = await withSecrets(collectionRows.map(cleanCollection), settingsRow?.useKeychainStore);
  const environments = visibleEnvironments(environmentRows, activeId);
  const activeRow = rows.find((w) => w.id === activeId);
  const list = rows.map(workspaceFromRow);
  const globalVariables = Array.isArray(settingsRow?.globalVariables) ? settingsRow!.globalVariables : [];

  const state: Partial<RootState> = {
    collections: { collections },
    environments: pickEnvironments(environments, activeRow, globalVariables),
    tabs: pickTabs(tabs, activeRow),
    history: { requests: history },
    workspaces: { list, activeId },
    settings: settingsFromRow(settingsRow),
    cookieJar: { jarJSON: settingsRow?.cookieJar ?? null },
    vault: vaultFromRow(settingsRow),
  };

  // What was just read is what the rows hold; the first save compares against it.
  memory.reset();
  rememberCollections(collections, activeId, memory);
  rememberEnvironments(environments, memory);
  rememberTabs(tabs, activeId, memory);
  rememberHistory(history, memory);
  for (const row of rows) {
    memory.rememberWorkspace(
      workspaceFromRow(row),
      row.id === activeId ? { activeTabId: row.activeTabId ?? null, activeEnvironmentId: row.activeEnvironmentId ?? null } : undefined,
    );
  }
  return state;
}

export interface WorkspaceData {
  collections: Collection[];
  environments: EnvironmentsState;
  history: HistoryItem[];
  tabs: TabsState;
}

/**
 * The data of one workspace, with the active environment and tab picked as at
 * start-up. Global variables are not per workspace: the caller's are kept.
 */
export async function loadWorkspaceData(
  workspaceId: string,
  options: { includeCollections: boolean; globalVariables: EnvironmentsState['globalVariables']; useKeychainStore?: boolean },
  db: AppDatabase = appDb,
  memory: PersistenceMemory = persistenceMemory,
): Promise<WorkspaceData> {
  const [collectionRows, environmentRows, tabs, history, row] = await Promise.all([
    options.includeCollections ? db.collections.where('workspaceId').equals(workspaceId).toArray() : Promise.resolve([]),
    db.environments.toArray(),
    readTabs(db, workspaceId),
    readHistory(db),
    db.workspaces.get(workspaceId),
  ]);
  const collections = await withSecrets(collectionRows.map(cleanCollection), options.useKeychainStore);
  const environments = visibleEnvironments(environmentRows, workspaceId);

  rememberCollections(collections, workspaceId, memory);
  rememberEnvironments(environments, memory);
  rememberTabs(tabs, workspaceId, memory);
  rememberHistory(history, memory);

  return {
    collections,
    environments: pickEnvironments(environments, row, options.globalVariables),
    history,
    tabs: pickTabs(tabs, row),
  };
}
