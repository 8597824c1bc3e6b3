// The console's record of each exchange: INFO request and response lines, or
// with trace logging one TRACE entry completed when the response arrives.
// Every helper swallows its own failures: logging never breaks a send.
import { getStore } from '../store/store';
import { addLog, formatLogTime, updateLog } from '../store/slices/consoleSlice';
import type { LogEntry, LogRedirect, Request, ResponseRecord } from '../store/types';
import { redactBodyText, redactHeaders, redactUrl, redactValuesDeep, setOwn, type RedactionExtras } from './redaction';
import { readState } from './stateAccess';

export { formatLogTime };

/** Response bodies up to this many bytes are kept in trace entries. */
export const TRACE_BODY_LIMIT = 10_240;
/** Text bodies in trace entries are cut after this many characters. */
export const LOG_TEXT_LIMIT = 2000;

function traceEnabled(): boolean {
  try {
    return readState()?.settings?.enableTraceLogging === true;
  } catch {
    return false;
  }
}

/** Every entry passes the by-value redaction whole, so no field can carry a known secret. */
function write(entry: Partial<LogEntry>, extras?: RedactionExtras): void {
  getStore().dispatch(addLog(redactValuesDeep(entry, extras?.values)));
}

/** The plain-text form of a value for a log entry; texts are cut, objects are not. */
export function formatLogBody(value: unknown): string {
  if (value === null || value === undefined) return '<empty>';
  if (typeof value === 'string') {
    return value.length > LOG_TEXT_LIMIT ? `${value.slice(0, LOG_TEXT_LIMIT)}... (truncated)` : value;
  }
  if (typeof value === 'object') {
    try {
      const text = JSON.stringify(value, null, 2);
      if (text !== undefined) return text;
    } catch {
      // Fall through to the plain text form.
    }
  }
  return String(value);
}

/** Like formatLogBody, with sensitive fields redacted before the text is cut. */
function formatRedactedBody(
  value: unknown,
  headers: Record<string, unknown> | null | undefined,
  extras?: RedactionExtras,
): string {
  if (typeof value === 'string') return formatLogBody(redactBodyText(value, headers, extras));
  return formatLogBody(value);
}

export function logInfo(message: string, extra: Record<string, unknown> = {}, extras?: RedactionExtras): void {
  try {
    if (traceEnabled() && extra && 'method' in extra && extra.method !== undefined) return;
    // Built member by member: an object rest and spread made a slow record here,
    // slow again in every walk of the redaction.
    const entry: Record<string, unknown> = {};
    for (const key of Object.keys(extra ?? {})) if (key !== 'requestId') setOwn(entry, key, extra[key]);
    entry.level = 'INFO';
    entry.message = message;
    write(entry as Partial<LogEntry>, extras);
  } catch {
    // Logging must never fail a send.
  }
}

export function logError(message: string, extras?: RedactionExtras): void {
  try {
    write({ level: 'ERROR', message }, extras);
  } catch {
    // Logging must never fail a send.
  }
}

export function logWarn(message: string, extras?: RedactionExtras): void {
  try {
    write({ level: 'WARN', message }, extras);
  } catch {
    // Logging must never fail a send.
  }
}

/**
 * The TRACE entry of a request. `url` should already be redacted by the
 * caller when it names the request's own secret query keys; it is redacted
 * here again by the common rules.
 */
export function logTraceRequest(
  request: Request | null | undefined,
  url: string,
  headers: Record<string, unknown>,
  wireBody: unknown,
  requestId: string,
  extras?: RedactionExtras,
): void {
  try {
    if (!traceEnabled()) return;
    const method = String(request?.method ?? 'GET').toUpperCase();
    const shownUrl = redactUrl(url, extras);
    const entry: Partial<LogEntry> = {
      level: 'TRACE',
      message: `${method} ${shownUrl}`,
      method,
      url: shownUrl,
      requestId,
      requestHeaders: redactHeaders(headers, extras),
    };
    if (wireBody !== null && wireBody !== undefined && wireBody !== '') {
      entry.requestBody = formatRedactedBody(wireBody, headers, extras);
    }
    write(entry, extras);
  } catch {
    // Logging must never fail a send.
  }
}

export function logResponseInfo(response: ResponseRecord, requestId: string, extras?: RedactionExtras): void {
  try {
    if (traceEnabled()) return;
    write({
      level: 'INFO',
      requestId,
      message: `Response ${response.status} in ${response.time}ms`,
      statusCode: response.status,
      statusText: response.statusText,
      responseTime: response.time,
    }, extras);
  } catch {
    // Logging must never fail a send.
  }
}

/** One item per followed redirect, with the number of cookies that hop set. */
export function summarizeRedirects(response: Pick<ResponseRecord, 'redirectChain' | 'redirectHops' | 'redirectCookies'>): LogRedirect[] {
  const chain = Array.isArray(response?.redirectChain) ? response.redirectChain : [];
  const hops = Array.isArray(response?.redirectHops) ? response.redirectHops : [];
  const cookies = Array.isArray(response?.redirectCookies) ? response.redirectCookies : [];
  return chain.map((entry, i) => {
    const hopUrl = hops[i]?.url;
    const set = hopUrl === undefined ? undefined : cookies.find((c) => c?.url === hopUrl);
    return {
      statusCode: entry.statusCode,
      url: entry.redirectUrl,
      cookieCount: Array.isArray(set?.cookies) ? set.cookies.length : 0,
    };
  });
}

