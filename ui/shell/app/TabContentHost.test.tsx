import { act, cleanup, screen } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setActiveTab, closeTab } from '../../store/slices/tabsSlice';
import { tab, tabsState } from '../../store/testFixtures';
import type { Tab } from '../../store/types';
import { MAX_MOUNTED_TAB_VIEWS, nextMountedTabIds } from './mountedTabs';
import { TabContentHost } from './TabContentHost';
import { installDomStubs, renderWithStore } from './testSupport';

const instances = vi.hoisted(() => new Map<string, Set<object>>());

// Records each built instance of a tab's content; a kept view is one instance.
vi.mock('./TabContent', () => ({
  TabContent: ({ tab: t }: { tab: Tab }) => {
    const [self] = useState(() => ({}));
    useEffect(() => {
      if (!instances.has(t.id)) instances.set(t.id, new Set());
      instances.get(t.id)!.add(self);
    }, [self, t.id]);
    return <div data-testid={`content-${t.id}`}>{t.name}</div>;
  },
}));

beforeAll(installDomStubs);
afterEach(() => {
  cleanup();
  instances.clear();
});

describe('nextMountedTabIds', () => {
  it.each([
    [[], ['a'], 'a', ['a']],
    [['a', 'b'], ['a', 'b', 'c'], 'c', ['c', 'a', 'b']],
    [['c', 'a', 'b'], ['a', 'c'], 'a', ['a', 'c']],
    [['e', 'd', 'c', 'b', 'a'], ['a', 'b', 'c', 'd', 'e', 'f'], 'f', ['f', 'e', 'd', 'c', 'b']],
    [['a', 'b'], ['a', 'b'], null, ['a', 'b']],
    [['a', 'b'], ['b'], 'x', ['b']],
  ])('from %j with open %j and active %s keeps %j', (prev, open, active, expected) => {
    expect(nextMountedTabIds(prev, new Set(open), active)).toEqual(expected);
  });
});

describe('TabContentHost', () => {
  const six = ['t1', 't2', 't3', 't4', 't5', 't6'];
  const mountedIds = () => screen.queryAllByTestId('tab-view').map((el) => el.dataset.tabId);
  const shown = () => screen.queryAllByTestId('tab-view').filter((el) => !el.hidden).map((el) => el.dataset.tabId);
  // Hidden views stay laid out (only invisible), so they must not take focus or clicks either.
  const focusable = () => screen.queryAllByTestId('tab-view').filter((el) => !el.hasAttribute('inert')).map((el) => el.dataset.tabId);

  it(`six tabs: returning to the first rebuilds it, the fifth stays mounted (at most ${MAX_MOUNTED_TAB_VIEWS} views)`, () => {
    const { store } = renderWithStore(<TabContentHost isConsoleOpen={false} onCloseConsole={() => {}} responseLayout="vertical" />, {
      tabs: tabsState(six.map((id) => tab(id))),
    });
    for (const id of six) act(() => void store.dispatch(setActiveTab(id)));
    expect(mountedIds()).toHaveLength(MAX_MOUNTED_TAB_VIEWS);
    expect(mountedIds()).not.toContain('t1');
    expect(shown()).toEqual(['t6']);
    expect(focusable()).toEqual(['t6']);

    act(() => void store.dispatch(setActiveTab('t1')));
    expect(instances.get('t1')?.size).toBe(2);
    expect(shown()).toEqual(['t1']);
    expect(focusable()).toEqual(['t1']);

    act(() => void store.dispatch(setActiveTab('t5')));
    expect(instances.get('t5')?.size).toBe(1);
    expect(shown()).toEqual(['t5']);
    expect(new Set(mountedIds())).toEqual(new Set(['t1', 't3', 't4', 't5', 't6']));
  });

  it.each([
    { name: 'the last tab active: its left neighbour', active: 'c', next: 'b' },
    { name: 'the first tab active: the one after it', active: 'a', next: 'b' },
  ])('the view a close would show is built ahead, hidden, and the close shows that same instance ($name)', async ({ active, next }) => {
    const { store } = renderWithStore(<TabContentHost isConsoleOpen={false} onCloseConsole={() => {}} responseLayout="vertical" />, {
      tabs: tabsState([tab('a'), tab('b'), tab('c')], { activeTabId: active }),
    });
    expect(mountedIds()).toEqual([active]);
    await act(async () => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(mountedIds().sort()).toEqual([active, next].sort());
    expect(shown()).toEqual([active]);

    act(() => void store.dispatch(closeTab(active)));
    expect(shown()).toEqual([next]);
    expect(instances.get(next)?.size).toBe(1);
  });

  it('a closed tab unmounts; with no tabs nothing renders', () => {
    const { store, container } = renderWithStore(
      <TabContentHost isConsoleOpen={false} onCloseConsole={() => {}} responseLayout="horizontal" />,
      { tabs: tabsState([tab('a'), tab('b')]) },
    );
    act(() => void store.dispatch(setActiveTab('b')));
    expect(mountedIds().sort()).toEqual(['a', 'b']);
    act(() => void store.dispatch(closeTab('a')));
    expect(mountedIds()).toEqual(['b']);
    act(() => void store.dispatch(closeTab('b')));
    expect(container.innerHTML).toBe('');
  });
});
