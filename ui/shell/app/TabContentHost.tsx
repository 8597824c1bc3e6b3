import { memo, startTransition, useEffect, useRef, useState } from 'react';
import { selectActiveTabId, selectTabByIdMap, selectTabIds } from '../../store/selectors';
import { useAppSelector } from '../../store/hooks';
import { afterNextPaint } from '../../store/nextFrame';
import { tabActiveAfterClose } from '../../store/slices/tabsSlice';
import type { ResponseLayout } from '../../store/types';
import { nextMountedTabIds } from './mountedTabs';
import { TabContent } from './TabContent';

export interface TabContentHostProps {
  isConsoleOpen: boolean;
  onCloseConsole: () => void;
  responseLayout: ResponseLayout | string;
}

// Showing or hiding a view changes only its frame: the content draws again only when its own props change.
const SteadyTabContent = memo(TabContent);

function TabView({ tabId, active, ...props }: TabContentHostProps & { tabId: string; active: boolean }) {
  const tab = useAppSelector((state) => state.tabs.tabsById[tabId]);
  if (!tab) return null;
  // Hidden views stay mounted, keeping editor state, scroll positions and running work; inert, they take no focus.
  return (
    <div className="tv-tab-view" data-testid="tab-view" data-tab-id={tabId} hidden={!active} inert={!active}>
      <SteadyTabContent tab={tab} {...props} />
    </div>
  );
}

/**
 * Keeps the most recently active tab views mounted, at most MAX_MOUNTED_TAB_VIEWS of them,
 * and, hidden, the view that closing the active tab would show.
 */
export const TabContentHost = memo(function TabContentHost(props: TabContentHostProps) {
  const byId = useAppSelector(selectTabByIdMap);
  const order = useAppSelector(selectTabIds);
  const activeId = useAppSelector(selectActiveTabId);
  const mounted = useRef<string[]>([]);
  mounted.current = nextMountedTabIds(mounted.current, { has: (id) => !!byId[id] }, activeId);

  // Built after the active view has painted, at low priority, so a close only has to show it.
  const nextId = activeId ? tabActiveAfterClose(order, activeId) : null;
  const [ready, setReady] = useState<string | null>(null);
  useEffect(() => afterNextPaint(() => startTransition(() => setReady(nextId))), [nextId]);

  const kept = ready && byId[ready] && !mounted.current.includes(ready) ? [...mounted.current, ready] : mounted.current;
  if (kept.length === 0) return null;
  // Sorted by id: recency changes never move a view's DOM node (which would reset iframes and scroll).
  const ids = [...kept].sort();
  return (
    <>
      {ids.map((id) => (
        <TabView key={id} tabId={id} active={id === activeId} {...props} />
      ))}
    </>
  );
});
