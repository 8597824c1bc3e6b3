// The page database. Git sync queries these tables directly, so the database
// name, table names, key paths and indexes are part of its contract.
import Dexie, { type Table } from 'dexie';
import type {
  Collection,
  Environment,
  HistoryItem,
  SerializedCookieJar,
  Settings,
  Tab,
  Variable,
  VaultSecret,
  Workspace,
} from '../store/types';

import { announcePageDatabase, DATABASE_NAME, GLOBAL_SETTINGS_ID } from './pageDatabase';

export { DATABASE_NAME, GLOBAL_SETTINGS_ID };

/** A workspace as stored: the record plus the workspace's UI choices, merged (never pruned). */
export interface WorkspaceRow extends Omit<Workspace, 'description' | 'locked' | 'gitConfig'> {
  description?: string | null;
  locked?: boolean;
  gitConfig?: Workspace['gitConfig'] | null;
  activeTabId?: string | null;
  activeEnvironmentId?: string | null;
  tabOrder?: string[] | null;
  [field: string]: unknown;
}

export interface TabRow extends Tab {
  workspaceId: string;
}

export interface VaultRow {
  hasVault: boolean;
  vaultKeyStored: boolean;
  vaultKeyHash: string | null;
  /** Names and flags only; values live in the credential store. */
  secrets: VaultSecret[];
}

/** The one settings row: every setting plus the state that belongs to no workspace. */
export interface GlobalSettingsRow extends Partial<Settings> {
  id: typeof GLOBAL_SETTINGS_ID;
  lastActiveWorkspaceId?: string;
  cookieJar?: SerializedCookieJar | null;
  vault?: VaultRow | null;
  globalVariables?: Variable[];
  [field: string]: unknown;
}

export class AppDatabase extends Dexie {
  collections!: Table<Collection, string>;
  environments!: Table<Environment, string>;
  tabs!: Table<TabRow, string>;
  history!: Table<HistoryItem, string>;
  workspaces!: Table<WorkspaceRow, string>;
  settings!: Table<GlobalSettingsRow, string>;

  constructor(name: string = DATABASE_NAME) {
    super(name);
    this.version(1).stores({
      collections: 'id, workspaceId, name',
      environments: 'id, name',
      tabs: 'id, workspaceId, requestId, name',
      history: 'id, timestamp, level',
      workspaces: 'id, name',
      settings: 'id',
    });
    // Version 2 only indexes environments by workspace.
    this.version(2).stores({
      environments: 'id, workspaceId, name',
    });
  }
}

export const appDb = new AppDatabase();
announcePageDatabase(appDb);
