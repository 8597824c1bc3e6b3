import { useRef } from 'react';
import { IconCheck, IconClose } from '../shell/icons';

/**
 * A name being typed: Enter, leaving the field or the check button commits the
 * text, Escape or the cross drops it. The field holds the typed text itself until
 * then, so a keystroke renders nothing and costs what typing in a bare input costs.
 */
export function RenameInput({
  initial,
  onCommit,
  onCancel,
  label,
  placeholder,
  className,
  buttons = false,
}: {
  initial: string;
  onCommit: (typed: string) => void;
  onCancel: () => void;
  label: string;
  placeholder?: string;
  className?: string;
  /** Check and cross buttons beside the field. */
  buttons?: boolean;
}) {
  const field = useRef<HTMLInputElement>(null);
  // The field may be blurred while it is removed after Enter, Escape or a button:
  // that blur must neither end the rename twice nor commit what Escape dropped.
  const ended = useRef(false);
  const end = (commit: boolean) => {
    if (ended.current) return;
    ended.current = true;
    if (commit) onCommit(field.current?.value ?? initial);
    else onCancel();
  };
  // WebKit lays a text field out on its own, without its ancestors, unless it is a
  // flex or grid item: the box keeps it out of the row, or each key lays out the page
  // from the root and repaints the whole main panel (about 17 ms a key).
  const input = (
    <span className="tv-rename-box">
      <input
        ref={field}
        className={className}
        aria-label={label}
        placeholder={placeholder}
        autoFocus
        defaultValue={initial}
        onBlur={() => end(true)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') end(true);
          else if (event.key === 'Escape') {
            event.stopPropagation();
            end(false);
          }
        }}
      />
    </span>
  );
  if (!buttons) return input;
  // The buttons keep the focus in the field, so its blur never ends the rename first.
  return (
    <span className="tv-rename-field">
      {input}
      <button type="button" title="Save" aria-label="Save" onMouseDown={(e) => e.preventDefault()} onClick={() => end(true)}>
        <IconCheck size={14} />
      </button>
      <button type="button" title="Cancel" aria-label="Cancel" onMouseDown={(e) => e.preventDefault()} onClick={() => end(false)}>
        <IconClose size={14} />
      </button>
    </span>
  );
}
