// Size and address texts of the response views.

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export function formatBytes(bytes: number | null | undefined): string {
  const n = typeof bytes === 'number' && Number.isFinite(bytes) ? bytes : 0;
  if (n < KB) return `${n} B`;
  if (n < MB) return `${(n / KB).toFixed(1)} KB`;
  if (n < GB) return `${(n / MB).toFixed(2)} MB`;
  return `${(n / GB).toFixed(2)} GB`;
}

/** "host:port", with an IPv6 address in brackets; the address alone without a port; empty when both are missing. */
export function formatHostPort(address: string | null | undefined, port?: number | string | null): string {
  const host = address ?? '';
  const hasPort = port !== undefined && port !== null && port !== '';
  if (!hasPort) return host;
  return `${host.includes(':') ? `[${host}]` : host}:${port}`;
}
