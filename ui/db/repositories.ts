// Thin repositories over the tables, for callers that want one row kind at a time.
import type { Table } from 'dexie';
import { newId, timeId } from '../store/ids';
import type { Collection, Environment, HistoryItem } from '../store/types';
import { HISTORY_LIMIT } from '../store/defaults';
import { appDb, GLOBAL_SETTINGS_ID, type AppDatabase, type GlobalSettingsRow, type TabRow, type WorkspaceRow } from './appDb';

type Row = { id: string };

export class Repository<T extends Row> {
  constructor(protected readonly table: Table<T, string>) {}

  get(id: string): Promise<T | undefined> {
    return this.table.get(id);
  }

  async put(row: T): Promise<void> {
    await this.table.put(row);
  }

  async bulkPut(rows: T[]): Promise<void> {
    if (rows.length === 0) return;
    await this.table.bulkPut(rows);
  }

  delete(id: string): Promise<void> {
    return this.table.delete(id);
  }

  toArray(): Promise<T[]> {
    return this.table.toArray();
  }

  clear(): Promise<void> {
    return this.table.clear();
  }
}

/** Create with a new id; update by merging into the stored row. */
class MergingRepository<T extends Row> extends Repository<T> {
  async create(fields: Omit<T, 'id'>): Promise<T> {
    const row = { ...fields, id: newId() } as T;
    await this.table.put(row);
    return row;
  }

  async update(id: string, changes: Partial<T>): Promise<T | undefined> {
    const stored = await this.table.get(id);
    if (!stored) return undefined;
    const row = { ...stored, ...changes, id } as T;
    await this.table.put(row);
    return row;
  }
}

export class CollectionRepository extends MergingRepository<Collection> {}
export class EnvironmentRepository extends MergingRepository<Environment> {}
export class TabRepository extends MergingRepository<TabRow> {}

export class HistoryRepository extends Repository<HistoryItem> {
  async add(fields: Omit<HistoryItem, 'id'>): Promise<HistoryItem> {
    // History ids always carry the time they were made at.
    const row = { ...fields, id: timeId('hist-') } as HistoryItem;
    await this.table.put(row);
    return row;
  }

  /** Newest first. */
  recent(limit: number = HISTORY_LIMIT): Promise<HistoryItem[]> {
    return this.table.orderBy('timestamp').reverse().limit(limit).toArray();
  }
}

export class WorkspaceRepository extends Repository<WorkspaceRow> {
  async create(fields: Omit<WorkspaceRow, 'id'> & { id?: string }): Promise<WorkspaceRow> {
    const row = { ...fields, id: fields.id ?? newId() } as WorkspaceRow;
    await this.table.put(row);
    return row;
  }

  list(): Promise<WorkspaceRow[]> {
    return this.table.toArray();
  }
}

export class SettingsRepository extends Repository<GlobalSettingsRow> {
  getSettings(): Promise<GlobalSettingsRow | undefined> {
    return this.table.get(GLOBAL_SETTINGS_ID);
  }

  async saveSettings(row: Omit<GlobalSettingsRow, 'id'>): Promise<void> {
    await this.table.put({ ...row, id: GLOBAL_SETTINGS_ID } as GlobalSettingsRow);
  }
}

export function createRepositories(db: AppDatabase = appDb) {
  return {
    collections: new CollectionRepository(db.collections),
    environments: new EnvironmentRepository(db.environments),
    tabs: new TabRepository(db.tabs),
    history: new HistoryRepository(db.history),
    workspaces: new WorkspaceRepository(db.workspaces),
    settings: new SettingsRepository(db.settings),
  };
}

const repositories = createRepositories();
export const collectionRepository = repositories.collections;
export const environmentRepository = repositories.environments;
export const tabRepository = repositories.tabs;
export const historyRepository = repositories.history;
export const workspaceRepository = repositories.workspaces;
export const settingsRepository = repositories.settings;
