// The page database's code (Dexie, about half of what the page compiled before its first frame)
// is its own chunk: a first run draws from the seed and needs none of it until the first open,
// a save or a later start's read.
import type { AppDatabase } from './appDb';

export const DATABASE_NAME = 'Velkan_DB';
export const GLOBAL_SETTINGS_ID = 'global';

let loaded: AppDatabase | null = null;
const waiting: ((db: AppDatabase) => void)[] = [];
let loading: Promise<AppDatabase> | null = null;

/** Called once by the database's module as it is evaluated, before any code can use the database. */
export function announcePageDatabase(db: AppDatabase): void {
  loaded = db;
  for (const callback of waiting.splice(0)) callback(db);
}

/** Runs `callback` with the page database once its code is loaded, by whichever use loads it, before that use goes on. */
export function whenPageDatabaseLoads(callback: (db: AppDatabase) => void): void {
  if (loaded) callback(loaded);
  else waiting.push(callback);
}

/** The one page database, its code loaded on the first call; every read and write goes through it. */
export function pageDatabase(): Promise<AppDatabase> {
  loading ??= import('./appDb').then(
    (module) => module.appDb,
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}
