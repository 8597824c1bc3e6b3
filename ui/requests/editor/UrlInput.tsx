import { lazy, memo, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ClipboardEvent, type KeyboardEvent, type PointerEvent } from 'react';
import { toast } from 'sonner';
import { PendingDialog } from '../../shell/app/PendingView';
import { useAppDispatch } from '../../store/hooks';
import { reconcileRequestPathParams, syncQueryParamsFromUrl, updateRequestInTab, updateRequestUrl } from '../../store/slices/tabsSlice';
import { applyCompletion, openPlaceholderAt, urlSuggestions, type OpenPlaceholder, type UrlSuggestion } from './completion';
import { curlChangesOf } from './curlPaste';
import { highlightVariableSegments, tokenAt, type HighlightMaps, type HighlightSegment } from './highlight';
import { HighlightLayer } from './HighlightLayer';
import { registerPendingEdit } from './pendingEdits';
import { characterIndexAt, fontOf, textMeasurer } from './textMeasure';
import { VariableCard } from './VariableCard';

const CodeSnippetForTab = lazy(() => import('../../importexport/snippets/CodeSnippetDialog'));

export const PATH_PARAMS_DELAY_MS = 400;
export const QUERY_SYNC_DELAY_MS = 300;
export const URL_LIST_CLOSE_DELAY_MS = 150;
export const URL_PLACEHOLDER = 'Enter URL or paste cURL request';
const LIST_GAP = 4;
const LIST_MIN_WIDTH = 200;
const LIST_MAX_WIDTH = 320;
const CARD_HIDE_DELAY_MS = 100;

function paddingLeft(element: HTMLElement): number {
  return parseFloat(getComputedStyle(element).paddingLeft) || 0;
}

interface CardState {
  token: HighlightSegment;
  /** Centre of the token, from the field's left edge. */
  centre: number;
}

const TabVariablesInspector = lazy(() => import('../../environments/VariablesInspector'));

export interface UrlInputProps {
  tabId: string;
  url: string;
  maps: HighlightMaps;
  placeholder?: string;
}