export function logTraceResponse(response: ResponseRecord, requestId: string, extras?: RedactionExtras): void {
  try {
    if (!traceEnabled() || !requestId) return;
    const size = typeof response.size === 'number' ? response.size : 0;
    const updates: Partial<LogEntry> = {
      statusCode: response.status,
      statusText: response.statusText,
      responseTime: response.time,
      responseHeaders: redactHeaders(response.headers as Record<string, unknown>, extras),
      network: response.network,
      bodySize: size,
    };
    const redirects = summarizeRedirects(response).map((item) => ({ ...item, url: redactUrl(item.url, extras) }));
    if (redirects.length > 0) updates.redirects = redirects;
    if (size > 0 && size <= TRACE_BODY_LIMIT) {
      updates.responseBody = formatRedactedBody(response.body, response.headers as Record<string, unknown>, extras);
    }
    getStore().dispatch(updateLog({ requestId, updates: redactValuesDeep(updates, extras?.values) }));
  } catch {
    // Logging must never fail a send.
  }
}

// ------------------------------------------------------------------ as text

function headerLines(headers: Record<string, unknown> | undefined): string[] {
  if (!headers) return [];
  return Object.keys(headers).map((name) => {
    const value = headers[name];
    return `${name}: ${Array.isArray(value) ? value.join(',') : String(value ?? '')}`;
  });
}

function addressLine(label: string, address: { address?: string; port?: number; family?: string } | undefined): string {
  const text = `${label}: ${address?.address ?? ''}:${address?.port ?? ''} ${address?.family ?? ''}`;
  return text.replace(/\s+$/, '');
}

function networkLines(network: LogEntry['network']): string[] {
  if (!network) return [];
  const lines = ['--- Network ---'];
  if (network.addresses) {
    lines.push(addressLine('Local', network.addresses.local), addressLine('Remote', network.addresses.remote));
  }
  const tls = network.tls;
  if (tls) {
    const cipher = `${tls.cipher?.name ?? ''} ${tls.cipher?.version ?? ''}`.trim();
    lines.push(
      `TLS: protocol=${tls.protocol ?? ''} cipher=${cipher} reused=${tls.reused ? 'yes' : 'no'} authorized=${tls.authorized ? 'yes' : 'no'}`,
    );
    const cert = tls.peerCertificate;
    const subject = cert?.subject?.commonName;
    const issuer = cert?.issuer?.commonName;
    if (cert && (subject || issuer || cert.validTo)) {
      lines.push(`Cert: subjectCN=${subject ?? ''} issuerCN=${issuer ?? ''} validTo=${cert.validTo ?? ''}`);
    }
  }
  return lines;
}

function redirectLines(entry: LogEntry): string[] {
  const redirects = entry.redirects;
  if (!Array.isArray(redirects) || redirects.length === 0) return [];
  const lines = ['--- Redirects ---'];
  redirects.forEach((item, i) => {
    const n = item.cookieCount ?? 0;
    const cookies = n > 0 ? ` (${n} ${n === 1 ? 'Cookie' : 'Cookies'})` : '';
    lines.push(`${item.statusCode} ${'-'.repeat(i + 2)}> ${item.url}${cookies}`);
  });
  if (entry.statusCode) lines.push(`${entry.statusCode} ${'-'.repeat(redirects.length + 3)}> (final)`);
  return lines;
}

function hasKeys(value: Record<string, unknown> | undefined): value is Record<string, unknown> {
  return !!value && Object.keys(value).length > 0;
}

function entryBlock(entry: LogEntry): string {
  let head = `${entry.timestamp} ${entry.level} ${entry.message}`;
  if (entry.statusCode) {
    const status = entry.statusText ? `${entry.statusCode} ${entry.statusText}` : String(entry.statusCode);
    head += ` — ${status} in ${entry.responseTime}ms`;
  }
  const lines = [head];
  if (entry.level === 'TRACE') {
    lines.push(...networkLines(entry.network));
    lines.push(...redirectLines(entry));
    if (hasKeys(entry.requestHeaders)) lines.push('--- Request Headers ---', ...headerLines(entry.requestHeaders));
    if (entry.requestBody !== undefined && entry.requestBody !== null) lines.push('--- Body ---', entry.requestBody);
    if (hasKeys(entry.responseHeaders)) lines.push('--- Response Headers ---', ...headerLines(entry.responseHeaders));
    if (entry.responseBody !== undefined && entry.responseBody !== null) {
      lines.push('--- Response Body ---', entry.responseBody);
    }
  }
  return lines.join('\n');
}

/** The console as plain text for copying and saving: one block per entry, blocks split by an empty line. */
export function formatLogsAsText(entries: readonly LogEntry[] | null | undefined): string {
  if (!entries || entries.length === 0) return '';
  return entries.map(entryBlock).join('\n\n');
}
