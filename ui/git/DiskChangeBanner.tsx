import type { DiskChangeState } from './gitSyncService';
import './gitSync.css';

interface Props {
  state: DiskChangeState;
  onImport: () => void;
  onSkip: () => void;
  onDismiss: () => void;
}

/** Told when the repository changed on disk while the program had changes too. */
export default function DiskChangeBanner({ state, onImport, onSkip, onDismiss }: Props) {
  if (state === 'idle') return null;
  if (state === 'importing') {
    return (
      <div className="tv-disk-banner" role="status" data-testid="disk-change-banner">
        <span className="tv-disk-spinner" aria-hidden="true" />
        <span>Importing changes from disk…</span>
      </div>
    );
  }
  return (
    <div className="tv-disk-banner tv-disk-conflict" role="alertdialog" aria-label="Files updated on disk" data-testid="disk-change-banner">
      <div className="tv-disk-head">
        <span className="tv-disk-warn" aria-hidden="true">⚠</span>
        <strong>Files updated on disk</strong>
        <button type="button" className="tv-disk-dismiss" title="Dismiss" aria-label="Dismiss" onClick={onDismiss}>
          ×
        </button>
      </div>
      <p>Local changes may be overwritten.</p>
      <div className="tv-disk-actions">
        <button type="button" className="tv-button tv-button-primary" onClick={onImport}>
          Import
        </button>
        <button type="button" className="tv-button" onClick={onSkip}>
          Skip
        </button>
      </div>
    </div>
  );
}
