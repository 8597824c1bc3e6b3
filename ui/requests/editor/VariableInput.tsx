import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { toast } from 'sonner';
import { useAppDispatch } from '../../store/hooks';
import { upsertActiveEnvVariable } from '../../store/slices/environmentsSlice';
import { applyCompletion, fieldSuggestions, openPlaceholderAt, SOURCE_MARKS, type OpenPlaceholder } from './completion';
import { useEditScope } from './editScope';
import { highlightVariableSegments, MASK, tokenAt, type HighlightMaps } from './highlight';
import { HighlightLayer } from './HighlightLayer';
import { useHeldEdit } from './heldEdit';
import type { RequestLookups, ScopedVariableEntry } from './variableLookups';

export const LIST_CLOSE_DELAY_MS = 150;
export const UNRESOLVED_TITLE = 'Unresolved — double-click to add';

const EMPTY_MAPS: HighlightMaps = { env: {}, collection: {}, vaultKeys: new Set() };

// -------------------------------------------------------------- list

export function VariableAutocompleteList({
  items,
  highlight,
  onPick,
  onHover,
}: {
  items: readonly ScopedVariableEntry[];
  highlight: number;
  onPick: (item: ScopedVariableEntry) => void;
  onHover: (index: number) => void;
}) {
  return (
    <div className="tv-var-list" role="listbox" data-testid="variable-autocomplete">
      {items.map((item, index) => {
        const secret = item.type === 'secret';
        return (
          <div
            key={`${item.source}:${item.key}`}
            role="option"
            aria-selected={index === highlight}
            className={`tv-var-option${index === highlight ? ' tv-var-option-active' : ''}`}
            onMouseDown={(event) => event.preventDefault()}
            onMouseEnter={() => onHover(index)}
            onClick={() => onPick(item)}
          >
            <span className={`tv-var-source tv-var-source-${item.source}`}>{SOURCE_MARKS[item.source]}</span>
            <span className="tv-var-option-key">{item.key}</span>
            <span className="tv-var-option-value">
              {secret ? (
                <>
                  <span aria-label="Secret">🔒</span> {MASK}
                </>
              ) : (
                item.value
              )}
            </span>
          </div>
        );
      })}
    </div>
  );
}

// -------------------------------------------------------------- quick add

export function QuickAddPopover({
  name,
  onAdd,
  onCancel,
}: {
  name: string;
  onAdd: (value: string) => void;
  onCancel: () => void;
}) {
  const [value, setValue] = useState('');
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => inputRef.current?.focus(), []);
  return (
    <div className="tv-quick-add" role="dialog" aria-label="Add variable" data-testid="quick-add-popover">
      <div className="tv-quick-add-line">
        Add <code>{name}</code> to environment
      </div>
      <input
        ref={inputRef}
        className="tv-input"
        placeholder="Value"
        aria-label="Value"
        value={value}
        onChange={(event) => setValue(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            onAdd(value);
          } else if (event.key === 'Escape') {
            event.preventDefault();
            event.stopPropagation();
            onCancel();
          }
        }}
      />
      <div className="tv-quick-add-actions">
        <button type="button" className="tv-button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="tv-button tv-button-primary" onClick={() => onAdd(value)}>
          Add
        </button>
      </div>
    </div>
  );
}

// -------------------------------------------------------------- input

export interface VariableInputProps {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  /** Passed by the table so its rows share one set of lookups. */
  lookups?: RequestLookups;
  ariaLabel?: string;
  testId?: string;
  disabled?: boolean;
  className?: string;
}

