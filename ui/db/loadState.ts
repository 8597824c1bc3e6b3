// The store's first state from the page database, and the data of one
// workspace when the user switches, adds or deletes workspaces.
import type { Table, Transaction } from 'dexie';
import {
  DEFAULT_EDITOR_FONT_FAMILY,
  DEFAULT_EDITOR_FONT_SIZE,
  DEFAULT_MAX_REDIRECTS,
  DEFAULT_SETTINGS,
  HISTORY_LIMIT,
} from '../store/defaults';
import type { RootState } from '../store/rootReducer';
import { createDefaultCollections, createSampleEnvironments } from '../store/sampleData';
import { readMirroredVaultSecretKeys, secretRecord } from '../store/slices/vaultSlice';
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
import type { AppDatabase, GlobalSettingsRow, WorkspaceRow } from './appDb';
import {
  availableKeychainClient,
  isKeychainStoreAvailable,
  loadKeychainClient,
  resolveCertificatePassphrases,
  resolveRecordSecrets,
} from './keychainSecrets';
import { isKeychainRef } from './keychainRefs';
import { persistenceMemory, type PersistenceMemory } from './memory';
import { DATABASE_NAME, GLOBAL_SETTINGS_ID, pageDatabase, whenPageDatabaseLoads } from './pageDatabase';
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
      ? vault!.secrets.filter((s) => s && typeof s === 'object' && typeof s.id === 'string').map(secretRecord)
      : (readMirroredVaultSecretKeys() as VaultSecret[]).map(secretRecord);
  return {
    isUnlocked: false,
    hasVault: !!vault?.hasVault,
    vaultKeyStored: !!vault?.vaultKeyStored,
    vaultKeyHash: readLocal(VAULT_KEY_HASH_STORAGE_KEY),
    secrets,
  };
}

