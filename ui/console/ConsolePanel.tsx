// The console: the in-memory log, filtered by level, in a virtual list.
// Entries hold server text, so everything is rendered as text, never as markup.
import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { useStore } from 'react-redux';
import { toast } from 'sonner';
import { formatLogsAsText } from '../requests/logging';
import { downloadText } from '../shell/download';
import { IconBrushCleaning, IconClose, IconConsole, IconCopy, IconDownload, IconFilter } from '../shell/icons';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import type { RootState } from '../store/store';
import { clearLogs, logCount, logList, type LogList } from '../store/slices/consoleSlice';
import type { ConsoleState, LogEntry, LogLevel } from '../store/types';
import { useFrameSelector } from '../store/useFrameSelector';
import { consoleLogFileName, FILTER_COLORS, LEVELS } from './consoleLines';
import { ConsoleEntry } from './ConsoleEntry';
import './console.css';

const selectLogs = (state: RootState) => state.console.logs;
// The slice, not its list: the list is joined when read, which a check on every action must not do.
const selectConsole = (state: RootState) => state.console;
const isEmpty = (console: ConsoleState) => logCount(console) === 0;

export default function ConsolePanel({ onClose }: { onClose: () => void }) {
  const dispatch = useAppDispatch();
  const store = useStore<RootState>();
  // A traced run logs two actions per exchange; the list draws far less often.
  const logs = useFrameSelector(selectConsole, isEmpty);
  const [levels, setLevels] = useState<ReadonlySet<LogLevel>>(() => new Set(LEVELS));
  const [filtersOpen, setFiltersOpen] = useState(false);
  // What the user opened: entries' details by id, their sections by sectionKey.
  // Kept here, not in the rows: a row shows whichever entry has its place.
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set());
  const shown = useMemo(() => shownEntries(logs, levels), [logs, levels]);

  const copy = async () => {
    // The whole log as it is now, even what the list has not drawn yet.
    const text = formatLogsAsText(selectLogs(store.getState()));
    if (!text) return void toast('No logs to copy');
    try {
      await navigator.clipboard.writeText(text);
      toast.success('Console copied to clipboard', { duration: 3000 });
    } catch {
      toast.error('Failed to copy console logs', { duration: 5000 });
    }
  };

  const download = () => {
    const text = formatLogsAsText(selectLogs(store.getState()));
    if (!text) return void toast('No logs to download');
    try {
      downloadText(consoleLogFileName(), text, 'text/plain;charset=utf-8');
      toast.success('Console downloaded', { duration: 3000 });
    } catch {
      toast.error('Failed to download console logs', { duration: 5000 });
    }
  };

  const toggleLevel = (level: LogLevel) =>
    setLevels((current) => {
      const next = new Set(current);
      if (next.has(level)) next.delete(level);
      else next.add(level);
      return next;
    });

  const toggleOpen = useCallback(
    (key: string) =>
      setOpen((current) => {
        const next = new Set(current);
        if (next.has(key)) next.delete(key);
        else next.add(key);
        return next;
      }),
    [],
  );

  return (
    <div className="tv-console" data-testid="console">
      <div className="tv-console-head">
        <IconConsole size={14} />
        <span className="tv-console-title">Console</span>
        <span className="tv-console-fill" />
        <button type="button" className="tv-icon-button" title="Clear console" onClick={() => dispatch(clearLogs())}>
          <IconBrushCleaning size={14} />
        </button>
        <button type="button" className="tv-icon-button" title="Copy console logs" onClick={() => void copy()}>
          <IconCopy size={14} />
        </button>
        <button type="button" className="tv-icon-button" title="Download console logs" onClick={download}>
          <IconDownload size={14} />
        </button>
        <button
          type="button"
          className="tv-icon-button"
          title="Toggle filters"
          aria-pressed={filtersOpen}
          onClick={() => setFiltersOpen((shown) => !shown)}
        >
          <IconFilter size={14} />
        </button>
        <button type="button" className="tv-icon-button" title="Close console" onClick={onClose}>
          <IconClose size={14} />
        </button>
      </div>
      {filtersOpen && (
        <div className="tv-console-filters" data-testid="console-filters">
          {LEVELS.map((level) => (
            <label key={level} className="tv-check" style={{ color: FILTER_COLORS[level] }}>
              <input type="checkbox" checked={levels.has(level)} onChange={() => toggleLevel(level)} />
              {level}
            </label>
          ))}
          <span className="tv-console-fill" />
          <button type="button" className="tv-icon-button" title="Hide filters" onClick={() => setFiltersOpen(false)}>
            <IconClose size={12} />
          </button>
        </div>
      )}
      <ConsoleList entries={shown} levels={levels} open={open} onToggle={toggleOpen} />
    </div>
  );
}

