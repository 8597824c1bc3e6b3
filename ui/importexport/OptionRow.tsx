import type { ReactNode } from 'react';

/** A titled option of the import and export dialogs: its label and hint, then its control. */
export function OptionRow({ title, hint, children }: { title: string; hint?: string; children: ReactNode }) {
  return (
    <div className="tv-import-option">
      <div>
        <div className="tv-import-option-title">{title}</div>
        {hint && <div className="tv-import-option-hint">{hint}</div>}
      </div>
      <div className="tv-import-option-control">{children}</div>
    </div>
  );
}
