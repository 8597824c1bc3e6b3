// The variable lookups the editor's fields highlight and complete against:
// the active environment, the owning collection, the global variables and the
// enabled vault secrets.
import { useMemo } from 'react';
import { useAppSelector } from '../../store/hooks';
import { selectCollectionById, selectCollectionIndexMaps } from '../../store/selectors';
import { lookupId } from '../../store/tree';
import type { Collection, Environment, Variable, VaultSecret } from '../../store/types';
import type { HighlightMaps } from './highlight';

export interface ValueMapOptions {
  /** Skip rows whose `enabled` is false (an absent flag counts as enabled). */
  requireEnabled?: boolean;
  /** Skip rows with an empty value. */
  requireValue?: boolean;
}

export interface ValueMaps {
  values: Record<string, string>;
  types: Record<string, string | undefined>;
}

type VariableRow = Pick<Variable, 'key' | 'value'> & Partial<Pick<Variable, 'enabled' | 'type'>>;

export function variableValueMaps(list: readonly VariableRow[] | null | undefined, options: ValueMapOptions = {}): ValueMaps {
  // Null prototypes: a variable named "constructor" is only what the user set.
  const values: Record<string, string> = Object.create(null);
  const types: Record<string, string | undefined> = Object.create(null);
  for (const row of list ?? []) {
    if (!row || !row.key) continue;
    if (options.requireEnabled && row.enabled === false) continue;
    const value = row.value == null ? '' : String(row.value);
    if (options.requireValue && value === '') continue;
    values[row.key] = value;
    types[row.key] = row.type;
  }
  return { values, types };
}

export function variableValueMap(list: readonly VariableRow[] | null | undefined, options: ValueMapOptions = {}): Record<string, string> {
  return variableValueMaps(list, options).values;
}

export function vaultKeySet(secrets: readonly Pick<VaultSecret, 'key' | 'enabled'>[] | null | undefined): Set<string> {
  return new Set((secrets ?? []).filter((s) => s && s.enabled).map((s) => s.key));
}

export type ScopeSource = 'global' | 'environment' | 'collection';

export interface ScopedVariableEntry {
  key: string;
  value: string;
  source: ScopeSource;
  type?: string;
  description?: string;
}

/** Global, collection and environment variables (enabled ones); a later source replaces an entry in place. */
export function scopedVariables(
  globals: readonly Variable[] | null | undefined,
  collectionVariables: readonly Variable[] | null | undefined,
  environment: Environment | null | undefined,
): ScopedVariableEntry[] {
  const entries = new Map<string, ScopedVariableEntry>();
  const add = (rows: readonly Variable[] | null | undefined, source: ScopeSource) => {
    for (const row of rows ?? []) {
      if (!row || !row.key || row.enabled === false) continue;
      entries.set(row.key, { key: row.key, value: row.value ?? '', source, type: row.type, description: row.description });
    }
  };
  add(globals, 'global');
  add(collectionVariables, 'collection');
  add(environment?.variables, 'environment');
  return [...entries.values()];
}

export interface RequestLookups {
  /** For the URL field: environment variables with a value, disabled ones included. */
  url: HighlightMaps;
  /** For value fields: enabled variables with a value only. */
  field: HighlightMaps;
  scoped: ScopedVariableEntry[];
  hasActiveEnvironment: boolean;
}

export function useOwningCollection(requestId: string | undefined): Collection | null {
  return useAppSelector((state) => {
    if (!requestId) return null;
    const collectionId = lookupId(selectCollectionIndexMaps(state).requestToCollectionId, requestId);
    return collectionId ? (selectCollectionById(state).get(collectionId) ?? null) : null;
  });
}

function useActiveEnvironment(): Environment | null {
  return useAppSelector((state) => {
    const { environments, activeEnvironmentId } = state.environments;
    return activeEnvironmentId ? (environments.find((e) => e.id === activeEnvironmentId) ?? null) : null;
  });
}

export function buildRequestLookups(
  environment: Environment | null,
  collection: Collection | null,
  secrets: readonly VaultSecret[],
  globals: readonly Variable[],
): RequestLookups {
  const vaultKeys = vaultKeySet(secrets);
  const collectionValues = variableValueMap(collection?.variables, { requireEnabled: true, requireValue: true });
  const urlEnv = variableValueMaps(environment?.variables, { requireValue: true });
  const fieldEnv = variableValueMaps(environment?.variables, { requireEnabled: true, requireValue: true });
  return {
    url: { env: urlEnv.values, envTypes: urlEnv.types, collection: collectionValues, vaultKeys },
    field: { env: fieldEnv.values, envTypes: fieldEnv.types, collection: collectionValues, vaultKeys },
    scoped: scopedVariables(globals, collection?.variables, environment),
    hasActiveEnvironment: environment !== null,
  };
}

export function useRequestLookups(requestId: string | undefined): RequestLookups {
  const environment = useActiveEnvironment();
  const collection = useOwningCollection(requestId);
  const secrets = useAppSelector((state) => state.vault.secrets);
  const globals = useAppSelector((state) => state.environments.globalVariables);
  return useMemo(
    () => buildRequestLookups(environment, collection, secrets, globals),
    [environment, collection, secrets, globals],
  );
}
