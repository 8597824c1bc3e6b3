/** A name being typed: Enter or leaving the field commits, Escape drops it. */
export function RenameInput({
  value,
  onChange,
  onCommit,
  onCancel,
  label,
  placeholder,
  className,
}: {
  value: string;
  onChange: (value: string) => void;
  onCommit: () => void;
  onCancel: () => void;
  label: string;
  placeholder?: string;
  className?: string;
}) {
  return (
    <input
      className={className}
      aria-label={label}
      placeholder={placeholder}
      autoFocus
      value={value}
      onChange={(event) => onChange(event.target.value)}
      onBlur={onCommit}
      onKeyDown={(event) => {
        if (event.key === 'Enter') onCommit();
        else if (event.key === 'Escape') {
          event.stopPropagation();
          onCancel();
        }
      }}
    />
  );
}