function UrlInputInner({ tabId, url, maps, placeholder = URL_PLACEHOLDER }: UrlInputProps) {
  const dispatch = useAppDispatch();
  const inputRef = useRef<HTMLInputElement>(null);
  const wrapRef = useRef<HTMLDivElement>(null);
  const [scrollLeft, setScrollLeft] = useState(0);
  const [open, setOpen] = useState<OpenPlaceholder | null>(null);
  const [highlight, setHighlight] = useState(0);
  const [listLeft, setListLeft] = useState(0);
  const [card, setCard] = useState<CardState | null>(null);
  const [dialog, setDialog] = useState<'code' | 'variables' | null>(null);

  // ------------------------------------------------ delayed parameter sync
  const latestUrl = useRef(url);
  const timers = useRef<{ path?: ReturnType<typeof setTimeout>; query?: ReturnType<typeof setTimeout> }>({});
  const unregister = useRef<(() => void) | null>(null);

  const settle = () => {
    if (timers.current.path === undefined && timers.current.query === undefined) {
      unregister.current?.();
      unregister.current = null;
    }
  };
  const runPath = useCallback(() => {
    clearTimeout(timers.current.path);
    timers.current.path = undefined;
    dispatch(reconcileRequestPathParams({ tabId, url: latestUrl.current }));
    settle();
  }, [dispatch, tabId]);
  const runQuery = useCallback(() => {
    clearTimeout(timers.current.query);
    timers.current.query = undefined;
    dispatch(syncQueryParamsFromUrl({ tabId, url: latestUrl.current }));
    settle();
  }, [dispatch, tabId]);
  const flush = useCallback(() => {
    if (timers.current.query !== undefined) runQuery();
    if (timers.current.path !== undefined) runPath();
  }, [runPath, runQuery]);

  const storeUrl = (next: string) => {
    latestUrl.current = next;
    dispatch(updateRequestUrl({ tabId, url: next }));
    clearTimeout(timers.current.path);
    clearTimeout(timers.current.query);
    timers.current.path = setTimeout(runPath, PATH_PARAMS_DELAY_MS);
    timers.current.query = setTimeout(runQuery, QUERY_SYNC_DELAY_MS);
    if (!unregister.current) unregister.current = registerPendingEdit(tabId, flush);
  };

  useEffect(() => {
    latestUrl.current = url;
  }, [url]);
  useEffect(
    () => () => {
      // Closing the tab view mid-delay still applies the sync.
      flush();
    },
    [flush],
  );

  // ------------------------------------------------ highlighting
  const segments = useMemo(() => highlightVariableSegments(url, maps), [url, maps]);
  const syncScroll = () => setScrollLeft(inputRef.current?.scrollLeft ?? 0);

  // ------------------------------------------------ completion
  const items = useMemo(() => (open ? urlSuggestions(open.typed, maps) : []), [open, maps]);
  const listShown = open !== null && items.length > 0;
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const updateCompletion = (text: string, caret: number | null) => {
    const input = inputRef.current;
    const found = caret === null ? null : openPlaceholderAt(text, caret);
    if (!found) {
      setOpen(null);
      return;
    }
    if (!open || open.start !== found.start) setHighlight(0);
    setOpen(found);
    if (input && caret !== null) {
      const x = paddingLeft(input) + textMeasurer.measure(text.slice(0, caret), fontOf(input)) - input.scrollLeft;
      setListLeft(Math.max(0, Math.min(x, input.clientWidth - LIST_MIN_WIDTH)));
    }
  };

  const accept = (item: UrlSuggestion | undefined) => {
    const input = inputRef.current;
    if (!item || !open || !input) return;
    const caret = input.selectionStart ?? url.length;
    const result = applyCompletion(url, caret, open.start, item.label);
    storeUrl(result.text);
    setOpen(null);
    requestAnimationFrame(() => {
      input.focus();
      input.setSelectionRange(result.caret, result.caret);
      syncScroll();
    });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (!listShown) return;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const delta = event.key === 'ArrowDown' ? 1 : -1;
      setHighlight((h) => (h + delta + items.length) % items.length);
    } else if ((event.key === 'Enter' && !event.ctrlKey && !event.metaKey) || event.key === 'Tab') {
      event.preventDefault();
      accept(items[highlight]);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      setOpen(null);
    }
  };

  // ------------------------------------------------ tool tip card
  const pointer = useRef<{ x: number; y: number } | null>(null);
  const frame = useRef<number | null>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const segmentsRef = useRef(segments);
  segmentsRef.current = segments;

  const cardFor = (token: HighlightSegment, input: HTMLInputElement): CardState => {
    const font = fontOf(input);
    const start = textMeasurer.measure(url.slice(0, token.start), font);
    const end = textMeasurer.measure(url.slice(0, token.end), font);
    return { token, centre: paddingLeft(input) + (start + end) / 2 - input.scrollLeft };
  };

  const probePointer = () => {
    frame.current = null;
    const input = inputRef.current;
    const at = pointer.current;
    if (!input || !at) return;
    const rect = input.getBoundingClientRect();
    const x = at.x - rect.left - paddingLeft(input) + input.scrollLeft;
    const index = characterIndexAt(input.value, x, fontOf(input));
    const token = index < 0 ? null : tokenAt(segmentsRef.current, index);
    if (token) {
      if (hideTimer.current) clearTimeout(hideTimer.current);
      setCard((current) => (current && current.token.start === token.start && current.token.text === token.text ? current : cardFor(token, input)));
    }
  };

  const onPointerMove = (event: PointerEvent<HTMLInputElement>) => {
    pointer.current = { x: event.clientX, y: event.clientY };
    if (frame.current === null) frame.current = requestAnimationFrame(probePointer);
  };

  const hideCardSoon = () => {
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => setCard(null), CARD_HIDE_DELAY_MS);
  };

  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      if (hideTimer.current) clearTimeout(hideTimer.current);
      if (closeTimer.current) clearTimeout(closeTimer.current);
    },
    [],
  );

  useEffect(() => {
    if (!card) return;
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') setCard(null);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [card]);

  // ------------------------------------------------ paste
  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    const text = event.clipboardData?.getData('text') ?? '';
    const changes = curlChangesOf(text);
    if (!changes) return;
    event.preventDefault();
    dispatch(updateRequestInTab({ tabId, changes }));
    if (typeof changes.url === 'string') latestUrl.current = changes.url;
    toast.success('cURL imported successfully');
  };

  return (
    <div ref={wrapRef} className="tv-url-input" data-testid="url-input-wrap">
      <div className="tv-url-field">
        <HighlightLayer segments={segments} scrollLeft={scrollLeft} />
        <input
          ref={inputRef}
          className="tv-url-input-field"
          value={url}
          placeholder={placeholder}
          aria-label="Request URL"
          data-testid="url-input"
          spellCheck={false}
          autoComplete="off"
          onChange={(event) => {
            storeUrl(event.target.value);
            updateCompletion(event.target.value, event.target.selectionStart);
            syncScroll();
          }}
          onSelect={(event) => {
            updateCompletion(event.currentTarget.value, event.currentTarget.selectionStart);
            syncScroll();
          }}
          onScroll={syncScroll}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
          onPointerMove={onPointerMove}
          onPointerLeave={hideCardSoon}
          onClick={(event) => {
            const input = event.currentTarget;
            const token = tokenAt(segments, input.selectionStart ?? -1);
            if (token) setCard(cardFor(token, input));
          }}
          onFocus={() => {
            if (closeTimer.current) clearTimeout(closeTimer.current);
          }}
          onBlur={() => {
            if (closeTimer.current) clearTimeout(closeTimer.current);
            closeTimer.current = setTimeout(() => setOpen(null), URL_LIST_CLOSE_DELAY_MS);
          }}
        />
        {listShown && (
          <div
            className="tv-url-list"
            role="listbox"
            data-testid="url-autocomplete"
            style={{ left: listLeft, top: `calc(100% + ${LIST_GAP}px)`, minWidth: LIST_MIN_WIDTH, maxWidth: LIST_MAX_WIDTH, maxHeight: 220 }}
          >
            {items.map((item, index) => (
              <div
                key={`${item.kind}:${item.label}`}
                role="option"
                aria-selected={index === highlight}
                className={`tv-url-option${index === highlight ? ' tv-url-option-active' : ''}`}
                onMouseDown={(event) => event.preventDefault()}
                onMouseEnter={() => setHighlight(index)}
                onClick={() => accept(item)}
              >
                <span className={`tv-url-option-label tv-var-${item.kind === 'environment' ? 'env' : item.kind}`}>{item.label}</span>
                <span className="tv-url-option-detail">{item.detail}</span>
              </div>
            ))}
          </div>
        )}
        {card && (
          <div
            className="tv-var-card"
            role="tooltip"
            data-testid="variable-card"
            style={{ left: card.centre }}
            onPointerEnter={() => hideTimer.current && clearTimeout(hideTimer.current)}
            onPointerLeave={hideCardSoon}
          >
            <VariableCard token={card.token} maps={maps} />
          </div>
        )}
      </div>
      <div className="tv-url-tools">
        <button type="button" className="tv-icon-button" aria-label="Generate code" title="Generate code" onClick={() => setDialog('code')}>
          {'</>'}
        </button>
        <button type="button" className="tv-icon-button" aria-label="Variables in request" title="Variables in request" onClick={() => setDialog('variables')}>
          {'{x}'}
        </button>
      </div>
      {dialog === 'code' && (
        <Suspense fallback={null}>
          <CodeSnippetForTab tabId={tabId} onClose={() => setDialog(null)} />
        </Suspense>
      )}
      {dialog === 'variables' && (
        <Suspense fallback={null}>
          <TabVariablesInspector tabId={tabId} onClose={() => setDialog(null)} />
        </Suspense>
      )}
    </div>
  );
}

/** The URL field of a request tab. */
export const UrlInput = memo(UrlInputInner);

/** The URL shown highlighted, accepting no input. */
export const ReadOnlyUrlInput = memo(function ReadOnlyUrlInput({ value, maps }: { value: string; maps: HighlightMaps }) {
  const segments = useMemo(() => highlightVariableSegments(value, maps), [value, maps]);
  const [scrollLeft, setScrollLeft] = useState(0);
  return (
    <div className="tv-url-input tv-url-input-readonly">
      <div className="tv-url-field">
        <HighlightLayer segments={segments} scrollLeft={scrollLeft} />
        <input
          className="tv-url-input-field"
          value={value}
          readOnly
          aria-label="Request URL"
          data-testid="url-input"
          onScroll={(event) => setScrollLeft(event.currentTarget.scrollLeft)}
        />
      </div>
    </div>
  );
});
