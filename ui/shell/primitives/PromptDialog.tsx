import { useState, type FormEvent } from 'react';
import { ModalFrame } from './ModalFrame';
import { IconClose } from '../icons';

export interface PromptDialogProps {
  title: string;
  label: string;
  initialValue?: string;
  onClose: () => void;
  onSubmit: (value: string) => void;
}

/** A one-field dialog. It never closes itself: the caller decides after `onSubmit`. */
export function PromptDialog({ title, label, initialValue = '', onClose, onSubmit }: PromptDialogProps) {
  const [value, setValue] = useState(initialValue);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const trimmed = value.trim();
    if (trimmed) onSubmit(trimmed);
  };

  return (
    <ModalFrame onClose={onClose} ariaLabel={title} className="tv-prompt">
      <form onSubmit={submit}>
        <div className="tv-dialog-head">
          <span className="tv-dialog-title">{title}</span>
          <button type="button" className="tv-icon-button" aria-label="Close" onClick={onClose}>
            <IconClose size={14} />
          </button>
        </div>
        <label className="tv-field-label" htmlFor="dialog-input">
          {label}
        </label>
        <input
          id="dialog-input"
          className="tv-input"
          value={value}
          autoFocus
          autoComplete="off"
          spellCheck={false}
          onChange={(event) => setValue(event.target.value)}
        />
        <div className="tv-dialog-actions">
          <button type="button" className="tv-button" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="tv-button tv-button-primary">
            Save
          </button>
        </div>
      </form>
    </ModalFrame>
  );
}
