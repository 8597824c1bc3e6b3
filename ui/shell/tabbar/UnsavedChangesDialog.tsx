import { DialogHead } from '../primitives/DialogHead';
import { ModalFrame } from '../primitives/ModalFrame';
import { IconInfo } from '../icons';

const DISCARD_TIP =
  "You'll no longer be prompted to save changes when closing a tab. You can change this anytime from your Settings.";

export interface UnsavedChangesDialogProps {
  isOpen: boolean;
  title?: string;
  description: string;
  alwaysDiscard: boolean;
  onAlwaysDiscardChange: (value: boolean) => void;
  onSave: () => void;
  onDontSave: () => void;
  onCancel: () => void;
}

export function UnsavedChangesDialog({
  isOpen,
  title = 'Save changes?',
  description,
  alwaysDiscard,
  onAlwaysDiscardChange,
  onSave,
  onDontSave,
  onCancel,
}: UnsavedChangesDialogProps) {
  if (!isOpen) return null;
  return (
    <ModalFrame onClose={onCancel} ariaLabel={title} className="tv-unsaved">
      <DialogHead title={title} onClose={onCancel} />
      <p className="tv-dialog-text">{description}</p>
      <div className="tv-check-row">
        <label className="tv-check">
          <input type="checkbox" checked={alwaysDiscard} onChange={(event) => onAlwaysDiscardChange(event.target.checked)} />
          Always discard unsaved changes when closing a tab
        </label>
        <span className="tv-info-tip" role="img" title={DISCARD_TIP} aria-label={DISCARD_TIP}>
          <IconInfo size={12} />
        </span>
      </div>
      <div className="tv-dialog-actions tv-dialog-actions-split">
        <button type="button" className="tv-button" onClick={onDontSave}>
          Don't Save
        </button>
        <span className="tv-dialog-actions-fill" />
        <button type="button" className="tv-button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="tv-button tv-button-primary" onClick={onSave}>
          Save
        </button>
      </div>
    </ModalFrame>
  );
}
