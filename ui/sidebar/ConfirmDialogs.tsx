import { useEffect, useRef } from 'react';
import { DialogHead, ModalFrame } from '../shell/primitives';
import './sidebar.css';

export interface ConfirmDialogProps {
  title: string;
  message: string;
  confirmLabel?: string;
  cancelLabel?: string;
  onConfirm: () => void;
  onCancel: () => void;
}

/** A question with two answers; Enter anywhere confirms. */
export function ConfirmDialog({
  title,
  message,
  confirmLabel = 'Delete',
  cancelLabel = 'Cancel',
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const confirm = useRef(onConfirm);
  confirm.current = onConfirm;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Enter' || event.defaultPrevented) return;
      event.preventDefault();
      confirm.current();
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, []);
  return (
    <ModalFrame onClose={onCancel} ariaLabel={title} className="tv-confirm">
      <DialogHead title={title} onClose={onCancel} />
      <p className="tv-dialog-text">{message}</p>
      <div className="tv-dialog-actions">
        <button type="button" className="tv-button" data-testid="confirm-cancel" onClick={onCancel}>
          {cancelLabel}
        </button>
        <button type="button" className="tv-button tv-button-danger" data-testid="confirm-ok" onClick={onConfirm}>
          {confirmLabel}
        </button>
      </div>
    </ModalFrame>
  );
}

export interface ConfirmDeleteDialogProps {
  title?: string;
  message: string;
  onConfirm: () => void;
  onCancel: () => void;
}

/** A delete question; a click outside the box cancels. */
export function ConfirmDeleteDialog({ title = 'Confirm Delete', message, onConfirm, onCancel }: ConfirmDeleteDialogProps) {
  return (
    <ModalFrame onClose={onCancel} ariaLabel={title} className="tv-confirm">
      <DialogHead title={title} />
      <p className="tv-dialog-text">{message}</p>
      <div className="tv-dialog-actions">
        <button type="button" className="tv-button" data-testid="confirm-cancel" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="tv-button tv-button-danger" data-testid="confirm-ok" autoFocus onClick={onConfirm}>
          Delete
        </button>
      </div>
    </ModalFrame>
  );
}
