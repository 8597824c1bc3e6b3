// The global search palette's index, matching and scoring.
import { forEachCollectionRequest } from '../store/tree';
import type { Collection, Folder, Request } from '../store/types';

export const SEARCH_RESULT_LIMIT = 30;

export type SearchEntry =
  | { kind: 'collection'; collection: Collection; name: string }
  | {
      kind: 'request';
      request: Request;
      collection: Collection;
      folder?: Folder;
      /** The collection name, then the folder names. */
      breadcrumb: string[];
      name: string;
      url: string;
      method: string;
    };

export type MatchField = 'name' | 'url' | 'method';

export interface SearchResult {
  entry: SearchEntry;
  score: number;
  field: MatchField;
}

/** Every collection of the workspace, each followed by its requests (root first, then depth-first). */
export function buildSearchIndex(collections: Collection[], workspaceId: string): SearchEntry[] {
  const entries: SearchEntry[] = [];
  for (const collection of collections) {
    if (collection.workspaceId !== workspaceId) continue;
    entries.push({ kind: 'collection', collection, name: (collection.name ?? '').toLowerCase() });
    forEachCollectionRequest(collection, (request, { folder, folderPath }) => {
      entries.push({
        kind: 'request',
        request,
        collection,
        folder,
        breadcrumb: [collection.name, ...folderPath],
        name: (request.name ?? '').toLowerCase(),
        url: (request.url ?? '').toLowerCase(),
        method: (request.method ?? '').toLowerCase(),
      });
    });
  }
  return entries;
}

function isSubsequence(text: string, query: string): boolean {
  let at = 0;
  for (const ch of text) {
    if (ch === query[at]) at += 1;
    if (at === query.length) return true;
  }
  return at === query.length;
}

/** An empty query matches; else the text contains the query or holds its characters in order. */
export function matchesLoosely(text: string, query: string): boolean {
  if (!query) return true;
  return text.includes(query) || isSubsequence(text, query);
}

const REQUEST_TRIES: [MatchField, 'contains' | 'subsequence', number][] = [
  ['name', 'contains', 100],
  ['url', 'contains', 90],
  ['name', 'subsequence', 70],
  ['url', 'subsequence', 60],
  ['method', 'contains', 40],
  ['method', 'subsequence', 20],
];

/** The entry's score for a lower-case, trimmed, non-empty query; null when it does not match. */
export function scoreEntry(entry: SearchEntry, query: string): { score: number; field: MatchField } | null {
  if (entry.kind === 'collection') {
    if (entry.name.includes(query)) return { score: 100, field: 'name' };
    if (isSubsequence(entry.name, query)) return { score: 50, field: 'name' };
    return null;
  }
  for (const [field, how, score] of REQUEST_TRIES) {
    const text = entry[field];
    if (how === 'contains' ? text.includes(query) : isSubsequence(text, query)) return { score, field };
  }
  return null;
}

export function searchEntries(index: SearchEntry[], rawQuery: string, limit = SEARCH_RESULT_LIMIT): SearchResult[] {
  const query = rawQuery.trim().toLowerCase();
  if (!query) return [];
  const hits: (SearchResult & { order: number })[] = [];
  index.forEach((entry, order) => {
    const hit = scoreEntry(entry, query);
    if (hit) hits.push({ entry, ...hit, order });
  });
  hits.sort((a, b) => b.score - a.score || a.order - b.order);
  return hits.slice(0, limit).map(({ entry, score, field }) => ({ entry, score, field }));
}

export interface HighlightPart {
  text: string;
  match: boolean;
}

/**
 * The text cut around the first case-insensitive occurrence of the query. The
 * query is plain text, never a pattern, so any character may be typed.
 */
export function highlightMatch(text: string, query: string): HighlightPart[] {
  if (!text) return [];
  const needle = query.toLowerCase();
  if (!needle) return [{ text, match: false }];
  for (let i = 0; i + query.length <= text.length; i++) {
    if (text.slice(i, i + query.length).toLowerCase() === needle) {
      const parts: HighlightPart[] = [];
      if (i > 0) parts.push({ text: text.slice(0, i), match: false });
      parts.push({ text: text.slice(i, i + query.length), match: true });
      if (i + query.length < text.length) parts.push({ text: text.slice(i + query.length), match: false });
      return parts;
    }
  }
  return [{ text, match: false }];
}
