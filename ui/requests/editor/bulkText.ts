// The text form of a key-value table in bulk mode: one "key=value" line per
// row, "//" in front of disabled rows.
import type { KeyValue } from '../../store/types';

export interface BulkRow {
  key: string;
  value: string;
  enabled: boolean;
}

export const BULK_PLACEHOLDER = [
  'Rows are separated by lines',
  'Keys and values are separated by =',
  'Prepend // to comment out a row',
].join('\n');

export function keyValuesToBulkText(rows: readonly Pick<KeyValue, 'key' | 'value' | 'enabled'>[]): string {
  const lines: string[] = [];
  for (const row of rows) {
    const key = (row.key ?? '').trim();
    const value = (row.value ?? '').trim();
    if (key === '' && value === '') continue;
    lines.push(`${row.enabled === false ? '//' : ''}${key}=${value}`);
  }
  return lines.join('\n');
}

/**
 * Each line trimmed; a leading "//" disables the row. The split is at the
 * first "=", else the first ":"; the value keeps its text as written after
 * the separator. Empty lines become empty rows; an empty text has no rows.
 */
export function bulkTextToKeyValues(text: string): BulkRow[] {
  if (text === '') return [];
  return text.split(/\r?\n/).map((raw) => {
    let line = raw.trim();
    let enabled = true;
    if (line.startsWith('//')) {
      enabled = false;
      line = line.slice(2);
    }
    let at = line.indexOf('=');
    if (at < 0) at = line.indexOf(':');
    if (at < 0) return { key: line.trim(), value: '', enabled };
    return { key: line.slice(0, at).trim(), value: line.slice(at + 1), enabled };
  });
}

/** Whether a text already stands for the rows (so the editor's text is kept as typed). */
export function bulkTextMatchesRows(text: string, rows: readonly Pick<KeyValue, 'key' | 'value' | 'enabled'>[]): boolean {
  const parsed = bulkTextToKeyValues(text);
  if (parsed.length !== rows.length) return false;
  return parsed.every(
    (row, i) => row.key === (rows[i].key ?? '') && row.value === (rows[i].value ?? '') && row.enabled === (rows[i].enabled !== false),
  );
}
