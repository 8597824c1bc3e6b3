import type { ThemePreview as Colours } from '../shell/themes';

/** A miniature window drawn in a theme's eight preview colours. */
export function ThemePreview({ colours }: { colours: Colours }) {
  const [bg, panel, rail, border, input, accent, text, muted] = colours;
  return (
    <svg viewBox="0 0 120 74" width={120} height={74} aria-hidden="true" className="tv-theme-preview">
      <rect x="0.5" y="0.5" width="119" height="73" rx="6" fill={bg} stroke={border} />
      <rect x="1" y="1" width="12" height="72" rx="5" fill={rail} />
      {[10, 18, 26].map((y) => (
        <rect key={y} x="4" y={y} width="6" height="5" rx="1" fill={muted} opacity="0.7" />
      ))}
      <rect x="13" y="1" width="28" height="72" fill={panel} />
      {[10, 17, 24, 31].map((y, i) => (
        <rect key={y} x="17" y={y} width={18 - i * 2} height="2.5" rx="1" fill={muted} />
      ))}
      {[0, 1, 2].map((i) => (
        <rect key={i} x={45 + i * 22} y="4" width="19" height="7" rx="1.5" fill={i === 0 ? input : panel} />
      ))}
      <rect x="45" y="11" width="19" height="1.5" fill={accent} />
      <rect x="45" y="16" width="70" height="10" rx="2" fill={input} stroke={border} strokeWidth="0.5" />
      <rect x="47" y="18.5" width="10" height="5" rx="1" fill={accent} opacity="0.8" />
      <rect x="104" y="18" width="10" height="6" rx="1.5" fill={accent} />
      <rect x="45" y="30" width="70" height="40" rx="2" fill={panel} stroke={border} strokeWidth="0.5" />
      {[0, 1, 2, 3, 4].map((i) => (
        <rect key={i} x="49" y={35 + i * 6.5} width={56 - i * 8} height="2.5" rx="1" fill={text} opacity={1 - i * 0.17} />
      ))}
    </svg>
  );
}