export function workspaceFromRow(row: WorkspaceRow): Workspace {
  const { activeTabId: _tab, activeEnvironmentId: _env, tabOrder: _order, ...rest } = row;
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

/** The tabs in the strip's stored order; tabs it does not name keep their table order, after it. */
export function inStoredOrder(tabs: Tab[], order: unknown): Tab[] {
  if (!Array.isArray(order) || order.length === 0) return tabs;
  const rank = new Map<unknown, number>(order.map((id, i) => [id, i]));
  const at = (tab: Tab) => rank.get(tab.id) ?? order.length;
  return tabs
    .map((tab, i) => ({ tab, i }))
    .sort((a, b) => at(a.tab) - at(b.tab) || a.i - b.i)
    .map(({ tab }) => tab);
}

function pickTabs(loaded: Tab[], row: WorkspaceRow | undefined): TabsState {
  const tabs = inStoredOrder(loaded, row?.tabOrder);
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

async function withSecrets<T>(records: T[], useKeychain: boolean | undefined): Promise<T[]> {
  if (!useKeychain || !isKeychainStoreAvailable() || records.length === 0) return records;
  try {
    return await resolveRecordSecrets(records, await loadKeychainClient());
  } catch (err) {
    console.error('Keychain read failed:', err instanceof Error ? err.message : String(err));
    return records;
  }
}

async function withPassphrases(settings: Settings): Promise<Settings> {
  if (!settings.clientCertificates.some((c) => isKeychainRef(c?.passphrase))) return settings;
  return { ...settings, clientCertificates: await resolveCertificatePassphrases(settings.clientCertificates, await availableKeychainClient()) };
}

interface StartRows {
  settingsRow: GlobalSettingsRow | undefined;
  activeId: string;
  collectionRows: Collection[];
  environmentRows: Environment[];
  storedTabs: Tab[];
  storedHistory: HistoryItem[];
  rows: WorkspaceRow[];
}

interface SeedRows {
  workspace?: WorkspaceRow;
  collections: Collection[];
  environments: Environment[];
  settings?: GlobalSettingsRow;
}

/** What a start writes into a database without a workspace row, samples or settings row. */
function seedRows(activeId: string, what: { workspace: boolean; samples: boolean; settings: boolean }): SeedRows {
  return {
    workspace: what.workspace ? { id: DEFAULT_WORKSPACE_ID, name: DEFAULT_WORKSPACE_NAME } : undefined,
    collections: what.samples ? createDefaultCollections(activeId) : [],
    // Time-ordered ids, as the environment manager makes them, keep the samples in
    // their order: rows come back sorted by id.
    environments: what.samples ? createSampleEnvironments().map((e) => ({ ...e, id: timeId('env-') })) : [],
    settings: what.samples && what.settings ? { ...FIRST_RUN_SETTINGS, id: GLOBAL_SETTINGS_ID } : undefined,
  };
}

function writeSeed(table: (name: string) => Table, seed: SeedRows): Promise<unknown>[] {
  const writes: Promise<unknown>[] = [];
  if (seed.workspace) writes.push(table('workspaces').put(seed.workspace));
  if (seed.collections.length > 0) writes.push(table('collections').bulkPut(seed.collections));
  if (seed.environments.length > 0) writes.push(table('environments').bulkPut(seed.environments));
  if (seed.settings) writes.push(table('settings').put(seed.settings));
  return writes;
}

/**
 * The rows the first state is made of, a seed written first where one is missing, in one
 * transaction. Without a seed it is one round trip to the storage process: its answers can
 * arrive while the shell's code compiles, where a second trip would wait for the compile. The
 * tabs read with the rest are the default workspace's, the only one most profiles have.
 */
async function readStartRows(db: AppDatabase): Promise<StartRows> {
  const tables = [db.collections, db.environments, db.tabs, db.history, db.workspaces, db.settings];
  return db.transaction('rw', tables, async () => {
    const [firstSettingsRow, workspaceRows, firstCollections, firstEnvironments, defaultTabs, storedHistory] = await Promise.all([
      db.settings.get(GLOBAL_SETTINGS_ID),
      db.workspaces.toArray(),
      db.collections.toArray(),
      db.environments.toArray(),
      readTabs(db, DEFAULT_WORKSPACE_ID),
      readHistory(db),
    ]);
    const lastActive = firstSettingsRow?.lastActiveWorkspaceId;
    // Without a workspace row the default one is written, and then it is the only one.
    const activeId =
      lastActive && workspaceRows.some((w) => w.id === lastActive) ? lastActive : (workspaceRows[0]?.id ?? DEFAULT_WORKSPACE_ID);
    const seed = seedRows(activeId, {
      workspace: workspaceRows.length === 0,
      samples: firstCollections.length === 0 && firstEnvironments.length === 0,
      settings: !firstSettingsRow,
    });
    const writes = writeSeed((name) => db.table(name), seed);
    const storedTabs = activeId === DEFAULT_WORKSPACE_ID ? defaultTabs : readTabs(db, activeId);
    if (writes.length === 0) {
      return {
        settingsRow: firstSettingsRow,
        activeId,
        collectionRows: firstCollections,
        environmentRows: firstEnvironments,
        storedTabs: await storedTabs,
        storedHistory,
        rows: workspaceRows,
      };
    }
    // Reads issued after the writes in the same transaction see them; a seed writes no tabs or history.
    const [settingsRow, collectionRows, environmentRows, rows, tabs] = await Promise.all([
      db.settings.get(GLOBAL_SETTINGS_ID),
      db.collections.toArray(),
      db.environments.toArray(),
      db.workspaces.toArray(),
      storedTabs,
      ...writes,
    ]);
    return { settingsRow, activeId, collectionRows, environmentRows, storedTabs: tabs, storedHistory, rows };
  });
}

/** True only when the origin's list of databases was read and lacks this one; any doubt reads it. */
async function databaseMissing(name: string): Promise<boolean> {
  try {
    const list: unknown = await indexedDB.databases();
    return Array.isArray(list) && !list.some((info) => (info as { name?: unknown } | null)?.name === name);
  } catch {
    return false;
  }
}

const byId = <T extends { id: string }>(rows: T[]) => [...rows].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));

let pendingSeed: { db: AppDatabase | null; populate: (tx: Transaction) => void } | null = null;

/** Drops a first run's seed not yet written, so a database made later gets none; tests only. */
export function dropPendingSeed(): void {
  pendingSeed?.db?.on('populate').unsubscribe(pendingSeed.populate);
  pendingSeed = null;
}

/**
 * A first run has nothing to read, and creating the database takes longer than drawing the
 * shell: the first state is the seed itself, in the order a read would return it. The seed is
 * written when the database is created, by whichever use opens it first, and every use waits
 * for that; rows someone else created it with stay alone.
 */
