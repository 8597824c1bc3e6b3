// The search palette over the active workspace's collections and requests.
import { startTransition, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { IconBox, IconClose, IconSearch } from '../shell/icons';
import { ModalFrame, RequestMethodIcon } from '../shell/primitives';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { selectCollections } from '../store/selectors';
import { openTab } from '../store/slices/tabsSlice';
import { buildSearchIndex, highlightMatch, searchEntries, type SearchEntry, type SearchResult } from './searchIndex';
import './sidebar.css';

export const SEARCH_APPLY_DELAY_MS = 120;
const EMPTY_QUERY_COLLECTIONS = 8;

function Highlighted({ text, query }: { text: string; query: string }) {
  return (
    <>
      {highlightMatch(text, query).map((part, i) =>
        part.match ? (
          <mark key={i} className="tv-search-mark">
            {part.text}
          </mark>
        ) : (
          <span key={i}>{part.text}</span>
        ),
      )}
    </>
  );
}

/** `onOpenedRequest` runs after a request result opened, so the shell shows it even when its tab was already the active one. */
export function GlobalSearch({ onClose, onOpenedRequest }: { onClose: () => void; onOpenedRequest?: () => void }) {
  const dispatch = useAppDispatch();
  const collections = useAppSelector(selectCollections);
  const workspaceId = useAppSelector((s) => s.workspaces.activeId);
  const [index, setIndex] = useState<SearchEntry[] | null>(null);
  const [typed, setTyped] = useState('');
  const [applied, setApplied] = useState('');
  const [selected, setSelected] = useState(0);
  const listRef = useRef<HTMLDivElement>(null);

  // A low-priority update: typing stays responsive while a large workspace is indexed.
  useEffect(() => {
    startTransition(() => setIndex(buildSearchIndex(collections, workspaceId)));
  }, [collections, workspaceId]);

  useEffect(() => {
    const timer = setTimeout(() => setApplied(typed), SEARCH_APPLY_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed]);

  const query = applied.trim().toLowerCase();
  const results: SearchResult[] = useMemo(() => (index ? searchEntries(index, query) : []), [index, query]);
  const lagging = index === null || applied !== typed;

  // New results start at the first row. Reset while rendering, not in an effect:
  // an effect can run after a key already moved the selection, and undo it.
  const [selectedIn, setSelectedIn] = useState(results);
  if (selectedIn !== results) {
    setSelectedIn(results);
    setSelected(0);
  }

  useLayoutEffect(() => {
    const row = listRef.current?.querySelector<HTMLElement>(`[data-result-index="${selected}"]`);
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [selected, results]);

  const openResult = (result: SearchResult | undefined) => {
    if (!result) return;
    if (result.entry.kind === 'request') {
      dispatch(openTab(result.entry.request));
      onOpenedRequest?.();
    }
    onClose();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setSelected((i) => Math.min(i + 1, Math.max(results.length - 1, 0)));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setSelected((i) => Math.max(i - 1, 0));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      openResult(results[selected]);
    }
  };

  const typedTrimmed = typed.trim();
  const first = typedTrimmed ? [] : collections.filter((c) => c.workspaceId === workspaceId).slice(0, EMPTY_QUERY_COLLECTIONS);
  let body;
  if (!typedTrimmed) {
    body = (
      <>
        <div className="tv-search-section">Collections</div>
        {first.map((c) => (
          <div key={c.id} className="tv-search-row" data-testid="search-collection" onClick={onClose}>
            <IconBox size={13} />
            <span className="tv-search-name">{c.name}</span>
          </div>
        ))}
      </>
    );
  } else if (lagging) {
    body = [0, 1, 2].map((i) => <div key={i} className="tv-search-placeholder" data-testid="search-placeholder" />);
  } else if (results.length === 0) {
    body = <div className="tv-search-empty">{`No results for “${typed}”`}</div>;
  } else {
    body = results.map((result, i) => {
      const { entry } = result;
      const className = i === selected ? 'tv-search-row tv-search-selected' : 'tv-search-row';
      const common = {
        'data-result-index': i,
        'data-testid': 'search-result',
        className,
        role: 'option',
        'aria-selected': i === selected,
        onMouseEnter: () => setSelected(i),
        onClick: () => openResult(result),
      };
      if (entry.kind === 'collection') {
        return (
          <div key={`c-${entry.collection.id}`} {...common}>
            <IconBox size={13} />
            <span className="tv-search-name">
              <Highlighted text={entry.collection.name} query={typedTrimmed} />
            </span>
          </div>
        );
      }
      const { request } = entry;
      return (
        <div key={`r-${request.id}`} {...common}>
          <RequestMethodIcon method={request.method} requestType={request.requestType} compact />
          <span className="tv-search-text">
            <span className="tv-search-name">
              <Highlighted text={request.name} query={typedTrimmed} />
            </span>
            {request.url && (
              <span className="tv-search-url">
                <Highlighted text={request.url} query={typedTrimmed} />
              </span>
            )}
          </span>
          <span className="tv-search-crumb">{entry.breadcrumb.join('/')}</span>
        </div>
      );
    });
  }

  // With nothing typed the list shows collections: the count is of what is listed.
  const count = typedTrimmed ? results.length : first.length;
  return (
    <ModalFrame onClose={onClose} ariaLabel="Global search" className="tv-search">
      <div className="tv-search-input">
        <IconSearch size={14} />
        <input
          autoFocus
          data-testid="global-search-input"
          placeholder="Search requests, collections, URLs…"
          value={typed}
          onChange={(event) => setTyped(event.target.value)}
          onKeyDown={onKeyDown}
        />
        {typed && (
          <button type="button" className="tv-icon-button" aria-label="Clear search" onClick={() => setTyped('')}>
            <IconClose size={12} />
          </button>
        )}
        <kbd className="tv-search-kbd">Esc</kbd>
      </div>
      <div className="tv-search-list" role="listbox" ref={listRef}>
        {body}
      </div>
      <div className="tv-search-footer">
        <span data-testid="search-count">{`${count} ${count === 1 ? 'result' : 'results'}`}</span>
        <span className="tv-fill" />
        <span>↑↓ navigate</span>
        <span>↵ open</span>
        <span>esc close</span>
      </div>
    </ModalFrame>
  );
}

export default GlobalSearch;
