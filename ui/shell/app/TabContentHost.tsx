import { memo, useRef } from 'react';
import { selectActiveTabId, selectTabByIdMap } from '../../store/selectors';
import { useAppSelector } from '../../store/hooks';
import type { ResponseLayout } from '../../store/types';
import { nextMountedTabIds } from './mountedTabs';
import { TabContent } from './TabContent';

export interface TabContentHostProps {
  isConsoleOpen: boolean;
  onCloseConsole: () => void;
  responseLayout: ResponseLayout | string;
}

function TabView({ tabId, active, ...props }: TabContentHostProps & { tabId: string; active: boolean }) {
  const tab = useAppSelector((state) => state.tabs.tabsById[tabId]);
  if (!tab) return null;
  // Hidden views stay mounted, keeping editor state, scroll positions and running work.
  return (
    <div className="tv-tab-view" data-testid="tab-view" data-tab-id={tabId} hidden={!active} style={active ? undefined : { display: 'none' }}>
      <TabContent tab={tab} {...props} />
    </div>
  );
}

/** Keeps the most recently active tab views mounted, at most MAX_MOUNTED_TAB_VIEWS of them. */
export const TabContentHost = memo(function TabContentHost(props: TabContentHostProps) {
  const byId = useAppSelector(selectTabByIdMap);
  const activeId = useAppSelector(selectActiveTabId);
  const mounted = useRef<string[]>([]);
  mounted.current = nextMountedTabIds(mounted.current, new Set(Object.keys(byId)), activeId);
  if (mounted.current.length === 0) return null;
  // Sorted by id: recency changes never move a view's DOM node (which would reset iframes and scroll).
  const ids = [...mounted.current].sort();
  return (
    <>
      {ids.map((id) => (
        <TabView key={id} tabId={id} active={id === activeId} {...props} />
      ))}
    </>
  );
});
