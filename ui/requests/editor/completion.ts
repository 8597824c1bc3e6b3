// Placeholder completion of the URL field and of value fields: where an
// unclosed "{{" starts, what it offers, and how an accepted item is written.
import { DYNAMIC_VARIABLES, DYNAMIC_VARIABLE_DESCRIPTIONS } from '../dynamicValues';
import type { HighlightMaps } from './highlight';
import type { ScopedVariableEntry } from './variableLookups';

export interface OpenPlaceholder {
  /** Index of the "{{". */
  start: number;
  /** The text typed after it, up to the caret. */
  typed: string;
}

/** The "{{" the caret is completing: the last one before the caret, with no "}}" after it. */
export function openPlaceholderAt(text: string, caret: number): OpenPlaceholder | null {
  const before = text.slice(0, caret);
  const start = before.lastIndexOf('{{');
  if (start < 0) return null;
  const typed = before.slice(start + 2);
  if (typed.includes('}}')) return null;
  return { start, typed };
}

export interface CompletionResult {
  text: string;
  caret: number;
}

/**
 * Replaces "{{" up to the caret by "{{label}}". Closing braces the user (or
 * an editor) already put right after the caret are swallowed, so the result
 * holds one complete token, never doubled braces.
 */
export function applyCompletion(text: string, caret: number, start: number, label: string): CompletionResult {
  let after = text.slice(caret);
  if (after.startsWith('}}')) after = after.slice(2);
  else if (after.startsWith('}')) after = after.slice(1);
  const inserted = `{{${label}}}`;
  return { text: text.slice(0, start) + inserted + after, caret: start + inserted.length };
}

export type UrlSuggestionKind = 'dynamic' | 'environment' | 'collection' | 'vault';

export interface UrlSuggestion {
  label: string;
  detail: string;
  kind: UrlSuggestionKind;
}

const DETAIL_LIMIT = 40;

function cut(text: string, limit: number): string {
  return text.length > limit ? `${text.slice(0, limit)}…` : text;
}

/** What the URL field offers for the typed text after "{{". */
export function urlSuggestions(typed: string, maps: HighlightMaps): UrlSuggestion[] {
  const lower = typed.toLowerCase();
  if (typed.startsWith('$')) {
    const rest = lower.slice(1);
    return Object.keys(DYNAMIC_VARIABLES)
      .filter((name) => name.toLowerCase().startsWith(rest))
      .map((name) => ({ label: `$${name}`, detail: DYNAMIC_VARIABLE_DESCRIPTIONS[name] || 'Dynamic variable', kind: 'dynamic' as const }));
  }
  const out: UrlSuggestion[] = [];
  for (const key of Object.keys(maps.env)) {
    if (key.toLowerCase().startsWith(lower)) {
      const secret = maps.envTypes?.[key] === 'secret';
      out.push({ label: key, detail: secret ? '••••••' : cut(maps.env[key], DETAIL_LIMIT), kind: 'environment' });
    }
  }
  for (const key of Object.keys(maps.collection)) {
    if (Object.prototype.hasOwnProperty.call(maps.env, key)) continue;
    if (key.toLowerCase().startsWith(lower)) out.push({ label: key, detail: cut(maps.collection[key], DETAIL_LIMIT), kind: 'collection' });
  }
  for (const key of maps.vaultKeys) {
    const label = `vault:${key}`;
    if (label.toLowerCase().startsWith(lower)) out.push({ label, detail: '••••••', kind: 'vault' });
  }
  return out;
}

/** What a value field offers: scoped variables whose key contains the typed text (any case). */
export function fieldSuggestions(typed: string, scoped: readonly ScopedVariableEntry[]): ScopedVariableEntry[] {
  const lower = typed.toLowerCase();
  return scoped.filter((entry) => entry.key.toLowerCase().includes(lower));
}

export const SOURCE_MARKS: Readonly<Record<ScopedVariableEntry['source'], string>> = {
  global: 'G',
  environment: 'E',
  collection: 'C',
};
