import type { ReactNode } from 'react';

export function SettingRow({ title, help, children }: { title: string; help?: ReactNode; children?: ReactNode }) {
  return (
    <div className="tv-setting-row">
      <div className="tv-setting-text">
        <div className="tv-setting-title">{title}</div>
        {help && <div className="tv-setting-help">{help}</div>}
      </div>
      {children && <div className="tv-setting-control">{children}</div>}
    </div>
  );
}

export function Toggle({ label, checked, onChange }: { label: string; checked: boolean; onChange: (value: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      className={checked ? 'tv-toggle tv-toggle-on' : 'tv-toggle'}
      onClick={() => onChange(!checked)}
    >
      <span className="tv-toggle-knob" />
    </button>
  );
}

export const Code = ({ children }: { children: ReactNode }) => <code className="tv-setting-code">{children}</code>;
