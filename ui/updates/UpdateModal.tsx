import { DialogHead } from '../shell/primitives/DialogHead';
import { ModalFrame } from '../shell/primitives/ModalFrame';
import { IconExternalLink } from '../shell/icons';
import { ReleaseNotes } from './ReleaseNotes';
import { updatePhaseTitles, type UpdatePhase } from './updateController';
import './updates.css';

export interface UpdateModalProps {
  isOpen: boolean;
  phase: UpdatePhase;
  version?: string;
  notes?: string;
  progressPercent: number;
  errorMessage?: string | null;
  onClose: () => void;
  onUpdate: () => void;
  onRestart: () => void;
  onSkipVersion: () => void;
  onRemindLater: () => void;
  onOpenReleaseNotes: () => void;
}

export default function UpdateModal(props: UpdateModalProps) {
  const { isOpen, phase, version, notes, progressPercent, errorMessage, onClose } = props;
  if (!isOpen) return null;
  const title = updatePhaseTitles[phase];
  const percent = Number.isFinite(progressPercent) ? progressPercent : 0;
  const filled = Math.min(100, Math.max(0, percent));
  return (
    <ModalFrame onClose={onClose} ariaLabel={title} className="tv-update-modal">
      <DialogHead title={title} onClose={onClose} closeLabel="Close update dialog" />
      {version && (
        <p className="tv-update-version">
          Version <span className="tv-mono">{version}</span>
        </p>
      )}
      {phase === 'downloading' && (
        <div className="tv-update-progress">
          <div className="tv-update-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={filled}>
            <div className="tv-update-bar-fill" style={{ width: `${filled}%` }} />
          </div>
          <span className="tv-update-percent">{`${Math.round(percent)}% downloaded`}</span>
        </div>
      )}
      {phase === 'error' && <p className="tv-update-error">{errorMessage || 'Update download failed. Please try again.'}</p>}
      {notes && notes.trim() !== '' && <ReleaseNotes notes={notes} />}
      <button type="button" className="tv-link-button" onClick={props.onOpenReleaseNotes}>
        View release notes <IconExternalLink size={12} />
      </button>
      <div className="tv-dialog-actions">
        {phase === 'available' && (
          <>
            <button type="button" className="tv-button" aria-label={`Skip version ${version ?? ''} and do not show it again`} onClick={props.onSkipVersion}>
              Skip this version
            </button>
            <span className="tv-dialog-actions-fill" />
            <button type="button" className="tv-button" aria-label="Remind me about this update in 24 hours" onClick={props.onRemindLater}>
              Remind later
            </button>
            <button type="button" className="tv-button tv-button-primary" onClick={props.onUpdate}>
              Update now
            </button>
          </>
        )}
        {phase === 'downloading' && (
          <button type="button" className="tv-button" onClick={onClose}>
            Hide
          </button>
        )}
        {phase === 'downloaded' && (
          <>
            <button type="button" className="tv-button" onClick={onClose}>
              Later
            </button>
            <button type="button" className="tv-button tv-button-primary" onClick={props.onRestart}>
              Restart now
            </button>
          </>
        )}
        {phase === 'error' && (
          <>
            <button type="button" className="tv-button" onClick={onClose}>
              Close
            </button>
            <button type="button" className="tv-button tv-button-primary" onClick={props.onUpdate}>
              Retry
            </button>
          </>
        )}
      </div>
    </ModalFrame>
  );
}
