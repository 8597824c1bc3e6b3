// Which variables a request uses, found in each scope, and which stay unresolved.
import type { Request, Variable } from '../store/types';

const TOKEN = /\{\{\s*([^}\s]+)\s*\}\}/g;

/** The trimmed names of every "{{…}}" in the request's URL, parameters, headers and bodies. */
export function usedVariableNames(request: Request): Set<string> {
  const texts: unknown[] = [request.url];
  for (const row of request.params ?? []) texts.push(row.value);
  for (const row of request.headers ?? []) texts.push(row.value);
  const body = request.body;
  if (body?.type === 'raw') texts.push(body.content);
  if (body?.type === 'form-data' || body?.type === 'x-www-form-urlencoded') for (const pair of body.pairs ?? []) texts.push(pair.value);
  const names = new Set<string>();
  for (const text of texts) {
    if (typeof text !== 'string') continue;
    for (const match of text.matchAll(TOKEN)) names.add(match[1]);
  }
  return names;
}

export interface Inspection {
  environment: Variable[];
  collection: Variable[];
  unresolved: string[];
}

/**
 * The used variables of each scope in their order (disabled ones listed too),
 * and the names no enabled variable defines; dynamic values and vault
 * references are never unresolved.
 */
export function inspectVariables(
  request: Request,
  environmentVariables: readonly Variable[] | undefined,
  collectionVariables: readonly Variable[] | undefined,
): Inspection {
  const used = usedVariableNames(request);
  const pick = (list: readonly Variable[] | undefined) => (list ?? []).filter((v) => used.has(v.key));
  const environment = pick(environmentVariables);
  const collection = pick(collectionVariables);
  const defined = new Set([...environment, ...collection].filter((v) => v.enabled !== false).map((v) => v.key));
  const unresolved = [...used].filter((name) => !defined.has(name) && !name.startsWith('$') && !name.startsWith('vault:'));
  return { environment, collection, unresolved };
}
