// "Auto format" of raw bodies. JSON is re-indented token by token, so numbers
// beyond double precision and duplicate keys stay exactly as typed.
import { formatJsonText } from '../requests/jsonText';
import { formatXml } from '../requests/xmlText';
import type { RawBodySubType } from '../store/types';

export type FormatOutcome = { kind: 'formatted'; text: string } | { kind: 'unchanged' } | { kind: 'failed' };

export const FORMATTABLE_SUBTYPES: readonly RawBodySubType[] = ['json', 'xml', 'html'];

export function formatRawBody(subType: RawBodySubType | string | undefined, text: string): FormatOutcome {
  try {
    let next: string;
    if (subType === 'json') next = formatJsonText(text) ?? text;
    else if (subType === 'xml' || subType === 'html') next = formatXml(text);
    else return { kind: 'unchanged' };
    return next === text ? { kind: 'unchanged' } : { kind: 'formatted', text: next };
  } catch {
    return { kind: 'failed' };
  }
}
