import { DialogHead } from '../primitives/DialogHead';
import { ModalFrame } from '../primitives/ModalFrame';

export interface UnsavedChangesConfirmProps {
  isOpen: boolean;
  title?: string;
  description: string;
  alwaysDiscard: boolean;
  onAlwaysDiscardChange: (value: boolean) => void;
  onSave: () => void;
  onDontSave: () => void;
  onCancel: () => void;
}

/**
 * Asks before a tab with unsaved changes closes. It takes the properties of
 * the tab bar's unsaved-changes dialog, which replaces it when that lands.
 */
export function UnsavedChangesConfirm({
  isOpen,
  title = 'Save changes?',
  description,
  alwaysDiscard,
  onAlwaysDiscardChange,
  onSave,
  onDontSave,
  onCancel,
}: UnsavedChangesConfirmProps) {
  if (!isOpen) return null;
  return (
    <ModalFrame onClose={onCancel} ariaLabel={title} className="tv-unsaved">
      <DialogHead title={title} onClose={onCancel} />
      <p className="tv-dialog-text">{description}</p>
      <label className="tv-check">
        <input type="checkbox" checked={alwaysDiscard} onChange={(event) => onAlwaysDiscardChange(event.target.checked)} />
        Always discard unsaved changes when closing a tab
      </label>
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
