import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { IconCheck, IconChevronDown } from '../shell/icons';

export interface SettingsSelectItem {
  id: string;
  label: string;
}

export interface SettingsSelectProps {
  items: SettingsSelectItem[];
  selectedId: string | null | undefined;
  onChange: (id: string | null) => void;
  placeholder?: string;
  icon?: ReactNode;
  className?: string;
  triggerClassName?: string;
  menuWidthClass?: string;
  includeNullOptionLabel?: string;
  topAction?: { label: string; onClick: () => void };
  renderItem?: (item: SettingsSelectItem, selected: boolean) => ReactNode;
  renderSelected?: (item: SettingsSelectItem | undefined) => ReactNode;
  portal?: boolean;
  ariaLabel?: string;
}

/** The dialog's own dropdown: a plain list, keyboard driven, no search. */
export function SettingsSelect({
  items,
  selectedId,
  onChange,
  placeholder = 'Select…',
  icon,
  className,
  triggerClassName,
  menuWidthClass = 'tv-settings-menu-width',
  includeNullOptionLabel,
  topAction,
  renderItem,
  renderSelected,
  portal = false,
  ariaLabel,
}: SettingsSelectProps) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const [at, setAt] = useState<{ left: number; top: number; width: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const rows: { id: string | null; label: string }[] = [
    ...(includeNullOptionLabel ? [{ id: null, label: includeNullOptionLabel }] : []),
    ...items,
  ];
  const live = useRef({ rows, highlight });
  live.current = { rows, highlight };
  const selected = items.find((i) => i.id === selectedId);

  const choose = (id: string | null) => {
    onChange(id);
    setOpen(false);
  };

  useLayoutEffect(() => {
    if (!open || !portal) return;
    const rect = button.current?.getBoundingClientRect();
    if (rect) setAt({ left: rect.left, top: rect.bottom + 4, width: rect.width });
  }, [open, portal]);

  useEffect(() => {
    if (!open) return;
    setHighlight(0);
    const onKey = (event: KeyboardEvent) => {
      const { rows: r, highlight: h } = live.current;
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        setOpen(false);
      } else if (event.key === 'ArrowDown') {
        event.preventDefault();
        setHighlight((h + 1) % r.length);
      } else if (event.key === 'ArrowUp') {
        event.preventDefault();
        setHighlight((h - 1 + r.length) % r.length);
      } else if (event.key === 'Enter') {
        event.preventDefault();
        event.stopPropagation();
        if (r[h]) {
          onChangeRef.current(r[h].id);
          setOpen(false);
        }
      }
    };
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (button.current?.contains(target) || menu.current?.contains(target)) return;
      setOpen(false);
    };
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('mousedown', onPress, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('mousedown', onPress, true);
    };
  }, [open]);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;

  const list = (
    <div
      ref={menu}
      role="listbox"
      className={['tv-menu tv-settings-menu', portal ? null : menuWidthClass].filter(Boolean).join(' ')}
      style={portal && at ? { position: 'fixed', left: at.left, top: at.top, width: at.width, zIndex: 2000 } : undefined}
    >
      {topAction && (
        <div className="tv-menu-item" role="option" aria-selected={false} onClick={() => (setOpen(false), topAction.onClick())}>
          <span className="tv-menu-label">{topAction.label}</span>
        </div>
      )}
      {rows.map((row, index) => {
        const isSelected = row.id === (selectedId ?? null);
        return (
          <div
            key={row.id ?? '__none'}
            id={`dropdown-opt-${index}`}
            role="option"
            aria-selected={isSelected}
            className={['tv-menu-item', index === highlight && 'tv-menu-highlighted'].filter(Boolean).join(' ')}
            onMouseEnter={() => setHighlight(index)}
            onClick={() => choose(row.id)}
          >
            {renderItem && row.id !== null ? (
              renderItem(row as SettingsSelectItem, isSelected)
            ) : (
              <>
                <span className="tv-menu-label">{row.label}</span>
                {isSelected && <IconCheck size={12} />}
              </>
            )}
          </div>
        );
      })}
    </div>
  );

  return (
    <div className={['tv-settings-select', className].filter(Boolean).join(' ')}>
      <button
        ref={button}
        type="button"
        className={['tv-settings-select-trigger', triggerClassName].filter(Boolean).join(' ')}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={ariaLabel}
        onClick={() => setOpen((o) => !o)}
      >
        {icon}
        <span className="tv-settings-select-text">{renderSelected ? renderSelected(selected) : (selected?.label ?? placeholder)}</span>
        <IconChevronDown size={12} />
      </button>
      {open && (portal ? createPortal(list, document.body) : list)}
    </div>
  );
}
