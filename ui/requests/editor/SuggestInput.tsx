import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { filterHeaderSuggestions, HEADER_SUGGESTIONS, type HeaderSuggestion } from './headerSuggestions';

export const SUGGEST_MIN_WIDTH = 280;
const PAGE = 5;

export interface SuggestInputProps {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  ariaLabel?: string;
  suggestions?: readonly HeaderSuggestion[];
  testId?: string;
  disabled?: boolean;
}

function SuggestInputInner({ value, onChange, placeholder, ariaLabel, suggestions = HEADER_SUGGESTIONS, testId, disabled }: SuggestInputProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const [box, setBox] = useState<{ left: number; top: number; width: number } | null>(null);

  const items = useMemo(() => (open ? filterHeaderSuggestions(value, suggestions) : []), [open, value, suggestions]);

  // The list is drawn into the body and follows the field on scrolling and resizing.
  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      const rect = inputRef.current?.getBoundingClientRect();
      if (rect) setBox({ left: rect.left, top: rect.bottom + 2, width: Math.max(SUGGEST_MIN_WIDTH, rect.width) });
    };
    place();
    window.addEventListener('scroll', place, true);
    window.addEventListener('resize', place);
    return () => {
      window.removeEventListener('scroll', place, true);
      window.removeEventListener('resize', place);
    };
  }, [open]);

  useEffect(() => {
    if (highlight >= items.length) setHighlight(Math.max(0, items.length - 1));
  }, [items.length, highlight]);

  const pick = (item: HeaderSuggestion | undefined) => {
    if (!item) return;
    onChange(item.name);
    setOpen(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (!open || items.length === 0) {
      if (event.key === 'ArrowDown') setOpen(true);
      return;
    }
    const last = items.length - 1;
    const move = (to: number) => {
      event.preventDefault();
      setHighlight(Math.max(0, Math.min(last, to)));
    };
    switch (event.key) {
      case 'ArrowDown':
        return move(highlight + 1);
      case 'ArrowUp':
        return move(highlight - 1);
      case 'PageDown':
        return move(highlight + PAGE);
      case 'PageUp':
        return move(highlight - PAGE);
      case 'Home':
        return move(0);
      case 'End':
        return move(last);
      case 'Enter':
        event.preventDefault();
        return pick(items[highlight]);
      case 'Escape':
        event.preventDefault();
        event.stopPropagation();
        setOpen(false);
        return;
      default:
    }
  };

  return (
    <>
      <input
        ref={inputRef}
        className="tv-kv-input"
        value={value}
        placeholder={placeholder}
        aria-label={ariaLabel ?? placeholder}
        aria-autocomplete="list"
        aria-expanded={open && items.length > 0}
        data-testid={testId}
        disabled={disabled}
        spellCheck={false}
        autoComplete="off"
        onFocus={() => {
          setOpen(true);
          setHighlight(0);
        }}
        onBlur={() => setOpen(false)}
        onChange={(event) => {
          onChange(event.target.value);
          setOpen(true);
          setHighlight(0);
        }}
        onKeyDown={onKeyDown}
      />
      {open &&
        items.length > 0 &&
        createPortal(
          <div
            className="tv-suggest-list"
            role="listbox"
            data-testid="header-suggestions"
            style={box ? { left: box.left, top: box.top, minWidth: box.width } : { minWidth: SUGGEST_MIN_WIDTH }}
          >
            {items.map((item, index) => (
              <div
                key={item.name}
                role="option"
                aria-selected={index === highlight}
                className={`tv-suggest-option${index === highlight ? ' tv-suggest-option-active' : ''}`}
                ref={index === highlight ? (el) => el?.scrollIntoView?.({ block: 'nearest' }) : undefined}
                onMouseDown={(event) => event.preventDefault()}
                onMouseEnter={() => setHighlight(index)}
                onClick={() => pick(item)}
              >
                <span className="tv-suggest-name">{item.name}</span>
                <span className="tv-suggest-description">{item.description}</span>
              </div>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}

/** A key field that suggests the standard header names. */
export const SuggestInput = memo(SuggestInputInner);
