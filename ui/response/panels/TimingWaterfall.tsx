import type { ReactNode } from 'react';
import type { ResponseTiming } from '../../store/types';
import { HoverPopover } from './HoverPopover';

export interface TimingRow {
  label: string;
  duration: number;
  start: number;
  color: string;
  dashed: boolean;
}

export const TIMING_COLORS = {
  dns: '#f59e0b',
  tcp: '#7dd3fc',
  tls: '#3b82f6',
  waiting: '#ef4444',
  download: '#22c55e',
} as const;

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** The waterfall's rows, each starting where the one before ended. */
export function waterfallRows(timing: Partial<ResponseTiming> | null | undefined, isHttps: boolean): TimingRow[] {
  const t = timing ?? {};
  const pre = num(t.dnsMs) + num(t.tcpMs) + num(t.tlsMs);
  const waiting = Math.max(0, num(t.ttfbMs) - pre);
  const parts: Array<[string, number, string, boolean]> = [];
  if (typeof t.dnsMs === 'number') parts.push(['DNS Lookup', t.dnsMs, TIMING_COLORS.dns, false]);
  if (typeof t.tcpMs === 'number') parts.push(['TCP Handshake', t.tcpMs, TIMING_COLORS.tcp, false]);
  if (isHttps && typeof t.tlsMs === 'number') parts.push(['SSL Handshake', t.tlsMs, TIMING_COLORS.tls, false]);
  parts.push(['Waiting (TTFB)', waiting, TIMING_COLORS.waiting, true]);
  parts.push(['Download', num(t.downloadMs), TIMING_COLORS.download, false]);
  let start = 0;
  return parts.map(([label, duration, color, dashed]) => {
    const row = { label, duration, start, color, dashed };
    start += duration;
    return row;
  });
}

/** Left edge and width of a row's bar, in percent of the total. */
export function barGeometry(row: TimingRow, total: number): { left: number; width: number } {
  if (!(total > 0)) return { left: 0, width: 0 };
  return { left: (row.start / total) * 100, width: Math.max(1, (row.duration / total) * 100) };
}

/** Where the closing guide stands: the end of the last row, at most 100 %. */
export function endGuide(rows: TimingRow[], total: number): number {
  const last = rows[rows.length - 1];
  if (!(total > 0) || !last) return 100;
  return Math.min(100, ((last.start + last.duration) / total) * 100);
}

export interface TimingWaterfallProps {
  timing: ResponseTiming;
  isHttps: boolean;
  /** The trigger: the response time text. */
  children: ReactNode;
}

export function TimingWaterfall({ timing, isHttps, children }: TimingWaterfallProps) {
  const rows = waterfallRows(timing, isHttps);
  const total = num(timing?.totalMs);
  return (
    <HoverPopover width={420} testId="timing-waterfall" trigger={children} triggerClassName="tv-resp-time-trigger">
      <div className="tv-resp-popover-head tv-resp-split">
        <span>Response Time</span>
        <span>{num(timing?.totalMs)} ms</span>
      </div>
      <div className="tv-resp-waterfall">
        <div className="tv-resp-waterfall-guides" aria-hidden="true">
          <span className="tv-resp-guide" style={{ left: '0%' }} />
          <span className="tv-resp-guide" style={{ left: `${endGuide(rows, total)}%` }} />
        </div>
        {rows.map((row) => {
          const bar = barGeometry(row, total);
          return (
            <div className="tv-resp-waterfall-row" key={row.label} data-testid="waterfall-row">
              <span className="tv-resp-waterfall-label">{row.label}</span>
              <span className="tv-resp-waterfall-track">
                <span
                  className={row.dashed ? 'tv-resp-waterfall-bar tv-resp-dashed' : 'tv-resp-waterfall-bar'}
                  style={
                    row.dashed
                      ? { left: `${bar.left}%`, width: `${bar.width}%`, borderColor: row.color }
                      : { left: `${bar.left}%`, width: `${bar.width}%`, background: row.color }
                  }
                />
              </span>
              <span className="tv-resp-waterfall-ms">{row.duration} ms</span>
            </div>
          );
        })}
      </div>
      <div className="tv-resp-popover-foot tv-resp-split">
        <span>TTFB</span>
        <span>{num(timing?.ttfbMs)} ms</span>
      </div>
    </HoverPopover>
  );
}
