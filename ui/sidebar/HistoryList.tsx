import { useState } from 'react';
import { IconChevronDown, IconChevronRight } from '../shell/icons';
import { RequestMethodIcon } from '../shell/primitives';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { openTab } from '../store/slices/tabsSlice';
import type { HistoryItem } from '../store/types';
import { formatHistoryDay, formatHistoryTime, groupHistoryByDay, UNKNOWN_DAY } from './historyGrouping';
import './sidebar.css';

/** `onOpened` runs after a row opened its request, so the shell shows it even when its tab was already the active one. */
export function HistoryList({ items, filter, onOpened }: { items: HistoryItem[]; filter: string; onOpened?: () => void }) {
  const dispatch = useAppDispatch();
  const showTime = useAppSelector((s) => !!s.settings.showHistoryTimestamp);
  const [closed, setClosed] = useState<Record<string, boolean>>({});

  if (items.length === 0) {
    return <div className="tv-sidebar-empty">{filter ? 'No matching history.' : 'Requests you send will appear here.'}</div>;
  }
  return (
    <div className="tv-history" data-testid="history-list">
      {groupHistoryByDay(items).map((group) => {
        const open = !closed[group.key];
        const label = group.key === UNKNOWN_DAY ? 'Unknown' : formatHistoryDay(group.items[0]?.timestamp);
        return (
          <section key={group.key} className="tv-history-group">
            <button
              type="button"
              className="tv-history-day"
              title={open ? 'Collapse' : 'Expand'}
              aria-expanded={open}
              onClick={() => setClosed((c) => ({ ...c, [group.key]: open }))}
            >
              {open ? <IconChevronDown size={11} /> : <IconChevronRight size={11} />}
              <span>{label}</span>
            </button>
            {open &&
              group.items.map((item) => (
                <div
                  key={item.id}
                  className="tv-tree-row tv-history-row"
                  data-testid="history-row"
                  data-id={item.id}
                  onClick={() => {
                    dispatch(openTab(item));
                    onOpened?.();
                  }}
                >
                  {showTime && <span className="tv-history-time">{formatHistoryTime(item.timestamp)}</span>}
                  <span className="tv-tree-method">
                    <RequestMethodIcon method={item.method} requestType={item.requestType} compact />
                  </span>
                  <span className="tv-tree-name">{item.name}</span>
                </div>
              ))}
          </section>
        );
      })}
    </div>
  );
}
