import { forwardRef, memo, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type Ref } from 'react';
import type { CodeEditorHandle, CodeEditorLanguage } from '../editor/CodeEditor';
import { useEditorFont } from '../editor/editorSettings';
import { nextMatchIndex, SEARCH_MATCH_CLASS, SCROLL_MARGIN_PX, type SearchPosition } from '../editor/codeSearch';
import { IndentedText, LineIndex, MatchList, PieceSearch, PieceText, scrollTopForLine, visibleWindow } from './hugeText';
import { HUGE_TEXT_MIN_CHARS, isUtf8Pieces, withIndentation, type ShownText } from './textPieces';
import { pause } from './turn';

export { HUGE_TEXT_MIN_CHARS };
/** Characters indexed between looks at the clock. */
const INDEX_STEP_CHARS = 256 << 10;
/** Time spent indexing before the event loop gets a turn; well under a frame's worth of a long task. */
const INDEX_TURN_MS = 12;
/** Characters searched between looks at the clock. */
const SEARCH_STEP_CHARS = 1 << 20;
/** How often the lines indexed so far are shown while the rest is indexed. */
const PUBLISH_EVERY_MS = 150;
/** Lines drawn beyond each edge of the viewport. */
const OVERSCAN_LINES = 20;
/** Units of one line drawn (bytes of UTF-8 pieces); the rest of a longer line is marked cut (Copy and Save still take it all). */
export const MAX_DRAWN_LINE_CHARS = 100_000;
/** Viewport height assumed before the view is laid out. */
const FALLBACK_VIEWPORT_PX = 600;
export const CURRENT_MATCH_CLASS = 'tv-huge-current';

export interface HugeTextViewProps {
  /** The text, or the pieces it comes in (never joined here; UTF-8 ones decoded a drawn line at a time). */
  text: ShownText;
  /** Called with the share of the text indexed so far, 0 to 1. */
  onProgress?: (share: number) => void;
  /**
   * Taken and ignored: wrapping would make every line's height depend on its
   * text, which a view that never measures lines cannot place. Long lines
   * scroll sideways instead.
   */
  wrap?: boolean;
  /** Taken and ignored: the text is drawn plain, without syntax colours. */
  language?: CodeEditorLanguage;
  testId?: string;
  ariaLabel?: string;
}

interface SearchState {
  matches: MatchList | null;
  current: number;
  found: number;
}

interface Progress {
  lineCount: number;
  indexedChars: number;
  done: boolean;
}

/** The lines of the text shown: found in it, or (formatted JSON without its indentation) read with the indentation put back. */
type Lines = LineIndex | IndentedText;

function linesOf(text: ShownText): Lines {
  if (typeof text === 'string') return new LineIndex(new PieceText([text]));
  if (!isUtf8Pieces(text)) return new LineIndex(new PieceText(text.pieces));
  const bytes = new PieceText(text.bytes);
  const lines = text.lines;
  if (lines?.indentedLength !== undefined) {
    return IndentedText.noted(bytes, lines.marks, lines.count, lines.indentedLength) ?? new LineIndex(new PieceText([...withIndentation(text.bytes)]));
  }
  // Line starts the formatter noted need not be looked for again.
  return (lines && LineIndex.noted(bytes, lines.marks, lines.count)) || new LineIndex(bytes);
}

function progressOf(index: Lines): Progress {
  return { lineCount: index.lineCount, indexedChars: index.indexedChars, done: index.done };
}

function drawLine(index: Lines, line: number, matches: MatchList | null, current: number) {
  const start = index.lineStart(line);
  const end = index.lineEnd(line);
  const drawnEnd = Math.min(end, start + MAX_DRAWN_LINE_CHARS);
  const text = index.text.slice(start, drawnEnd);
  const cut = drawnEnd < end ? <span key="cut" className="tv-huge-cut">…</span> : null;
  if (!matches || matches.length === 0) return [text, cut];
  const parts: ReactNode[] = [];
  // Matches are in the text's units, the drawn line's text in UTF-16 units: walked forward, match by match.
  let walkedChars = 0;
  let walkedUnits = start;
  const at = (offset: number) => {
    walkedChars = Math.min(text.length, index.text.charsOf(text, offset - walkedUnits, walkedChars));
    walkedUnits = offset;
    return walkedChars;
  };
  let shown = 0;
  for (let i = matches.firstEndingAfter(start); i < matches.length && matches.fromAt(i) < drawnEnd; i++) {
    const from = at(Math.max(start, matches.fromAt(i)));
    const to = at(Math.min(drawnEnd, matches.toAt(i)));
    if (from > shown) parts.push(text.slice(shown, from));
    parts.push(
      <mark key={i} className={i === current ? `${SEARCH_MATCH_CLASS} ${CURRENT_MATCH_CLASS}` : SEARCH_MATCH_CLASS}>
        {text.slice(from, to)}
      </mark>,
    );
    shown = to;
  }
  if (shown < text.length) parts.push(text.slice(shown));
  parts.push(cut);
  return parts;
}

