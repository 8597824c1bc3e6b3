import { useEffect, useRef, useState } from 'react';
import './sidebar.css';

export interface DescriptionPopoverProps {
  description?: string;
  onChange: (description: string) => void;
  variableName?: string;
}

export function DescriptionPopover({ description, onChange, variableName }: DescriptionPopoverProps) {
  const [open, setOpen] = useState(false);
  const boxRef = useRef<HTMLSpanElement>(null);

  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      if (boxRef.current && !boxRef.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onMouseDown);
    return () => document.removeEventListener('mousedown', onMouseDown);
  }, [open]);

  return (
    <span className="tv-description" ref={boxRef}>
      <button
        type="button"
        className={description ? 'tv-description-button tv-description-set' : 'tv-description-button'}
        aria-label={description ? 'Edit description' : 'Add description'}
        title={description || 'Add description'}
        onClick={() => setOpen((o) => !o)}
      >
        ≡
      </button>
      {open && (
        <span className="tv-description-popover" role="dialog" aria-label="Description">
          <label className="tv-field-label">
            Description
            <textarea
              className="tv-input tv-description-text"
              rows={3}
              autoFocus
              placeholder={`Describe ${variableName || 'this variable'}…`}
              value={description ?? ''}
              onChange={(event) => onChange(event.target.value)}
            />
          </label>
        </span>
      )}
    </span>
  );
}
