import './primitives.css';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { IconCheck, IconChevronDown, IconSearch } from '../icons';
import { useEscapeLayer } from './escapeStack';

export interface CustomSelectOption {
  id: string;
  label: string;
  icon?: ReactNode;
}

export interface CustomSelectProps {
  items: CustomSelectOption[];
  value?: string | null;
  onChange: (id: string | null) => void;
  placeholder?: string;
  icon?: ReactNode;
  className?: string;
  buttonClassName?: string;
  menuWidthClass?: string;
  align?: 'end' | 'start';
  includeNullOptionLabel?: string;
  topAction?: { label: string; onClick: () => void };
  disabled?: boolean;
  menuClassName?: string;
  itemClassName?: string;
  selectedItemClassName?: string;
  showCheckmark?: boolean;
  searchable?: boolean;
}

interface Row {
  id: string | null;
  label: string;
  icon?: ReactNode;
}

const cx = (...names: (string | false | null | undefined)[]) => names.filter(Boolean).join(' ');

export function CustomSelect({
  items,
  value,
  onChange,
  placeholder = 'Select…',
  icon,
  className,
  buttonClassName,
  menuWidthClass = 'tv-select-menu-default-width',
  align = 'end',
  includeNullOptionLabel,
  topAction,
  disabled = false,
  menuClassName,
  itemClassName,
  selectedItemClassName,
  showCheckmark = false,
  searchable = false,
}: CustomSelectProps) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const [query, setQuery] = useState('');
  const wrapperRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);

  const selectedKey = value ?? '';
  const selected = items.find((item) => item.id === selectedKey);
  const noValue = value === null || value === undefined || value === '';

  const rows: Row[] = useMemo(() => {
    const needle = query.toLowerCase();
    const options = needle ? items.filter((item) => item.label.toLowerCase().includes(needle)) : items;
    const list: Row[] = options.map((o) => ({ id: o.id, label: o.label, icon: o.icon }));
    if (includeNullOptionLabel !== undefined) list.unshift({ id: null, label: includeNullOptionLabel });
    return list;
  }, [items, query, includeNullOptionLabel]);

  const latest = useRef({ rows, highlight, onChange });
  latest.current = { rows, highlight, onChange };

  const close = () => setOpen(false);

  const choose = (row: Row | undefined) => {
    if (!row) return;
    latest.current.onChange(row.id);
    setOpen(false);
  };

  const toggle = () => {
    if (disabled) return;
    if (open) {
      setOpen(false);
      return;
    }
    setHighlight(0);
    setQuery('');
    setOpen(true);
  };

  useEscapeLayer(open, close);

  useEffect(() => {
    if (!open) return;
    if (searchable) searchRef.current?.focus();
    const onKeyDown = (event: KeyboardEvent) => {
      const { rows: list, highlight: at } = latest.current;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        if (list.length === 0) return;
        const delta = event.key === 'ArrowDown' ? 1 : -1;
        setHighlight((at + delta + list.length) % list.length);
      } else if (event.key === 'Enter') {
        event.preventDefault();
        const row = list[at];
        if (!row) return;
        latest.current.onChange(row.id);
        setOpen(false);
      }
    };
    const onMouseDown = (event: MouseEvent) => {
      if (!wrapperRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('keydown', onKeyDown);
    document.addEventListener('mousedown', onMouseDown);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      document.removeEventListener('mousedown', onMouseDown);
    };
  }, [open, searchable]);

  const buttonLabel = selected?.label || placeholder || 'Select option';

  return (
    <div ref={wrapperRef} className={cx('tv-select', className)}>
      <button
        type="button"
        className={cx('tv-select-button', buttonClassName)}
        aria-label={buttonLabel}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? 'custom-select-menu' : undefined}
        disabled={disabled}
        onClick={toggle}
      >
        {icon ?? selected?.icon}
        <span className="tv-select-text">{selected ? selected.label : placeholder}</span>
        <IconChevronDown size={12} className={cx('tv-select-chevron', open && 'tv-select-chevron-open')} />
      </button>
      {open && (
        <div
          id="custom-select-menu"
          role="listbox"
          className={cx('tv-select-menu', align === 'start' ? 'tv-select-menu-start' : 'tv-select-menu-end', menuWidthClass, menuClassName)}
        >
          {searchable && (
            <div className="tv-select-search">
              <IconSearch size={12} />
              <input
                ref={searchRef}
                className="tv-input"
                placeholder="Search…"
                aria-label="Search…"
                value={query}
                onChange={(event) => {
                  setQuery(event.target.value);
                  setHighlight(0);
                }}
                onKeyDown={(event) => {
                  // Typing stays in the field; only the navigation keys reach the list.
                  if (!['ArrowDown', 'ArrowUp', 'Enter', 'Escape'].includes(event.key)) event.stopPropagation();
                }}
              />
            </div>
          )}
          {topAction && (
            <button
              type="button"
              className="tv-select-top-action"
              onClick={() => {
                topAction.onClick();
                setOpen(false);
              }}
            >
              {topAction.label}
            </button>
          )}
          {rows.map((row, index) => {
            const isSelected = row.id === null ? noValue : row.id === selectedKey;
            return (
              <div
                key={row.id ?? '\u0000null'}
                id={`custom-opt-${index}`}
                role="option"
                aria-selected={isSelected}
                className={cx(
                  'tv-select-option',
                  itemClassName,
                  index === highlight && 'tv-select-option-highlighted',
                  isSelected && cx('tv-select-option-selected', selectedItemClassName),
                )}
                onMouseEnter={() => setHighlight(index)}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => choose(row)}
              >
                {row.icon}
                <span className="tv-select-option-label">{row.label}</span>
                {showCheckmark && isSelected && <IconCheck size={12} className="tv-select-check" />}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
