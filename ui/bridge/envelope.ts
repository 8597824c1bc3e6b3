// Reading the host's answer text. A slice answer carries megabytes of base64,
// and JSON.parse of that text held the page's thread for tens of milliseconds
// per slice. Base64 has no character that JSON escapes, so those values are
// taken out of the text by position and only the rest goes through JSON.parse.
// The record holds the base64 twice, as `body` and as `data`: the host sends
// it once and names the copy in `same` ({"data": "body"}), restored here.

export interface Envelope {
  ok: boolean;
  value?: unknown;
  error?: string;
  /** Members of the value that repeat another member: copy → original. */
  same?: Record<string, string>;
}

/** Fields shorter than this go through JSON.parse with the rest. */
const CUT_FROM = 4096;

/**
 * The envelope of `text`, with the string values of `keys` in its value
 * object cut out of the text instead of parsed. Anything unexpected (a key
 * missing or found twice, an escape inside the value, a value elsewhere than
 * in the value object) leaves it all to JSON.parse.
 */
export function readEnvelope(text: string, keys: readonly string[] = []): Envelope {
  const envelope = parseEnvelope(text, keys);
  const { same } = envelope;
  if (same && typeof same === 'object') {
    const value = envelope.value as Record<string, unknown> | undefined;
    if (value && typeof value === 'object') for (const [copy, original] of Object.entries(same)) value[copy] = value[original];
  }
  delete envelope.same;
  return envelope;
}

function parseEnvelope(text: string, keys: readonly string[]): Envelope {
  const cuts: { key: string; from: number; to: number }[] = [];
  for (const key of keys) {
    // Inside a JSON string every quote is escaped, so this marker only ever
    // starts a member whose value is a string.
    const marker = `"${key}":"`;
    const at = text.indexOf(marker);
    if (at < 0) continue;
    const from = at + marker.length;
    const to = text.indexOf('"', from);
    if (to < 0 || to - from < CUT_FROM) continue;
    const escape = text.indexOf('\\', from);
    if (escape >= 0 && escape < to) continue;
    if (text.indexOf(marker, to) >= 0) return JSON.parse(text) as Envelope;
    cuts.push({ key, from, to });
  }
  if (cuts.length === 0) return JSON.parse(text) as Envelope;
  cuts.sort((a, b) => a.from - b.from);
  // Only the short stretches between the cuts are joined.
  let rest = '';
  let at = 0;
  for (const cut of cuts) {
    rest += text.slice(at, cut.from);
    at = cut.to;
  }
  rest += text.slice(at);
  const envelope = JSON.parse(rest) as Envelope;
  const value = envelope.value as Record<string, unknown> | undefined;
  if (!value || typeof value !== 'object' || cuts.some(({ key }) => value[key] !== '')) return JSON.parse(text) as Envelope;
  for (const cut of cuts) value[cut.key] = text.slice(cut.from, cut.to);
  return envelope;
}