/**
 * A read-only view of a very large text: only the lines on screen are drawn,
 * cut from the pieces as they are drawn, and the lines are found in small
 * steps with turns of the event loop between them. Its handle searches like
 * the code editor's, so the find bar drives it the same way; it has no
 * editor view. Mount one per text (give it a new key when the text changes).
 * Its parent's renders (a count, the suggestions coming in) leave it alone:
 * drawing its lines again joined the stretch in which it mounts.
 */
export const HugeTextView = memo(forwardRef(function HugeTextView(
  { text, onProgress, testId = 'huge-text-view', ariaLabel }: HugeTextViewProps,
  ref: Ref<CodeEditorHandle>,
) {
  const font = useEditorFont();
  const lineHeight = Math.ceil(font.size * 1.4);
  const index = useMemo(() => linesOf(text), [text]);
  const rootRef = useRef<HTMLDivElement>(null);
  // Lines noted while formatting are all known at once: the first drawing shows them, with no second one.
  const [progress, setProgress] = useState<Progress>(() => progressOf(index));
  const [scrollTop, setScrollTop] = useState(0);
  const [viewportHeight, setViewportHeight] = useState(FALLBACK_VIEWPORT_PX);
  // `found` changes as a search in steps adds matches to the same list.
  const [search, setSearch] = useState<SearchState>({ matches: null, current: -1, found: 0 });
  const searchRef = useRef(search);
  searchRef.current = search;
  const searchJob = useRef<{ stopped: boolean } | null>(null);
  const countListeners = useRef(new Set<(total: number, complete: boolean) => void>());
  useEffect(
    () => () => {
      if (searchJob.current) searchJob.current.stopped = true;
    },
    [],
  );
  const reportProgress = useRef(onProgress);
  reportProgress.current = onProgress;
  // What is drawn: the lines indexed and shown so far, not those indexed since.
  const geometry = useRef({ lineCount: 1, indexedChars: 0, lineHeight, viewportHeight });
  geometry.current = { lineCount: progress.lineCount, indexedChars: progress.indexedChars, lineHeight, viewportHeight };
  // A match chosen beyond the lines shown yet, brought into view once they are.
  const pendingReveal = useRef<number | null>(null);

  useEffect(() => {
    let stopped = false;
    const publish = () => {
      const state = progressOf(index);
      setProgress((shown) => (shown.lineCount === state.lineCount && shown.indexedChars === state.indexedChars && shown.done === state.done ? shown : state));
      reportProgress.current?.(index.text.length ? state.indexedChars / index.text.length : 1);
    };
    (async () => {
      let turnStart = performance.now();
      let published = -Infinity;
      while (!stopped && !index.advance(INDEX_STEP_CHARS)) {
        const now = performance.now();
        if (now - published >= PUBLISH_EVERY_MS) {
          publish();
          published = now;
        }
        if (now - turnStart >= INDEX_TURN_MS) {
          await pause();
          turnStart = performance.now();
        }
      }
      if (!stopped) publish();
    })();
    return () => {
      stopped = true;
    };
  }, [index]);

  useLayoutEffect(() => {
    const root = rootRef.current;
    if (!root) return undefined;
    const measure = () => setViewportHeight(root.clientHeight > 0 ? root.clientHeight : FALLBACK_VIEWPORT_PX);
    if (typeof ResizeObserver === 'undefined') {
      measure();
      return undefined;
    }
    // The observer's first report comes once the view is laid out; measured
    // here, the layout and a second drawing of the lines joined the stretch
    // in which the view mounts.
    const observer = new ResizeObserver(measure);
    observer.observe(root);
    return () => observer.disconnect();
  }, []);

  const onScroll = useCallback(() => {
    const root = rootRef.current;
    if (root) setScrollTop(root.scrollTop);
  }, []);

  const reveal = useCallback(
    (offset: number) => {
      const root = rootRef.current;
      if (!root) return;
      const { lineCount, indexedChars, lineHeight: height, viewportHeight: viewport } = geometry.current;
      if (offset > indexedChars) {
        pendingReveal.current = offset;
        return;
      }
      pendingReveal.current = null;
      const line = index.lineAt(offset);
      const shown = visibleWindow({ lineCount, lineHeight: height, scrollTop: root.scrollTop, viewportHeight: viewport, overscan: 0 });
      const margin = Math.ceil(SCROLL_MARGIN_PX / height);
      if (line >= shown.first + margin && line < shown.end - margin - 1) return;
      const top = scrollTopForLine(line, lineCount, height, viewport, Math.floor(viewport / 3));
      root.scrollTop = top;
      setScrollTop(top);
    },
    [index],
  );

  useEffect(() => {
    const offset = pendingReveal.current;
    if (offset !== null && offset <= progress.indexedChars) reveal(offset);
  }, [progress, reveal]);

  useImperativeHandle(
    ref,
    (): CodeEditorHandle => {
      const show = (state: SearchState) => {
        searchRef.current = state;
        setSearch(state);
      };
      const stopJob = () => {
        if (searchJob.current) searchJob.current.stopped = true;
        searchJob.current = null;
      };
      const tell = (total: number, complete: boolean) => {
        for (const listener of countListeners.current) listener(total, complete);
      };
      // Stepping works on the matches found so far.
      const step = (direction: 1 | -1): SearchPosition | null => {
        const { matches, current } = searchRef.current;
        if (!matches || matches.length === 0) return null;
        const total = matches.length;
        const next = nextMatchIndex(current, total, direction);
        show({ matches, current: next, found: total });
        reveal(matches.fromAt(next));
        return { index: next + 1, total };
      };
      return {
        focus: () => rootRef.current?.focus(),
        getView: () => null,
        search(query, regex = false) {
          stopJob();
          pendingReveal.current = null;
          const found = new PieceSearch(index.text, query, regex);
          const matches = found.matches;
          // A first stretch at once; the rest of a long text in steps with turns between them.
          const runFor = (ms: number) => {
            const until = performance.now() + ms;
            while (!found.advance(SEARCH_STEP_CHARS) && performance.now() < until);
            return found.done;
          };
          runFor(INDEX_TURN_MS);
          show({ matches, current: -1, found: matches.length });
          if (!found.done) {
            const job = { stopped: false };
            searchJob.current = job;
            (async () => {
              let told = performance.now();
              while (!job.stopped) {
                await pause();
                if (job.stopped) return;
                const complete = runFor(INDEX_TURN_MS);
                const now = performance.now();
                if (complete || now - told >= PUBLISH_EVERY_MS) {
                  told = now;
                  show({ ...searchRef.current, matches, found: matches.length });
                  tell(matches.length, complete);
                }
                if (complete) break;
              }
              if (searchJob.current === job) searchJob.current = null;
            })();
          }
          return matches.length;
        },
        getMatchesCount: () => searchRef.current.matches?.length ?? 0,
        nextMatch: () => step(1),
        prevMatch: () => step(-1),
        clearSearch() {
          stopJob();
          pendingReveal.current = null;
          show({ matches: null, current: -1, found: 0 });
        },
        onMatchesCount(listener) {
          countListeners.current.add(listener);
          return () => countListeners.current.delete(listener);
        },
      };
    },
    [index, reveal],
  );

  // A match far along a long line: bring it into view sideways too, once it is drawn.
  useLayoutEffect(() => {
    const root = rootRef.current;
    const mark = root?.querySelector<HTMLElement>(`.${CURRENT_MATCH_CLASS}`);
    if (!root || !mark) return;
    const left = mark.offsetLeft;
    if (left < root.scrollLeft || left + mark.offsetWidth > root.scrollLeft + root.clientWidth) {
      root.scrollLeft = Math.max(0, left - root.clientWidth / 3);
    }
  }, [search]);

  const shown = visibleWindow({ lineCount: progress.lineCount, lineHeight, scrollTop, viewportHeight, overscan: OVERSCAN_LINES });
  const gutterChars = String(progress.lineCount).length;
  const rows = [];
  for (let line = shown.first; line < shown.end; line++) {
    rows.push(
      <div key={line} className="tv-huge-line" style={{ height: lineHeight }}>
        <span className="tv-huge-gutter" style={{ width: `${gutterChars}ch` }} aria-hidden="true">
          {line + 1}
        </span>
        <span className="tv-huge-text">{drawLine(index, line, search.matches, search.current)}</span>
      </div>,
    );
  }

  return (
    <div
      ref={rootRef}
      className="tv-huge-view"
      data-testid={testId}
      data-huge-view=""
      data-chars={progress.indexedChars}
      data-lines={progress.lineCount}
      data-done={progress.done ? 'true' : 'false'}
      role="textbox"
      aria-readonly="true"
      aria-multiline="true"
      aria-label={ariaLabel}
      tabIndex={0}
      onScroll={onScroll}
      style={{ fontFamily: font.family, fontSize: `${font.size}px`, lineHeight: `${lineHeight}px` }}
    >
      <div className="tv-huge-spacer" style={{ height: shown.scrollHeight }}>
        <div className="tv-huge-lines" style={{ top: shown.top }}>
          {rows}
        </div>
      </div>
    </div>
  );
}));
