// The console: the in-memory log, filtered by level, in a virtual list.
// Entries hold server text, so everything is rendered as text, never as markup.
import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'react-redux';
import { toast } from 'sonner';
import { formatLogsAsText } from '../requests/logging';
import { downloadText } from '../shell/download';
import { IconBrushCleaning, IconClose, IconConsole, IconCopy, IconDownload, IconFilter } from '../shell/icons';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import type { RootState } from '../store/store';
import { clearLogs, logCount } from '../store/slices/consoleSlice';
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
  const logs = useFrameSelector(selectConsole, isEmpty).logs;
  const [levels, setLevels] = useState<ReadonlySet<LogLevel>>(() => new Set(LEVELS));
  const [filtersOpen, setFiltersOpen] = useState(false);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const shown = useMemo(
    () => (LEVELS.every((level) => levels.has(level)) ? logs : logs.filter((entry) => levels.has(entry.level))),
    [logs, levels],
  );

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

  const toggleEntry = useCallback(
    (id: string) =>
      setExpanded((current) => {
        const next = new Set(current);
        if (next.has(id)) next.delete(id);
        else next.add(id);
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
          onClick={() => setFiltersOpen((open) => !open)}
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
      {shown.length === 0 ? (
        <div className="tv-console-empty">No console output.</div>
      ) : (
        <ConsoleList entries={shown} expanded={expanded} onToggle={toggleEntry} />
      )}
    </div>
  );
}

interface ListProps {
  entries: LogEntry[];
  expanded: ReadonlySet<string>;
  onToggle: (id: string) => void;
}

const ConsoleList = memo(function ConsoleList({ entries, expanded, onToggle }: ListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const openTabIds = useAppSelector((s) => s.tabs.tabOrder);
  const tabIds = useMemo(() => new Set(openTabIds), [openTabIds]);
  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 20,
    overscan: 12,
    getItemKey: (index) => entries[index].id,
    initialRect: { width: 800, height: 400 },
  });

  // Follow the end of the shown list whenever it changes, and again when rows
  // measured at the end change the height while the list is at its end. The
  // offset is written before the paint: the virtualizer's own scroll command
  // re-checks its target frame after frame, and each of those frames paints.
  const totalSize = virtualizer.getTotalSize();
  const followed = useRef<{ entries: LogEntry[] | null; height: number }>({ entries: null, height: 0 });
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const last = followed.current;
    const atEnd = element.scrollTop + element.clientHeight >= last.height - 2;
    if (entries.length > 0 && (last.entries !== entries || atEnd)) element.scrollTop = element.scrollHeight;
    followed.current = { entries, height: element.scrollHeight };
  }, [entries, totalSize]);

  return (
    <div className="tv-console-list" ref={scroller} data-testid="console-list">
      <div className="tv-console-spacer" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const entry = entries[item.index];
          return (
            <div
              key={item.key}
              data-index={item.index}
              ref={virtualizer.measureElement}
              className="tv-console-row"
              style={{ transform: `translateY(${item.start}px)` }}
            >
              <ConsoleEntry
                entry={entry}
                expanded={expanded.has(entry.id)}
                onToggle={onToggle}
                canViewInEditor={!!entry.requestId && tabIds.has(entry.requestId)}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
});
