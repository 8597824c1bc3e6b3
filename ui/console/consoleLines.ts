// Texts and colours of console entries, kept apart from the view so they can be checked alone.
import type { LogEntry, LogLevel, NetworkInfo, SocketAddress } from '../store/types';

export const LEVELS: readonly LogLevel[] = ['INFO', 'TRACE', 'WARN', 'ERROR'];

export const FILTER_COLORS: Record<LogLevel, string> = {
  INFO: '#16a34a',
  TRACE: '#6b7280',
  WARN: '#f59e0b',
  ERROR: '#ef4444',
};

export const LEVEL_COLORS: Record<LogLevel, string> = {
  INFO: 'var(--method-get, rgb(74, 222, 128))',
  TRACE: 'var(--text-secondary, #8b9098)',
  WARN: 'var(--accent-warning, rgb(217, 163, 67))',
  ERROR: 'var(--accent-error, rgb(247, 84, 100))',
};

const METHOD_COLORS: Record<string, string> = {
  GET: 'rgb(52, 211, 153)',
  POST: 'rgb(96, 165, 250)',
  PUT: 'rgb(251, 191, 36)',
  PATCH: 'rgb(192, 132, 252)',
  DELETE: 'rgb(248, 113, 113)',
  HEAD: 'rgb(34, 211, 238)',
  OPTIONS: 'rgb(156, 163, 175)',
};

export function methodColor(method: string | undefined): string {
  return METHOD_COLORS[String(method ?? '').toUpperCase()] ?? 'var(--text-secondary, #8b9098)';
}

export function statusColor(status: number): string {
  if (status < 300) return METHOD_COLORS.GET;
  if (status < 400) return METHOD_COLORS.POST;
  return METHOD_COLORS.DELETE;
}

/** Response bodies up to this size are shown inline; larger ones only in their tab. */
export const INLINE_BODY_LIMIT = 10 * 1024;

export type EntryForm = 'request' | 'response' | 'plain' | 'trace' | 'other';

export function entryForm(entry: LogEntry): EntryForm {
  if (entry.level === 'INFO' && entry.method && entry.url) return 'request';
  if (entry.level === 'INFO' && entry.statusCode !== undefined) return 'response';
  if (entry.level !== 'TRACE' && !entry.method && !entry.requestHeaders && !entry.redirects && entry.statusCode === undefined) {
    return 'plain';
  }
  if (entry.level === 'TRACE') return 'trace';
  return 'other';
}

const hasKeys = (value: Record<string, unknown> | undefined) => !!value && Object.keys(value).length > 0;

export function hasDetails(entry: LogEntry): boolean {
  return (
    !!entry.network ||
    (Array.isArray(entry.redirects) && entry.redirects.length > 0) ||
    hasKeys(entry.requestHeaders) ||
    entry.requestBody !== undefined ||
    hasKeys(entry.responseHeaders) ||
    entry.responseBody !== undefined ||
    (entry.bodySize ?? 0) > INLINE_BODY_LIMIT
  );
}

/** "<status> -->" per hop (one more dash each), then "<status> ---…> (final)". */
export function redirectLines(entry: LogEntry): string[] {
  const hops = Array.isArray(entry.redirects) ? entry.redirects : [];
  const lines = hops.map((hop, i) => {
    const n = hop.cookieCount ?? 0;
    const cookies = n > 0 ? ` (${n} ${n === 1 ? 'Cookie' : 'Cookies'})` : '';
    return `${hop.statusCode} ${'-'.repeat(i + 2)}> ${hop.url}${cookies}`;
  });
  if (entry.statusCode !== undefined) lines.push(`${entry.statusCode} ${'-'.repeat(hops.length + 3)}> (final)`);
  return lines;
}

export function addressText(address: SocketAddress | undefined): string {
  if (!address) return '';
  const port = address.port ? `:${address.port}` : '';
  const family = address.family ? ` (${address.family})` : '';
  return `${address.address ?? ''}${port}${family}`;
}

export interface DetailLine {
  depth: number;
  name: string;
  value?: string;
  tone?: 'good' | 'warn' | 'bad' | 'muted';
}

/** The "Network" section as indented name/value lines. */
export function networkLines(network: NetworkInfo): DetailLine[] {
  const lines: DetailLine[] = [];
  const { local, remote } = network.addresses ?? ({} as NetworkInfo['addresses']);
  lines.push({ depth: 0, name: 'local', value: addressText(local) });
  lines.push({ depth: 0, name: 'remote', value: addressText(remote) });
  const tls = network.tls;
  if (!tls) return lines;
  lines.push({ depth: 0, name: 'reused', value: String(!!tls.reused) });
  lines.push({ depth: 0, name: 'authorized', value: String(!!tls.authorized), tone: tls.authorized ? 'good' : 'warn' });
  lines.push(
    tls.authorizationError
      ? { depth: 0, name: 'authorizationError', value: tls.authorizationError, tone: 'bad' }
      : { depth: 0, name: 'authorizationError', value: 'null', tone: 'muted' },
  );
  if (tls.protocol) lines.push({ depth: 0, name: 'protocol', value: tls.protocol });
  if (tls.cipher) {
    lines.push({ depth: 0, name: 'cipher' });
    for (const key of ['name', 'standardName', 'version'] as const) {
      if (tls.cipher[key]) lines.push({ depth: 1, name: key, value: tls.cipher[key] });
    }
  }
  const cert = tls.peerCertificate;
  if (cert) {
    lines.push({ depth: 0, name: 'certificate' });
    for (const key of ['validFrom', 'validTo', 'fingerprint', 'serialNumber'] as const) {
      if (cert[key]) lines.push({ depth: 1, name: key, value: cert[key] });
    }
    const nameKeys = ['commonName', 'organization', 'organizationalUnit', 'locality', 'stateOrProvince', 'country'] as const;
    lines.push({ depth: 1, name: 'subject' });
    for (const key of [...nameKeys, 'alternativeNames'] as const) {
      const value = (cert.subject as Record<string, string | undefined>)?.[key];
      if (value) lines.push({ depth: 2, name: key, value });
    }
    lines.push({ depth: 1, name: 'issuer' });
    for (const key of nameKeys) {
      const value = cert.issuer?.[key];
      if (value) lines.push({ depth: 2, name: key, value });
    }
  }
  return lines;
}

/** "console-logs-2026-03-01T12-00-00-000Z.log" */
export function consoleLogFileName(now: Date = new Date()): string {
  return `console-logs-${now.toISOString().replace(/[:.]/g, '-')}.log`;
}