function VariableInputInner({ value, onChange, placeholder, lookups, ariaLabel, testId, disabled, className }: VariableInputProps) {
  const dispatch = useAppDispatch();
  const scope = useEditScope();
  const inputRef = useRef<HTMLInputElement>(null);
  const [text, setText] = useState(value ?? '');
  const [scrollLeft, setScrollLeft] = useState(0);
  const [open, setOpen] = useState<OpenPlaceholder | null>(null);
  const [highlight, setHighlight] = useState(0);
  const [quickAdd, setQuickAdd] = useState<string | null>(null);

  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const passedOn = useRef(value ?? '');
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const passOnNow = useCallback((next: string) => {
    if (next === passedOn.current) return;
    passedOn.current = next;
    onChangeRef.current(next);
  }, []);
  const typing = useHeldEdit(scope, passOnNow);
  const passOn = (next: string) => {
    typing.drop();
    passOnNow(next);
  };
  const flush = typing.flush;
  const schedule = typing.hold;

  // A value from outside replaces the local copy.
  useEffect(() => {
    const incoming = value ?? '';
    if (incoming === passedOn.current) return;
    typing.drop();
    passedOn.current = incoming;
    setText(incoming);
  }, [value, typing]);

  // Unmounting (a row removed, a tab closed) passes on what was typed: the held edit does that.
  useEffect(
    () => () => {
      if (closeTimer.current) clearTimeout(closeTimer.current);
    },
    [],
  );

  const maps = lookups?.field ?? EMPTY_MAPS;
  const segments = useMemo(
    () => highlightVariableSegments(text, maps, { maskSecrets: true, showSources: true, unresolvedTitle: UNRESOLVED_TITLE, placeholder }),
    [text, maps, placeholder],
  );

  const items = useMemo(() => (open ? fieldSuggestions(open.typed, lookups?.scoped ?? []) : []), [open, lookups]);
  const listShown = open !== null && items.length > 0;

  const syncScroll = () => setScrollLeft(inputRef.current?.scrollLeft ?? 0);

  const updateCompletion = (nextText: string, caret: number | null) => {
    const found = caret === null ? null : openPlaceholderAt(nextText, caret);
    setOpen(found);
    if (!found) setHighlight(0);
    else if (!open || open.start !== found.start) setHighlight(0);
  };

  const pick = (item: ScopedVariableEntry) => {
    const input = inputRef.current;
    if (!open || !input) return;
    const caret = input.selectionStart ?? text.length;
    const result = applyCompletion(text, caret, open.start, item.key);
    setText(result.text);
    passOn(result.text);
    setOpen(null);
    requestAnimationFrame(() => {
      input.setSelectionRange(result.caret, result.caret);
      syncScroll();
    });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (!listShown) return;
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setHighlight((h) => Math.min(h + 1, items.length - 1));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setHighlight((h) => Math.max(h - 1, 0));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const item = items[highlight];
      if (item) pick(item);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      setOpen(null);
    }
  };

  const isKnown = (name: string) =>
    Object.prototype.hasOwnProperty.call(maps.env, name) ||
    Object.prototype.hasOwnProperty.call(maps.collection, name) ||
    (lookups?.scoped ?? []).some((entry) => entry.key === name);

  const onDoubleClick = () => {
    const caret = inputRef.current?.selectionStart;
    if (caret == null) return;
    const token = tokenAt(segments, caret);
    if (!token || token.kind !== 'unresolved' || !token.name) return;
    if (token.name.startsWith('vault:') || token.name.startsWith('$') || isKnown(token.name)) return;
    setQuickAdd(token.name);
  };

  const addVariable = (name: string, variableValue: string) => {
    setQuickAdd(null);
    if (!lookups?.hasActiveEnvironment) {
      toast.error('Select an environment to add variables to.');
      return;
    }
    dispatch(upsertActiveEnvVariable({ key: name, value: variableValue }));
    toast.success(`Added "${name}" to active environment.`, { duration: 2500 });
  };

  return (
    <div className={['tv-var-input', disabled ? 'tv-var-input-disabled' : null, className].filter(Boolean).join(' ')}>
      <HighlightLayer segments={segments} scrollLeft={scrollLeft} />
      <input
        ref={inputRef}
        className="tv-var-input-field"
        value={text}
        aria-label={ariaLabel ?? placeholder}
        data-testid={testId}
        disabled={disabled}
        spellCheck={false}
        autoComplete="off"
        onChange={(event) => {
          const next = event.target.value;
          setText(next);
          schedule(next);
          updateCompletion(next, event.target.selectionStart);
          syncScroll();
        }}
        onSelect={(event) => {
          updateCompletion(event.currentTarget.value, event.currentTarget.selectionStart);
          syncScroll();
        }}
        onScroll={syncScroll}
        onKeyDown={onKeyDown}
        onFocus={() => {
          if (closeTimer.current) clearTimeout(closeTimer.current);
        }}
        onBlur={() => {
          flush();
          if (closeTimer.current) clearTimeout(closeTimer.current);
          closeTimer.current = setTimeout(() => setOpen(null), LIST_CLOSE_DELAY_MS);
        }}
        onDoubleClick={onDoubleClick}
        onWheel={(event) => {
          if (event.deltaX !== 0 && inputRef.current) {
            inputRef.current.scrollLeft += event.deltaX;
            syncScroll();
          }
        }}
      />
      {listShown && <VariableAutocompleteList items={items} highlight={highlight} onPick={pick} onHover={setHighlight} />}
      {quickAdd !== null && (
        <QuickAddPopover name={quickAdd} onCancel={() => setQuickAdd(null)} onAdd={(v) => addVariable(quickAdd, v)} />
      )}
    </div>
  );
}

/** A value cell: highlighting, completion and quick add; hands its value on shortly after typing stops. */
export const VariableInput = memo(VariableInputInner);
