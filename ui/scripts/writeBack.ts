// What a script changed goes back into the store: environment keys into the
// environment the script ran against, collection keys merged into the
// collection's current variables. Only changed or added keys are written, as
// text; nothing else of the environment or collection is touched.
import type { Dispatch, UnknownAction } from '@reduxjs/toolkit';
import type { RootState } from '../store/rootReducer';
import { newId } from '../store/ids';
import { updateCollection } from '../store/slices/collectionsSlice';
import { updateEnvironment } from '../store/slices/environmentsSlice';
import type { Variable } from '../store/types';

type Values = Record<string, unknown>;

export interface StoreAccess {
  getState(): RootState;
  dispatch: Dispatch<UnknownAction>;
}

export function snapshotMap(map: Values): Map<string, unknown> {
  return new Map(Object.keys(map).map((key) => [key, map[key]]));
}

/** Keys of after whose value differs from before, new keys included, with their values as text. */
export function changedEntries(before: Map<string, unknown>, after: Values): Map<string, string> {
  const changed = new Map<string, string>();
  for (const key of Object.keys(after)) {
    const value = after[key];
    if (!before.has(key) || !Object.is(before.get(key), value)) changed.set(key, value == null ? '' : String(value));
  }
  return changed;
}

function mergeVariables(current: readonly Variable[], changed: Map<string, string>): Variable[] {
  const left = new Map(changed);
  const merged = current.map((variable) => {
    if (!left.has(variable.key)) return variable;
    const value = left.get(variable.key)!;
    left.delete(variable.key);
    return { ...variable, value };
  });
  for (const [key, value] of left) merged.push({ id: newId(), key, value, enabled: true, type: 'default' });
  return merged;
}

/** Writes changed into the environment of that id; no environment, no write. Failures are ignored. */
export function writeBackEnvironment(store: StoreAccess, environmentId: string | null | undefined, changed: Map<string, string>): void {
  if (!environmentId || changed.size === 0) return;
  try {
    const environment = store.getState().environments.environments.find((e) => e.id === environmentId);
    if (!environment) return;
    store.dispatch(updateEnvironment({ ...environment, variables: mergeVariables(environment.variables ?? [], changed) }));
  } catch {
    // a write-back never stops what the script belongs to
  }
}

export function writeBackCollection(store: StoreAccess, collectionId: string | null | undefined, changed: Map<string, string>): void {
  if (!collectionId || changed.size === 0) return;
  try {
    const collection = store.getState().collections.collections.find((c) => c.id === collectionId);
    if (!collection) return;
    store.dispatch(updateCollection({ id: collectionId, variables: mergeVariables(collection.variables ?? [], changed) }));
  } catch {
    // as above
  }
}

export interface ScriptChanges {
  environment: Map<string, string>;
  collection: Map<string, string>;
}

/** Snapshots two maps now; `changes` later answers what changed since. */
export function watchScriptMaps(maps: { environment: Values; collectionVariables: Values }): { changes(): ScriptChanges } {
  const environmentBefore = snapshotMap(maps.environment);
  const collectionBefore = snapshotMap(maps.collectionVariables);
  return {
    changes: () => ({
      environment: changedEntries(environmentBefore, maps.environment),
      collection: changedEntries(collectionBefore, maps.collectionVariables),
    }),
  };
}

/** Snapshots two maps now; `write` later stores what changed since. */
export function trackScriptChanges(
  store: StoreAccess,
  target: { environmentId?: string | null; collectionId?: string | null },
  maps: { environment: Values; collectionVariables: Values },
): { write(): void } {
  const watch = watchScriptMaps(maps);
  return {
    write() {
      const { environment, collection } = watch.changes();
      writeBackEnvironment(store, target.environmentId, environment);
      writeBackCollection(store, target.collectionId, collection);
    },
  };
}

/**
 * Gathers the changes of many scripts and stores them at most once per
 * interval, the newest value of each key winning; `flush` stores what is left
 * at once. Each store write redraws what shows the collection, which a run of
 * many requests cannot afford per script.
 */
export function batchedWriteBack(
  store: StoreAccess,
  target: { environmentId?: string | null; collectionId?: string | null },
  intervalMs: number,
): { add(changes: ScriptChanges): void; flush(): void } {
  let pending: ScriptChanges = { environment: new Map(), collection: new Map() };
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const { environment, collection } = pending;
    pending = { environment: new Map(), collection: new Map() };
    writeBackEnvironment(store, target.environmentId, environment);
    writeBackCollection(store, target.collectionId, collection);
  };
  return {
    add(changes) {
      for (const [key, value] of changes.environment) pending.environment.set(key, value);
      for (const [key, value] of changes.collection) pending.collection.set(key, value);
      if (timer === null && (pending.environment.size > 0 || pending.collection.size > 0)) {
        timer = setTimeout(flush, intervalMs);
      }
    },
    flush,
  };
}
