// The one place where "{{name}}" placeholders are resolved. Pure apart from the
// store's globals (read through stateAccess) and the dynamic-value generators.
import type { Environment, KeyValue, Variable } from '../store/types';
import { generateDynamicValue, randomUuid } from './dynamicValues';
import { readState } from './stateAccess';

export type ScopeValues = Record<string, unknown>;

/** Scopes from weakest to strongest; a later one wins. */
export interface VariableScopes {
  global?: ScopeValues;
  collection?: ScopeValues;
  environment?: ScopeValues;
  data?: ScopeValues;
  local?: ScopeValues;
}

export interface ResolveContext {
  localVariables?: ScopeValues;
  dataVariables?: ScopeValues;
  globalVariables?: Variable[] | ScopeValues;
  /** Read by the request pipeline only. */
  collectionVariables?: Variable[];
}

export interface VariableResolver {
  /** The merged text of a name exactly as stored; no expansion, no dynamic values. */
  resolveValue(name: string): string | undefined;
  /** The text with its placeholders resolved. */
  replaceIn(text: string | null | undefined): string;
  /**
   * Like replaceIn, but each top-level substitution passes through `encode`
   * before it is inserted; text outside placeholders is kept as written.
   */
  replaceEncoded(text: string | null | undefined, encode: (value: string) => string): string;
  /** Every merged name and text. */
  snapshot(): Record<string, string>;
}

export interface ResolverOptions {
  resolveDynamic?: boolean;
}

/** Rows enabled unless `enabled` is exactly false. */
interface RowLike {
  key?: unknown;
  value?: unknown;
  enabled?: unknown;
}

const SCOPE_ORDER = ['global', 'collection', 'environment', 'data', 'local'] as const;
const MAX_DEPTH = 3;
const PLACEHOLDER = /\{\{([^}]+)\}\}/g;

export function createVariableResolver(
  scopes: VariableScopes | null | undefined,
  options: ResolverOptions = {},
): VariableResolver {
  // A Map, so names such as "constructor" or "__proto__" are only what the user set.
  const merged = new Map<string, string>();
  if (scopes) {
    for (const scope of SCOPE_ORDER) mergeObject(merged, scopes[scope]);
  }
  return resolverOver(merged, options.resolveDynamic !== false);
}

function mergeObject(merged: Map<string, string>, values: unknown): void {
  if (!values || typeof values !== 'object') return;
  const record = values as Record<string, unknown>;
  for (const name of Object.keys(record)) merged.set(name, String(record[name]));
}

function mergeRows(merged: Map<string, string>, rows: unknown): void {
  if (!Array.isArray(rows)) return;
  for (const row of rows as RowLike[]) {
    if (!row || row.enabled === false) continue;
    merged.set(asText(row.key), asText(row.value));
  }
}

function resolverOver(merged: Map<string, string>, resolveDynamic: boolean): VariableResolver {
  function resolveName(rawName: string, depth: number, expanding: Set<string>): string | undefined {
    const name = rawName.trim();
    const stored = merged.get(name);
    if (stored === undefined) {
      // Generated texts are never expanded further.
      return resolveDynamic && name.charCodeAt(0) === 36 /* $ */ ? generateDynamicValue(name.slice(1)) : undefined;
    }
    if (!stored.includes('{{') || expanding.has(name) || depth >= MAX_DEPTH) return stored;
    expanding.add(name);
    const expanded = stored.replace(PLACEHOLDER, (whole, inner: string) => {
      const value = resolveName(inner, depth + 1, expanding);
      return value === undefined ? whole : value;
    });
    expanding.delete(name);
    return expanded;
  }

  function replaceEncoded(text: string | null | undefined, encode: ((value: string) => string) | null): string {
    const source = text == null ? '' : String(text);
    if (!source.includes('{{')) return source;
    const expanding = new Set<string>();
    return source.replace(PLACEHOLDER, (whole, inner: string) => {
      const value = resolveName(inner, 0, expanding);
      if (value === undefined) return whole;
      return encode ? encode(value) : value;
    });
  }

  return {
    resolveValue: (name) => merged.get(name),
    replaceIn: (text) => replaceEncoded(text, null),
    replaceEncoded: (text, encode) => replaceEncoded(text, encode),
    snapshot: () => Object.fromEntries(merged),
  };
}

// ------------------------------------------------------------------ row maps

function asText(value: unknown): string {
  return value == null ? '' : String(value);
}

/** Enabled rows as name to text; a later row with the same key wins. */
export function variablesToMap(rows: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!Array.isArray(rows)) return out;
  for (const row of rows as RowLike[]) {
    if (!row || row.enabled === false) continue;
    defineText(out, asText(row.key), asText(row.value));
  }
  return out;
}

// Plain assignment to "__proto__" would change the object's prototype instead.
function defineText(target: Record<string, string>, key: string, value: string): void {
  if (key === '__proto__') Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  else target[key] = value;
}

