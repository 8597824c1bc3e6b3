// JSONPath suggestions and queries, shared by the page and the formatter
// worker. Values are parsed here only because a query needs them; what the
// viewer shows of the body itself never goes through a parse.
import { JSONPath } from 'jsonpath-plus';
import { isObjectBody } from './bodyFormat';

export const MAX_SUGGESTIONS = 200;
/** Items of each array that suggestions look into. */
export const SUGGESTION_ARRAY_ITEMS = 5;

/** A parsed body unchanged; anything else parsed from its text form (a base64 body always fails). */
export function parseJsonBody(body: unknown): unknown {
  if (isObjectBody(body)) return body;
  return JSON.parse(typeof body === 'string' ? body : String(body));
}

/** Paths under `root`: every key, "[]" for each array; the first five items of an array are walked. */
export function collectJsonPaths(value: unknown, root = '$'): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  const add = (path: string) => {
    if (seen.has(path)) return;
    seen.add(path);
    out.push(path);
  };
  // Walking stops at the cap, which also bounds the recursion depth.
  const walk = (node: unknown, path: string) => {
    if (out.length >= MAX_SUGGESTIONS || node === null || typeof node !== 'object') return;
    if (Array.isArray(node)) {
      add(`${path}[]`);
      const count = Math.min(node.length, SUGGESTION_ARRAY_ITEMS);
      for (let i = 0; i < count && out.length < MAX_SUGGESTIONS; i++) walk(node[i], `${path}[${i}]`);
      return;
    }
    for (const key of Object.keys(node)) {
      if (out.length >= MAX_SUGGESTIONS) return;
      const child = `${path}.${key}`;
      add(child);
      walk((node as Record<string, unknown>)[key], child);
    }
  };
  walk(value, root);
  return out.slice(0, MAX_SUGGESTIONS);
}

export function jsonPathSuggestions(body: unknown): string[] {
  try {
    return collectJsonPaths(parseJsonBody(body));
  } catch {
    return [];
  }
}

/**
 * The matches of `path` (always an array, "$" when empty) as indented JSON.
 * Filter expressions run in the evaluator's own interpreter, never as code.
 */
export function queryJsonPathValue(json: unknown, path: string | null | undefined): string {
  const result = JSONPath({ path: path || '$', json: json as object, wrap: true, eval: 'safe' });
  return JSON.stringify(result ?? [], null, 2);
}

/** Throws on invalid JSON or an invalid path. */
export function queryJsonPath(body: unknown, path: string | null | undefined): string {
  return queryJsonPathValue(parseJsonBody(body), path);
}
