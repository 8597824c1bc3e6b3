import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { IconClose, IconFilter } from '../shell/icons';

export const SUGGEST_DEBOUNCE_MS = 100;
export const MAX_SHOWN_SUGGESTIONS = 8;

export interface JsonPathFilterBarProps {
  visible: boolean;
  value: string;
  onChange: (value: string) => void;
  /** Applies the filter; with a text, to that text (a suggestion just taken). */
  onApply: (value?: string) => void;
  onClear: () => void;
  onClose: () => void;
  suggestions: string[];
  /** Window keys reach only the bar of the viewer on screen. */
  keysActive?: boolean;
}

/** Suggestions containing the text (any case), the first eight; none for an empty text. */
export function matchingSuggestions(suggestions: readonly string[], text: string): string[] {
  if (text === '') return [];
  const needle = text.toLowerCase();
  return suggestions.filter((s) => s.toLowerCase().includes(needle)).slice(0, MAX_SHOWN_SUGGESTIONS);
}

/** The suggestions one level below `entry` ("entry." or "entry["), the first eight, without duplicates. */
export function childSuggestions(suggestions: readonly string[], entry: string): string[] {
  const out: string[] = [];
  for (const s of suggestions) {
    if (s !== entry && (s.startsWith(`${entry}.`) || s.startsWith(`${entry}[`)) && !out.includes(s)) out.push(s);
    if (out.length === MAX_SHOWN_SUGGESTIONS) break;
  }
  return out;
}

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || !!target.closest('input, textarea, select, [contenteditable="true"], .cm-editor');
}

export function JsonPathFilterBar({
  visible,
  value,
  onChange,
  onApply,
  onClear,
  onClose,
  suggestions,
  keysActive = true,
}: JsonPathFilterBarProps) {
  const [list, setList] = useState<string[]>([]);
  const [highlight, setHighlight] = useState(-1);
  const [anchor, setAnchor] = useState<{ left: number; top: number; width: number } | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  // Set when a suggestion wrote the text, cleared by the user's next edit.
  const applied = useRef(false);

  useEffect(() => {
    if (visible) inputRef.current?.focus();
    else {
      setList([]);
      setHighlight(-1);
    }
  }, [visible]);

  useEffect(() => {
    if (!visible) return undefined;
    const timer = setTimeout(() => {
      if (applied.current) return;
      setList(matchingSuggestions(suggestions, value));
      setHighlight(-1);
    }, SUGGEST_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [value, suggestions, visible]);

  const take = (entry: string) => {
    applied.current = true;
    const children = childSuggestions(suggestions, entry);
    onChange(entry);
    setHighlight(-1);
    if (children.length > 0) setList(children);
    else {
      setList([]);
      onApply(entry);
    }
  };

  // Window keys while the bar is shown: move, take, apply, close.
  const state = useRef({ list, highlight, value });
  state.current = { list, highlight, value };
  useEffect(() => {
    if (!visible || !keysActive) return undefined;
    const onKey = (event: KeyboardEvent) => {
      // Keys typed into another field of the window are that field's.
      if (event.target !== inputRef.current && isEditable(event.target)) return;
      const { list: shown, highlight: at } = state.current;
      if (event.key === 'ArrowDown' && shown.length > 0) {
        event.preventDefault();
        setHighlight(at < 0 ? 0 : Math.min(shown.length - 1, at + 1));
      } else if (event.key === 'ArrowUp' && shown.length > 0) {
        event.preventDefault();
        setHighlight(at <= 0 ? 0 : at - 1);
      } else if (event.key === 'Enter') {
        event.preventDefault();
        if (at >= 0 && at < shown.length) take(shown[at]);
        else {
          setList([]);
          onApply();
        }
      } else if (event.key === 'Escape') {
        onClose();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  // The list floats over the page under the input, following it.
  const open = visible && list.length > 0;
  useLayoutEffect(() => {
    if (!open) return undefined;
    const place = () => {
      const rect = inputRef.current?.getBoundingClientRect();
      if (rect) setAnchor({ left: rect.left, top: rect.bottom + 2, width: rect.width });
    };
    place();
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [open]);

  return (
    <div className={visible ? 'tv-resp-bar tv-resp-bar-open' : 'tv-resp-bar'} data-testid="jsonpath-filter-bar" aria-hidden={!visible} inert={!visible}>
      <IconFilter size={13} />
      <input
        ref={inputRef}
        className="tv-input tv-resp-bar-input"
        placeholder="Filter using JSONPath e.g. $.store.*"
        aria-label="JSONPath filter"
        value={value}
        spellCheck={false}
        autoComplete="off"
        onChange={(event) => {
          applied.current = false;
          onChange(event.target.value);
        }}
      />
      <button type="button" className="tv-icon-button" title="Clear filters" aria-label="Clear filters" onClick={onClear}>
        <IconClose size={13} />
      </button>
      {open &&
        anchor &&
        createPortal(
          <ul className="tv-resp-suggestions" role="listbox" data-testid="jsonpath-suggestions" style={{ left: anchor.left, top: anchor.top, minWidth: anchor.width }}>
            {list.map((entry, index) => (
              <li
                key={entry}
                role="option"
                aria-selected={index === highlight}
                className={index === highlight ? 'tv-resp-suggestion tv-resp-suggestion-active' : 'tv-resp-suggestion'}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => take(entry)}
              >
                {entry}
              </li>
            ))}
          </ul>,
          document.body,
        )}
    </div>
  );
}
