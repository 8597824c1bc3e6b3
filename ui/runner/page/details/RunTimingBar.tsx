import type { ResponseTiming } from '../../../store/types';

const SEGMENTS = [
  { key: 'dnsMs', label: 'DNS', color: '#a78bfa' },
  { key: 'tcpMs', label: 'TCP', color: '#60a5fa' },
  { key: 'tlsMs', label: 'TLS', color: '#22d3ee' },
  { key: 'ttfbMs', label: 'Waiting', color: '#4ade80' },
  { key: 'downloadMs', label: 'Download', color: '#facc15' },
] as const;

export interface TimingSegment {
  label: string;
  color: string;
  ms: number;
  /** Share of the total, 0 to 100. */
  share: number;
}

/** The segments above 0 and the total they are shares of (the given total, else their sum). */
export function timingSegments(timing: Partial<ResponseTiming> | null | undefined): { segments: TimingSegment[]; total: number } {
  const present = SEGMENTS.map((s) => ({ label: s.label, color: s.color, ms: Number(timing?.[s.key]) || 0 })).filter((s) => s.ms > 0);
  const sum = present.reduce((acc, s) => acc + s.ms, 0);
  const given = Number(timing?.totalMs) || 0;
  const total = given > 0 ? given : sum;
  return { segments: present.map((s) => ({ ...s, share: total > 0 ? Math.min(100, (s.ms / total) * 100) : 0 })), total };
}

const ms = (value: number) => `${Math.round(value * 100) / 100}ms`;

export function RunTimingBar({ timing }: { timing: Partial<ResponseTiming> | null | undefined }) {
  const { segments, total } = timingSegments(timing);
  if (segments.length === 0) return null;
  return (
    <div className="tv-runner-timing" data-testid="run-timing-bar">
      <div className="tv-runner-timing-title">Request Timeline</div>
      <div className="tv-runner-timing-stack">
        {segments.map((s) => (
          <span key={s.label} title={`${s.label}: ${ms(s.ms)}`} style={{ width: `${s.share}%`, background: s.color }} />
        ))}
      </div>
      {segments.map((s) => (
        <div className="tv-runner-timing-line" key={s.label}>
          <span>{s.label}</span>
          <span className="tv-runner-timing-track">
            <span style={{ width: `${s.share}%`, background: s.color }} />
          </span>
          <span>{ms(s.ms)}</span>
        </div>
      ))}
      <div className="tv-runner-timing-line tv-runner-timing-total">
        <span>Total</span>
        <span />
        <span>{ms(total)}</span>
      </div>
    </div>
  );
}