function firstRunRows(database: AppDatabase | undefined): StartRows {
  const seed = seedRows(DEFAULT_WORKSPACE_ID, { workspace: true, samples: true, settings: true });
  dropPendingSeed();
  // A failed write aborts the creation; the seed then waits for the next open.
  const populate = (tx: Transaction) => void Promise.all(writeSeed((name) => tx.table(name), seed)).then(dropPendingSeed);
  const entry: NonNullable<typeof pendingSeed> = { db: null, populate };
  pendingSeed = entry;
  const subscribe = (db: AppDatabase) => {
    if (pendingSeed !== entry) return;
    entry.db = db;
    db.on('populate', populate);
  };
  // The page database's code is not loaded for this: whichever use loads it first subscribes
  // the seed before it can open the database.
  if (database) subscribe(database);
  else whenPageDatabaseLoads(subscribe);
  return {
    settingsRow: seed.settings,
    activeId: DEFAULT_WORKSPACE_ID,
    collectionRows: byId(seed.collections),
    environmentRows: byId(seed.environments),
    storedTabs: [],
    storedHistory: [],
    rows: [seed.workspace!],
  };
}

/** Without a database given, the page's own, whose code is loaded only when there is something to read. */
async function startRows(db: AppDatabase | undefined, underWay: () => void = () => {}): Promise<StartRows> {
  try {
    if (await databaseMissing(db?.name ?? DATABASE_NAME)) return firstRunRows(db);
    return readStartRows(db ?? (await pageDatabase()));
  } finally {
    underWay();
  }
}

let earlyRead: { db: AppDatabase | undefined; rows: Promise<StartRows> } | null = null;

/**
 * Starts reading the first state's rows before the store asks for them; the next load takes
 * them. Resolves once the read is under way (a first run's seed made, or the database's code
 * loaded and the read sent), also when it failed.
 */
export function beginStartRead(db?: AppDatabase): Promise<void> {
  let underWay!: () => void;
  const started = new Promise<void>((resolve) => (underWay = resolve));
  const rows = startRows(db, underWay);
  rows.catch(() => {});
  earlyRead = { db, rows };
  return started;
}

function takeStartRows(db: AppDatabase | undefined): Promise<StartRows> {
  const early = earlyRead;
  earlyRead = null;
  return early && early.db === db ? early.rows : startRows(db);
}

/** The store's first state; without a database given, from the page's own. */
export async function loadInitialState(
  db?: AppDatabase,
  memory: PersistenceMemory = persistenceMemory,
): Promise<Partial<RootState>> {
  const { settingsRow, activeId, collectionRows, environmentRows, storedTabs, storedHistory, rows } = await takeStartRows(db);

  const useKeychain = settingsRow?.useKeychainStore;
  const [collections, environments, tabs, history, [{ variables: globalVariables }]] = await Promise.all([
    withSecrets(collectionRows.map(cleanCollection), useKeychain),
    withSecrets(visibleEnvironments(environmentRows, activeId), useKeychain),
    withSecrets(storedTabs, useKeychain),
    withSecrets(storedHistory, useKeychain),
    withSecrets([{ variables: Array.isArray(settingsRow?.globalVariables) ? settingsRow!.globalVariables : [] }], useKeychain),
  ]);
  const activeRow = rows.find((w) => w.id === activeId);
  const list = rows.map(workspaceFromRow);

  const state: Partial<RootState> = {
    collections: { collections },
    environments: pickEnvironments(environments, activeRow, globalVariables),
    tabs: pickTabs(tabs, activeRow),
    history: { requests: history },
    workspaces: { list, activeId },
    settings: await withPassphrases(settingsFromRow(settingsRow)),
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
      row.id === activeId
        ? {
            activeTabId: row.activeTabId ?? null,
            activeEnvironmentId: row.activeEnvironmentId ?? null,
            tabOrder: inStoredOrder(tabs, row.tabOrder).map((t) => t.id),
          }
        : undefined,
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
  database?: AppDatabase,
  memory: PersistenceMemory = persistenceMemory,
): Promise<WorkspaceData> {
  const db = database ?? (await pageDatabase());
  const [collectionRows, environmentRows, storedTabs, storedHistory, row] = await Promise.all([
    options.includeCollections ? db.collections.where('workspaceId').equals(workspaceId).toArray() : Promise.resolve([]),
    db.environments.toArray(),
    readTabs(db, workspaceId),
    readHistory(db),
    db.workspaces.get(workspaceId),
  ]);
  const [collections, environments, tabs, history] = await Promise.all([
    withSecrets(collectionRows.map(cleanCollection), options.useKeychainStore),
    withSecrets(visibleEnvironments(environmentRows, workspaceId), options.useKeychainStore),
    withSecrets(storedTabs, options.useKeychainStore),
    withSecrets(storedHistory, options.useKeychainStore),
  ]);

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
