import { IconClose } from '../icons';

/** A dialog's title row; with `onClose` it carries the close button. */
export function DialogHead({ title, onClose, closeLabel = 'Close dialog' }: { title: string; onClose?: () => void; closeLabel?: string }) {
  return (
    <div className="tv-dialog-head">
      <span className="tv-dialog-title">{title}</span>
      {onClose && (
        <button type="button" className="tv-icon-button" aria-label={closeLabel} onClick={onClose}>
          <IconClose size={14} />
        </button>
      )}
    </div>
  );
}
