// Helpers for the persistence tests: a clean database per test and a log of
// every write the database receives, by table.
import { vi } from 'vitest';
import type { DBCoreMutateRequest } from 'dexie';
import { appDb } from './appDb';
import { dropPendingSeed } from './loadState';
import { resetPersistenceForTests, whenSavesSettled, whenWorkspaceWorkSettled } from './persistenceMiddleware';

export interface WriteEntry {
  table: string;
  type: DBCoreMutateRequest['type'];
  keys: unknown[];
  at: number;
}

export const writes: WriteEntry[] = [];
let recorderInstalled = false;

/** Must run before the database first opens (at the top of a test file). */
export function recordWrites(): void {
  if (recorderInstalled) return;
  recorderInstalled = true;
  appDb.use({
    stack: 'dbcore',
    name: 'test-write-log',
    create: (down) => ({
      ...down,
      table: (name) => {
        const table = down.table(name);
        return {
          ...table,
          mutate: (req) => {
            const keys =
              req.type === 'delete' ? [...req.keys] : req.type === 'deleteRange' ? ['range'] : (req.keys ?? req.values.map((v: any) => v?.id));
            writes.push({ table: name, type: req.type, keys, at: Date.now() });
            return table.mutate(req);
          },
        };
      },
    }),
  });
}

export async function freshDatabase(): Promise<void> {
  resetPersistenceForTests();
  dropPendingSeed();
  await appDb.delete({ disableAutoOpen: false });
  writes.length = 0;
}

/** Fake clocks for the debounce timers only: the database's own scheduling stays real. */
export function useSaveClock(): void {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
}

export async function settle(): Promise<void> {
  await whenWorkspaceWorkSettled();
  await whenSavesSettled();
}

export function tablesWritten(from = 0): string[] {
  return [...new Set(writes.slice(from).map((w) => w.table))].sort();
}
