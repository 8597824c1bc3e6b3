// Find-bar search over a code editor: every match of a plain or regular
// expression query, marked in the visible part, with a current match that
// next/previous walk cyclically.
import { EditorSelection, StateEffect, StateField, type Extension, type Text } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';

export interface SearchQuery {
  text: string;
  regex: boolean;
}

export interface SearchRange {
  from: number;
  to: number;
}

export interface SearchPosition {
  /** The selected match counted from 1. */
  index: number;
  total: number;
}

/** The handle a find bar drives. */
export interface CodeEditorSearchHandle {
  search(text: string, regex?: boolean): number;
  getMatchesCount(): number;
  nextMatch(): SearchPosition | null;
  prevMatch(): SearchPosition | null;
  clearSearch(): void;
  /**
   * For views that search a long text in steps: `listener` hears the count of
   * matches found so far as it grows, and `complete` once the whole text is
   * searched. Answers a function that stops listening.
   */
  onMatchesCount?(listener: (total: number, complete: boolean) => void): () => void;
}

export const SEARCH_MATCH_CLASS = 'cm-search-match';
export const SCROLL_MARGIN_PX = 12;

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** The search pattern, or null for an empty query or an invalid regular expression. */
export function compileQuery(query: SearchQuery | null): RegExp | null {
  if (!query || query.text === '') return null;
  try {
    return new RegExp(query.regex ? query.text : escapeRegExp(query.text), 'g');
  } catch {
    return null;
  }
}

/** Every non-empty match in document order. */
export function findMatches(doc: Text | string, query: SearchQuery | null): SearchRange[] {
  const pattern = compileQuery(query);
  if (!pattern) return [];
  const text = typeof doc === 'string' ? doc : doc.toString();
  const out: SearchRange[] = [];
  let match: RegExpExecArray | null;
  while ((match = pattern.exec(text)) !== null) {
    if (match[0].length === 0) {
      pattern.lastIndex = match.index + 1;
      continue;
    }
    out.push({ from: match.index, to: match.index + match[0].length });
  }
  return out;
}

interface SearchState {
  query: SearchQuery | null;
  matches: SearchRange[];
  /** Index of the selected match, -1 before the first next/previous. */
  current: number;
}

const EMPTY: SearchState = { query: null, matches: [], current: -1 };

const setQuery = StateEffect.define<SearchQuery | null>();
const setCurrent = StateEffect.define<number>();

const searchField = StateField.define<SearchState>({
  create: () => EMPTY,
  update(state, tr) {
    let next = state;
    for (const effect of tr.effects) {
      if (effect.is(setQuery)) {
        next = effect.value ? { query: effect.value, matches: findMatches(tr.state.doc, effect.value), current: -1 } : EMPTY;
      } else if (effect.is(setCurrent)) {
        next = { ...next, current: effect.value };
      }
    }
    if (tr.docChanged && next.query && next === state) {
      const matches = findMatches(tr.state.doc, next.query);
      next = { ...next, matches, current: Math.min(next.current, matches.length - 1) };
    }
    return next;
  },
});

export const CURRENT_SEARCH_MATCH_CLASS = 'cm-search-match-current';

const matchMark = Decoration.mark({ class: SEARCH_MATCH_CLASS });
// The match next/previous chose stands out even while the find field, not the editor, has the focus.
const currentMark = Decoration.mark({ class: `${SEARCH_MATCH_CLASS} ${CURRENT_SEARCH_MATCH_CLASS}` });

function visibleMarks(view: EditorView): DecorationSet {
  const { matches, current } = view.state.field(searchField);
  if (matches.length === 0) return Decoration.none;
  const ranges = [];
  for (const { from, to } of view.visibleRanges) {
    // First match that ends after the start of this visible range.
    let lo = 0;
    let hi = matches.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (matches[mid].to <= from) lo = mid + 1;
      else hi = mid;
    }
    for (let i = lo; i < matches.length && matches[i].from < to; i++) {
      ranges.push((i === current ? currentMark : matchMark).range(matches[i].from, matches[i].to));
    }
  }
  return Decoration.set(ranges, true);
}

const searchMarks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = visibleMarks(view);
    }
    update(update: ViewUpdate) {
      const changed = update.startState.field(searchField) !== update.state.field(searchField);
      if (changed || update.docChanged || update.viewportChanged) this.decorations = visibleMarks(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

/** The extension every code editor carries so its handle can search. */
export function searchExtension(): Extension {
  return [searchField, searchMarks];
}

function scrollParent(element: HTMLElement | null): HTMLElement | null {
  let node = element?.parentElement ?? null;
  while (node) {
    const style = getComputedStyle(node);
    if (/(auto|scroll)/.test(style.overflowY) && node.scrollHeight > node.clientHeight) return node;
    node = node.parentElement;
  }
  return null;
}

/**
 * Brings a match into view with a small margin: smoothly within the nearest
 * scrolling container when it is drawn and close by; otherwise through the
 * editor's own scrolling, which measures lines it has not drawn yet (their
 * estimated places would send a smooth scroll to the wrong spot).
 */
function revealMatch(view: EditorView, range: SearchRange): void {
  const drawn = range.from >= view.viewport.from && range.to <= view.viewport.to;
  const coords = drawn ? view.coordsAtPos(range.from) : null;
  const container = coords ? scrollParent(view.contentDOM) : null;
  if (!coords || !container) {
    view.dispatch({ effects: EditorView.scrollIntoView(range.from, { y: 'center', yMargin: SCROLL_MARGIN_PX }) });
    return;
  }
  const box = container.getBoundingClientRect();
  let delta = 0;
  if (coords.top < box.top + SCROLL_MARGIN_PX) delta = coords.top - box.top - SCROLL_MARGIN_PX;
  else if (coords.bottom > box.bottom - SCROLL_MARGIN_PX) delta = coords.bottom - box.bottom + SCROLL_MARGIN_PX;
  if (delta !== 0) container.scrollBy({ top: delta, behavior: 'smooth' });
}

/** The match next/previous selects: from none, the first or the last; otherwise cyclically on. */
export function nextMatchIndex(current: number, total: number, direction: 1 | -1): number {
  if (current < 0) return direction === 1 ? 0 : total - 1;
  return (current + direction + total) % total;
}

function step(view: EditorView, direction: 1 | -1): SearchPosition | null {
  const { matches, current } = view.state.field(searchField);
  if (matches.length === 0) return null;
  const next = nextMatchIndex(current, matches.length, direction);
  const range = matches[next];
  view.dispatch({ selection: EditorSelection.single(range.from, range.to), effects: setCurrent.of(next) });
  // The focus stays where it is (the find field), so repeated Enter keeps walking.
  revealMatch(view, range);
  return { index: next + 1, total: matches.length };
}

/** The search handle over a view (null while the editor is not mounted). */
export function createSearchHandle(getView: () => EditorView | null): CodeEditorSearchHandle {
  return {
    search(text, regex = false) {
      const view = getView();
      if (!view) return 0;
      view.dispatch({ effects: setQuery.of({ text, regex }) });
      return view.state.field(searchField).matches.length;
    },
    getMatchesCount() {
      const view = getView();
      return view ? view.state.field(searchField).matches.length : 0;
    },
    nextMatch() {
      const view = getView();
      return view ? step(view, 1) : null;
    },
    prevMatch() {
      const view = getView();
      return view ? step(view, -1) : null;
    },
    clearSearch() {
      getView()?.dispatch({ effects: setQuery.of(null) });
    },
  };
}
