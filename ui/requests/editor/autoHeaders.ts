// The automatic header rows the headers table shows above the stored rows.
// They mirror what a send adds on its own and are never stored.
import { CORRELATION_HEADER } from '../builders';
import type { KeyValue, Settings } from '../../store/types';

export interface AutoHeaderRowData {
  name: string;
  value: string;
}

export const CORRELATION_PLACEHOLDER = '<calculated when request is sent>';

export function autoHeaderRows(
  rows: readonly Pick<KeyValue, 'key'>[],
  settings: Pick<Settings, 'sendNoCacheHeader' | 'sendUuidTokenHeader'>,
): AutoHeaderRowData[] {
  const names = new Set(rows.map((row) => (row.key ?? '').trim().toLowerCase()));
  const out: AutoHeaderRowData[] = [];
  const add = (name: string, value: string) => {
    if (!names.has(name.toLowerCase())) out.push({ name, value });
  };
  if (settings.sendNoCacheHeader) {
    add('Cache-Control', 'no-cache');
    add('Pragma', 'no-cache');
  }
  if (settings.sendUuidTokenHeader) add(CORRELATION_HEADER, CORRELATION_PLACEHOLDER);
  return out;
}
