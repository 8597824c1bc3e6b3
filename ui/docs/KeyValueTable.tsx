import type { KeyValue } from '../store/types';

export type KeyValuePairs = readonly Partial<KeyValue>[] | Readonly<Record<string, unknown>> | null | undefined;

/** Stored examples hold rows or a name→value map: both become the rows worth showing. */
export function visibleRows(pairs: KeyValuePairs): { key: string; value: string }[] {
  if (!pairs) return [];
  if (Array.isArray(pairs)) {
    return (pairs as Partial<KeyValue>[])
      .filter((row) => row && row.enabled !== false && typeof row.key === 'string' && row.key.trim() !== '')
      .map((row) => ({ key: row.key as string, value: row.value == null ? '' : String(row.value) }));
  }
  return Object.entries(pairs)
    .filter(([key]) => key.trim() !== '')
    .map(([key, value]) => ({ key, value: value == null ? '' : String(value) }));
}

export function KeyValueTable({ pairs }: { pairs: KeyValuePairs }) {
  const rows = visibleRows(pairs);
  if (rows.length === 0) return null;
  return (
    <table className="tv-kv-table">
      <thead>
        <tr>
          <th>Key</th>
          <th>Value</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row, index) => (
          <tr key={index}>
            <td title={row.key}>{row.key}</td>
            <td title={row.value}>{row.value}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
