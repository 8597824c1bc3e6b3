// Header name suggestions of the request header editor: the standard header
// names with one-line descriptions. The same file serves the response headers
// table, so both show the same texts.
import headerDescriptions from '../../assets/http-headers.json';

export const HEADER_DESCRIPTIONS: Readonly<Record<string, string>> = headerDescriptions;

export interface HeaderSuggestion {
  name: string;
  description: string;
}

export const HEADER_SUGGESTIONS: readonly HeaderSuggestion[] = Object.entries(HEADER_DESCRIPTIONS).map(([name, description]) => ({
  name,
  description,
}));

const byName = new Intl.Collator('en', { sensitivity: 'base' });

/** Names containing the text (any case; all when blank), sorted by name. */
export function filterHeaderSuggestions(text: string, list: readonly HeaderSuggestion[] = HEADER_SUGGESTIONS): HeaderSuggestion[] {
  const needle = (text ?? '').trim().toLowerCase();
  const hits = needle === '' ? [...list] : list.filter((s) => s.name.toLowerCase().includes(needle));
  return hits.sort((a, b) => byName.compare(a.name, b.name));
}