function storeGlobalVariables(): Variable[] {
  try {
    const list = readState()?.environments?.globalVariables;
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

export function globalVariablesToMap(override?: Variable[] | ScopeValues | null): Record<string, string> {
  if (override == null) return variablesToMap(storeGlobalVariables());
  if (Array.isArray(override)) return variablesToMap(override);
  const out: Record<string, string> = {};
  if (typeof override !== 'object') return out;
  for (const name of Object.keys(override)) defineText(out, name, asText(override[name]));
  return out;
}

export function environmentVariablesToMap(environment: Environment | null | undefined): Record<string, string> {
  return environment && Array.isArray(environment.variables) ? variablesToMap(environment.variables) : {};
}

/**
 * The resolver over the scopes a request sees; the same merge as
 * createVariableResolver over the row maps, built straight from the rows.
 */
export function createRequestResolver(
  environment?: Environment | null,
  collectionVariables?: Variable[] | null,
  context?: ResolveContext | null,
): VariableResolver {
  const merged = new Map<string, string>();
  const globals = context?.globalVariables;
  if (globals == null) mergeRows(merged, storeGlobalVariables());
  else if (Array.isArray(globals)) mergeRows(merged, globals);
  else mergeObject(merged, globalVariablesToMap(globals));
  mergeRows(merged, collectionVariables);
  mergeRows(merged, environment?.variables);
  mergeObject(merged, context?.dataVariables);
  mergeObject(merged, context?.localVariables);
  return resolverOver(merged, true);
}

export function resolveVariables(
  text: string | null | undefined,
  environment?: Environment | null,
  collectionVariables?: Variable[] | null,
  context?: ResolveContext | null,
): string {
  const source = text == null ? '' : String(text);
  // A text without placeholders needs no scopes at all.
  if (!source.includes('{{')) return source;
  return createRequestResolver(environment, collectionVariables, context).replaceIn(source);
}

export type VariableSource = 'global' | 'collection' | 'environment';

export interface ScopedVariable {
  key: string;
  value: unknown;
  source: VariableSource;
  type?: string;
  description?: string;
}

/** Variables in scope for highlighting and completion; a later source replaces an entry in place. */
export function listScopedVariables(
  environment?: Environment | null,
  collectionVariables?: Variable[] | null,
): ScopedVariable[] {
  const entries = new Map<string, ScopedVariable>();
  const add = (rows: unknown, source: VariableSource) => {
    if (!Array.isArray(rows)) return;
    for (const row of rows as Variable[]) {
      if (!row || row.enabled === false) continue;
      entries.set(row.key, { key: row.key, value: row.value, source, type: row.type, description: row.description });
    }
  };
  add(storeGlobalVariables(), 'global');
  add(collectionVariables, 'collection');
  add(environment?.variables, 'environment');
  return [...entries.values()];
}

// ------------------------------------------------------------ path parameters

const SCHEME_AND_AUTHORITY = /^[A-Za-z][A-Za-z0-9+.-]*:\/\/[^/]*/;
const PATH_PARAM = /:([A-Za-z_][A-Za-z0-9_]*)/g;

/** Distinct ":name" path parameters in order of first appearance. */
export function extractPathParamNames(url: string | null | undefined): string[] {
  if (!url) return [];
  let rest = String(url).replace(SCHEME_AND_AUTHORITY, '');
  const query = rest.indexOf('?');
  if (query >= 0) rest = rest.slice(0, query);
  const fragment = rest.indexOf('#');
  if (fragment >= 0) rest = rest.slice(0, fragment);
  const names: string[] = [];
  for (const match of rest.matchAll(PATH_PARAM)) {
    if (!names.includes(match[1])) names.push(match[1]);
  }
  return names;
}

/** One row per name, in the names' order; existing rows keep their value. */
export function reconcilePathParams(rows: KeyValue[] | null | undefined, names: string[]): KeyValue[] {
  const existing = Array.isArray(rows) ? rows : [];
  return names.map(
    (name) => existing.find((row) => row.key === name) ?? { id: randomUuid(), key: name, value: '', enabled: true },
  );
}

/** A short name for lists and imported items. */
export function displayNameFromUrl(url: string | null | undefined): string {
  if (!url) return '';
  const text = String(url);
  if (text.includes('{{') && text.includes('}}')) {
    let rest = text;
    const query = rest.indexOf('?');
    if (query >= 0) rest = rest.slice(0, query);
    const fragment = rest.indexOf('#');
    if (fragment >= 0) rest = rest.slice(0, fragment);
    rest = rest.replace(/^https?:\/\/[^/]*/i, '');
    return rest.startsWith('/') ? rest : '/' + rest;
  }
  try {
    const parsed = new URL(text);
    const segments = parsed.pathname.split('/').filter((segment) => segment !== '');
    return segments.length > 0 ? segments[segments.length - 1] : parsed.hostname;
  } catch {
    return text;
  }
}
