import { useState, type ReactNode } from 'react';
import type { ResponseHeaders, ResponseRecord } from '../../store/types';
import { IconChevronDown, IconChevronRight, IconCopy, IconEnvironment } from '../../shell/icons';
import { headerLines, headerValueText, parseSetCookie, setCookieValues } from './headerText';

export interface TimelineHop {
  statusCode: number;
  url: string;
  kind: 'redirect' | 'final';
  cookies: string[];
  headers: ResponseHeaders | null;
}

const statusNumber = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** The hops of a response: each redirect, then the final answer, with the cookies and headers of each. */
export function timelineHops(data: ResponseRecord): TimelineHop[] {
  const hopsInfo = data.redirectHops ?? [];
  const cookieSets = data.redirectCookies ?? [];
  const hops: TimelineHop[] = (data.redirectChain ?? []).map((entry, i) => {
    const answeredBy = hopsInfo[i]?.url;
    const cookies = answeredBy === undefined ? undefined : cookieSets.find((set) => set.url === answeredBy)?.cookies;
    return {
      statusCode: statusNumber(entry?.statusCode),
      url: entry?.redirectUrl ?? '',
      kind: 'redirect',
      cookies: Array.isArray(cookies) ? cookies.filter((c) => typeof c === 'string') : [],
      headers: hopsInfo[i]?.headers ?? null,
    };
  });
  hops.push({
    statusCode: statusNumber(data.status),
    url: data.finalUrl ?? '',
    kind: 'final',
    cookies: setCookieValues(data.headers),
    headers: data.headers ?? null,
  });
  return hops;
}

export function statusClass(code: number): string {
  if (code >= 200 && code < 300) return 'tv-resp-status-2xx';
  if (code >= 300 && code < 400) return 'tv-resp-status-3xx';
  if (code >= 400 && code < 500) return 'tv-resp-status-4xx';
  if (code >= 500) return 'tv-resp-status-5xx';
  return 'tv-resp-status-other';
}

/** Host, and path with query, of a hop's URL; the whole text as host when it does not parse. */
export function splitUrl(url: string): { host: string; path: string } {
  if (!url) return { host: '(unknown)', path: '' };
  try {
    const parsed = new URL(url);
    return { host: parsed.host, path: parsed.pathname + parsed.search };
  } catch {
    return { host: url, path: '' };
  }
}

function copyText(text: string) {
  try {
    void navigator.clipboard.writeText(text).catch(() => {});
  } catch {
    // No clipboard.
  }
}

function cookieCells(text: string): { name: string; value: string; flags: string } {
  const parsed = parseSetCookie(text);
  if (parsed.kind === 'failed') return { name: '(unparsed)', value: text, flags: '—' };
  if (parsed.kind === 'empty') return { name: '', value: '', flags: '—' };
  const flags = [parsed.cookie.httpOnly ? 'HttpOnly' : '', parsed.cookie.secure ? 'Secure' : ''].filter(Boolean).join(', ');
  return { name: parsed.cookie.key, value: parsed.cookie.value, flags: flags || '—' };
}

function HopCard({ hop, position }: { hop: TimelineHop; position: number }) {
  const [open, setOpen] = useState(false);
  const { host, path } = splitUrl(hop.url);
  const count = hop.cookies.length;
  const headerEntries = Object.entries(hop.headers ?? {});
  return (
    <div className="tv-resp-hop" data-testid="timeline-hop">
      <span className={hop.kind === 'final' ? 'tv-resp-hop-dot tv-resp-hop-dot-final' : 'tv-resp-hop-dot'} />
      <div className="tv-resp-hop-card">
        <div className="tv-resp-hop-head">
          <button
            type="button"
            className="tv-icon-button"
            aria-label={open ? 'Collapse hop details' : 'Expand hop details'}
            aria-expanded={open}
            onClick={() => setOpen(!open)}
          >
            {open ? <IconChevronDown size={12} /> : <IconChevronRight size={12} />}
          </button>
          <span className="tv-resp-hop-title">Hop {position}</span>
          <span className="tv-resp-hop-kind">{hop.kind === 'final' ? 'Final' : 'Redirect'}</span>
          <span className={`tv-resp-status-chip ${statusClass(hop.statusCode)}`}>{hop.statusCode}</span>
          <span className="tv-resp-muted">•</span>
          <IconEnvironment size={12} />
          <span className="tv-resp-hop-url">
            <span className="tv-resp-hop-host">{host}</span>
            <span className="tv-resp-muted">{path}</span>
          </span>
          <span className="tv-resp-badge">
            {count} {count === 1 ? 'cookie' : 'cookies'}
          </span>
        </div>
        {open && (
          <div className="tv-resp-hop-body">
            <div className="tv-resp-hop-line">
              <span className="tv-resp-muted">{hop.kind === 'final' ? 'Final URL:' : 'Location:'}</span> {hop.url || '(unknown)'}
            </div>
            {count > 0 && (
              <CopyBox title={`Cookies (${count})`} copyTitle="Copy all cookies" onCopy={() => copyText(hop.cookies.join('\n'))}>
                <table className="tv-resp-table">
                  <thead>
                    <tr>
                      <th>Name</th>
                      <th>Value</th>
                      <th>Flags</th>
                    </tr>
                  </thead>
                  <tbody>
                    {hop.cookies.map((text, index) => {
                      const cells = cookieCells(text);
                      return (
                        <tr key={index}>
                          <td>{cells.name}</td>
                          <td className="tv-resp-cell-wrap">
                            <span>{cells.value}</span>
                            <button type="button" className="tv-resp-info-button" title="Copy cookie" onClick={() => copyText(text)}>
                              <IconCopy size={11} />
                            </button>
                          </td>
                          <td>{cells.flags}</td>
                        </tr>
                      );
                    })}
                  </tbody>
                </table>
              </CopyBox>
            )}
            {headerEntries.length === 0 ? (
              <div className="tv-resp-empty-note">No response headers captured for this hop.</div>
            ) : (
              <CopyBox
                title={`Response headers (${headerEntries.length})`}
                copyTitle="Copy all headers"
                onCopy={() => copyText(headerLines(hop.headers ?? {}))}
              >
                <table className="tv-resp-table">
                  <thead>
                    <tr>
                      <th>Header</th>
                      <th>Value</th>
                    </tr>
                  </thead>
                  <tbody>
                    {headerEntries.map(([name, value], index) => (
                      <tr key={`${name}-${index}`}>
                        <td>{name}</td>
                        <td className="tv-resp-cell-wrap">{headerValueText(value)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </CopyBox>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

/** A titled box whose head has a button copying all of it. */
function CopyBox({ title, copyTitle, onCopy, children }: { title: string; copyTitle: string; onCopy: () => void; children: ReactNode }) {
  return (
    <div className="tv-resp-box">
      <div className="tv-resp-box-head">
        <span>{title}</span>
        <button type="button" className="tv-resp-text-button" title={copyTitle} onClick={onCopy}>
          <IconCopy size={12} /> Copy
        </button>
      </div>
      {children}
    </div>
  );
}

export function RedirectTimeline({ data }: { data: ResponseRecord }) {
  const hops = timelineHops(data);
  return (
    <div className="tv-resp-timeline" data-testid="redirect-timeline">
      <span className="tv-resp-timeline-line" aria-hidden="true" />
      {hops.map((hop, index) => (
        <HopCard key={index} hop={hop} position={index + 1} />
      ))}
    </div>
  );
}