// A traced run draws the list a few times a second while thousands of
// entries are kept: a draw reads the entries in place and allocates nothing
// per entry, so the garbage collector has no more to do with the panel open.
function shownEntries(state: ConsoleState, levels: ReadonlySet<LogLevel>): LogList {
  const all = logList(state);
  if (LEVELS.every((level) => levels.has(level))) return all;
  const indexes: number[] = [];
  for (let i = 0; i < all.count; i += 1) if (levels.has(all.at(i).level)) indexes.push(i);
  return { count: indexes.length, at: (index) => all.at(indexes[index]) };
}

interface ListProps {
  entries: LogList;
  /** The filter the entries were chosen by: the same index may then name another entry. */
  levels: ReadonlySet<LogLevel>;
  open: ReadonlySet<string>;
  onToggle: (key: string) => void;
}

/** A row's estimated height, and how far a wheel line or an arrow key moves. */
const ROW_PX = 20;
const MIN_THUMB_PX = 24;
const INITIAL_RECT = { width: 800, height: 400 };

type ReportOffset = (offset: number, isScrolling: boolean) => void;

// The list is not a scroller of the web view's: growing a composited
// scroller's content makes WebKit allocate and clear a new backing store,
// 60-100 ms a draw however long the list is. The viewport is clipped and its
// size never depends on the rows; the offset is ours, rows are placed
// relative to it, and wheel, keys and the drawn scrollbar move it.
const ConsoleList = memo(function ConsoleList({ entries, levels, open, onToggle }: ListProps) {
  const viewport = useRef<HTMLDivElement>(null);
  const openTabIds = useAppSelector((s) => s.tabs.tabOrder);
  const tabIds = useMemo(() => new Set(openTabIds), [openTabIds]);
  const [offset, setOffset] = useState(0);
  // `following`: the view stays at the end as entries arrive; only the user
  // leaving the end clears it, and reaching the end again sets it.
  const view = useRef({ offset: 0, following: true, report: null as ReportOffset | null });
  const current = useRef(entries);
  current.current = entries;
  // The same for entries appended: a new key function makes the virtualizer
  // place every row again. Index 0 names another entry after a filter or a
  // clear, and then it must.
  const first = entries.count > 0 ? entries.at(0).id : '';
  const getItemKey = useCallback((index: number) => current.current.at(index).id, [levels, first]);
  const virtualizer = useVirtualizer({
    count: entries.count,
    getScrollElement: () => viewport.current,
    estimateSize: () => ROW_PX,
    // Rows beyond the viewport are drawn for nothing: every move renders at
    // once (the offset is ours), so there is no scroll to run ahead of.
    overscan: 2,
    getItemKey,
    initialRect: INITIAL_RECT,
    initialOffset: () => view.current.offset,
    observeElementOffset: (_instance, report) => {
      view.current.report = report;
      return () => {
        if (view.current.report === report) view.current.report = null;
      };
    },
    // The virtualizer's own writes (keeping rows in place as rows above are
    // measured): reported back a turn later, as a scroller's event would be.
    scrollToFn: (to, { adjustments }) => {
      if (move(to + (adjustments ?? 0))) queueMicrotask(() => view.current.report?.(view.current.offset, false));
    },
  });
  const height = (virtualizer.scrollRect ?? INITIAL_RECT).height;
  const totalSize = virtualizer.getTotalSize();
  const maxOffset = Math.max(0, totalSize - height);
  // Read by handlers made in an earlier render.
  const size = useRef({ height, maxOffset });
  size.current = { height, maxOffset };
  // Following: the view takes the new end in this render, so the rows are
  // placed once per draw, not first at the old place and again after the commit.
  // An empty list starts again at the end, as a list built anew would.
  if (entries.count === 0) view.current.following = true;
  if (view.current.following && move(maxOffset)) view.current.report?.(view.current.offset, false);

  /** Puts the view at `to`, within the list; answers whether it moved. */
  function move(to: number): boolean {
    const next = Math.round(Math.min(Math.max(0, to), size.current.maxOffset));
    if (next === view.current.offset) return false;
    view.current.offset = next;
    setOffset(next);
    return true;
  }

  // Reported as not scrolling: while "scrolling" the virtualizer judges the
  // position against the element's own scroll range, which this one lacks.
  const userMove = useCallback((to: number) => {
    const moved = move(to);
    view.current.following = view.current.offset >= size.current.maxOffset - 1;
    if (moved) view.current.report?.(view.current.offset, false);
  }, []);
  const by = useCallback((delta: number) => userMove(view.current.offset + delta), [userMove]);
  const page = () => Math.max(ROW_PX, size.current.height - ROW_PX);

  // Follow the end while following, and keep the view within a list that
  // shrank (a filter, rows measured smaller). Written before the paint.
  useLayoutEffect(() => {
    const target = view.current.following ? maxOffset : Math.min(view.current.offset, maxOffset);
    if (move(target)) view.current.report?.(view.current.offset, false);
  }, [entries, maxOffset]);

  // Not passive: a wheel over the console must not also scroll what holds it.
  useEffect(() => {
    const element = viewport.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      if (event.ctrlKey || event.deltaY === 0) return;
      const unit = event.deltaMode === WheelEvent.DOM_DELTA_LINE ? ROW_PX : event.deltaMode === WheelEvent.DOM_DELTA_PAGE ? page() : 1;
      event.preventDefault();
      by(event.deltaY * unit);
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, [by]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.altKey || event.metaKey) return;
    const moves: Record<string, () => void> = {
      ArrowDown: () => by(ROW_PX),
      ArrowUp: () => by(-ROW_PX),
      PageDown: () => by(page()),
      PageUp: () => by(-page()),
      Home: () => userMove(0),
      End: () => userMove(size.current.maxOffset),
    };
    const action = moves[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  };

  // Slots the view no longer needs (after a clear, a filter or a resize) stay
  // mounted with what they last showed, laid out but unseen: the next entries
  // then take their boxes and text instead of building rows from nothing,
  // which cost a draw of a dozen new rows over 50 ms. Not `hidden`: a row
  // without boxes gets them all built when it is shown again.
  const items = virtualizer.getVirtualItems();
  const keptSlots = useRef<LogEntry[]>([]);
  for (let slot = 0; slot < items.length; slot += 1) keptSlots.current[slot] = entries.at(items[slot].index);
  const kept = keptSlots.current;

  const thumb = height > 0 && maxOffset > 0 ? Math.max(MIN_THUMB_PX, (height * height) / totalSize) : 0;
  const travel = height - thumb;
  const thumbTop = maxOffset > 0 ? (Math.min(offset, maxOffset) / maxOffset) * travel : 0;
  const drag = useRef<{ pointer: number; y: number; offset: number } | null>(null);

  const onTrackDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || thumb === 0) return;
    event.preventDefault();
    const y = event.clientY - event.currentTarget.getBoundingClientRect().top;
    if (y < thumbTop) by(-page());
    else if (y > thumbTop + thumb) by(page());
    else {
      drag.current = { pointer: event.pointerId, y: event.clientY, offset: view.current.offset };
      event.currentTarget.setPointerCapture?.(event.pointerId);
    }
  };
  const onTrackMove = (event: PointerEvent<HTMLDivElement>) => {
    const held = drag.current;
    if (!held || held.pointer !== event.pointerId || travel <= 0) return;
    userMove(held.offset + ((event.clientY - held.y) * maxOffset) / travel);
  };
  const onTrackUp = (event: PointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointer !== event.pointerId) return;
    drag.current = null;
    event.currentTarget.releasePointerCapture?.(event.pointerId);
  };

  return (
    <div className="tv-console-list" ref={viewport} tabIndex={0} onKeyDown={onKeyDown} data-testid="console-list">
      {/* WebKit never lays a flex item out on its own, contained or not: with
          the rows in the list itself, a draw laid the page out from its root.
          This box, out of the flow and sized by the list alone, is laid out
          on its own. */}
      <div className="tv-console-rows">
        {/* Inside the list, which stays: the first entries after a clear then build rows only, not the list again. */}
        {entries.count === 0 && <div className="tv-console-empty">No console output.</div>}
        {kept.map((kept, slot) => {
          const item = items[slot];
          if (!item) {
            return (
              <div key={slot} className="tv-console-kept" aria-hidden="true">
                <ConsoleEntry entry={kept} open={open} onToggle={onToggle} canViewInEditor={false} kept />
              </div>
            );
          }
          const entry = entries.at(item.index);
          // Keyed by place in the viewport, not by entry: a draw that follows
          // the end shows only new entries, and the rows already there take
          // their text instead of being built again. A fresh ref each draw has
          // a reused row measured for the entry it now shows (only an entry
          // not measured before costs a layout).
          return (
            <div
              key={slot}
              data-index={item.index}
              ref={(node) => virtualizer.measureElement(node)}
              className="tv-console-row"
              style={{ transform: `translateY(${item.start - offset}px)` }}
            >
              <ConsoleEntry
                entry={entry}
                open={open}
                onToggle={onToggle}
                canViewInEditor={!!entry.requestId && tabIds.has(entry.requestId)}
              />
            </div>
          );
        })}
        {/* Kept mounted, unseen, while there is nothing to scroll: it shows as the first entries fill the view, and building it then added to that draw. */}
        <div
          className={thumb > 0 ? 'tv-console-track' : 'tv-console-track tv-console-track-idle'}
          data-testid={thumb > 0 ? 'console-scrollbar' : undefined}
          aria-hidden="true"
          onPointerDown={onTrackDown}
          onPointerMove={onTrackMove}
          onPointerUp={onTrackUp}
          onPointerCancel={onTrackUp}
        >
          <div className="tv-console-thumb" style={{ height: thumb, transform: `translateY(${thumbTop}px)` }} />
        </div>
      </div>
    </div>
  );
});
