import { describe, expect, it } from 'vitest';
import { createAppStore } from './store';
import {
  selectActiveTab,
  selectCollectionById,
  selectCollectionIndexMaps,
  selectDirtyRequestLookup,
  selectResponseView,
  selectTabs,
  selectWorkspaceCollections,
  selectWorkspaceEnvironments,
} from './selectors';
import { renameCollection } from './slices/collectionsSlice';
import { setResponseFilterQuery } from './slices/responseViewStateSlice';
import { closeTab, openTabNew } from './slices/tabsSlice';
import { coll, tab, tabsState } from './testFixtures';

function store() {
  return createAppStore({
    collections: {
      collections: [
        coll('b', [], [], { name: 'beta' }),
        coll('a', [], [], { name: 'Alpha' }),
        coll('fav', [], [], { name: 'zulu', isFavorite: true }),
        coll('o', [], [], { name: 'other', workspaceId: 'ws-2' }),
      ],
    },
    environments: {
      environments: [
        { id: 'e1', name: 'all', variables: [] },
        { id: 'e2', name: 'two', variables: [], workspaceId: 'ws-2' },
        { id: 'e3', name: 'def', variables: [], workspaceId: 'ws-default' },
      ],
      activeEnvironmentId: null,
      globalVariables: [],
    },
    tabs: tabsState([tab('t1', { isDirty: true }), tab('t2'), tab('t3', { isDirty: true, requestId: undefined })], {
      tabOrder: ['t2', 'missing', 't1', 't3'],
      activeTabId: 't1',
    }),
  });
}

describe('selectors', () => {
  it('order workspace collections favourites first, then by name', () => {
    expect(selectWorkspaceCollections(store().getState()).map((c) => c.id)).toEqual(['fav', 'a', 'b']);
  });

  it('filter environments to the unscoped ones and the workspace', () => {
    expect(selectWorkspaceEnvironments(store().getState(), 'ws-2').map((e) => e.id)).toEqual(['e1', 'e2']);
  });

  it('list tabs in order, skip missing ids, and look up dirty requests', () => {
    const state = store().getState();
    expect(selectTabs(state).map((t) => t.id)).toEqual(['t2', 't1', 't3']);
    expect(selectActiveTab(state)?.id).toBe('t1');
    expect(selectDirtyRequestLookup(state)).toEqual({ 'r-t1': true });
  });

  it.each([
    ['selectWorkspaceCollections', (s: ReturnType<ReturnType<typeof store>['getState']>) => selectWorkspaceCollections(s)],
    ['selectCollectionIndexMaps', selectCollectionIndexMaps],
    ['selectCollectionById', selectCollectionById],
    ['selectTabs', selectTabs],
    ['selectDirtyRequestLookup', selectDirtyRequestLookup],
    ['selectWorkspaceEnvironments', (s: ReturnType<ReturnType<typeof store>['getState']>) => selectWorkspaceEnvironments(s, 'ws-2')],
    ['selectResponseView (defaults)', (s: ReturnType<ReturnType<typeof store>['getState']>) => selectResponseView(s, 'none')],
  ])('%s returns the identical object for identical input', (_name, select) => {
    const s = store();
    const first = select(s.getState());
    // An action that changes an unrelated slice leaves the inputs as they were.
    s.dispatch(setResponseFilterQuery({ tabId: 'elsewhere', value: 'x' }));
    expect(select(s.getState())).toBe(first);
  });

  it.each([
    ['closing a clean tab', closeTab('t2'), true],
    ['opening a tab', openTabNew({ id: 'r-new', name: 'new', method: 'GET', url: '', params: [], headers: [], body: { type: 'none' } }), true],
    ['closing a dirty tab', closeTab('t1'), false],
  ])('the dirty lookup after %s is the same object: %s', (_name, action, same) => {
    const s = store();
    const first = selectDirtyRequestLookup(s.getState());
    s.dispatch(action);
    expect(selectDirtyRequestLookup(s.getState()) === first).toBe(same);
  });

  it('a change of the inputs gives a new result', () => {
    const s = store();
    const first = selectWorkspaceCollections(s.getState());
    s.dispatch(renameCollection({ id: 'a', name: 'Aardvark' }));
    const second = selectWorkspaceCollections(s.getState());
    expect(second).not.toBe(first);
    expect(second[1].name).toBe('Aardvark');
  });
});
