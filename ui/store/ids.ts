// Identifier helpers shared by the slices.

/** A UUID version 4 text. */
export function newId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  // Only reached outside a secure context; the page itself always has randomUUID.
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

const lastTimeByPrefix = new Map<string, { ms: number; count: number }>();

/**
 * prefix + milliseconds, with "-" and a counter added when the same prefix was
 * already used in that millisecond, so two ids made in one tick never collide.
 */
export function timeId(prefix: string, now: number = Date.now()): string {
  const last = lastTimeByPrefix.get(prefix);
  if (!last || last.ms !== now) {
    lastTimeByPrefix.set(prefix, { ms: now, count: 0 });
    return `${prefix}${now}`;
  }
  last.count += 1;
  return `${prefix}${now}-${last.count}`;
}
