import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDomStubs, renderWithStore } from '../shell/app/testSupport';
import { DEFAULT_SETTINGS } from '../store/defaults';
import { addHistoryItem } from '../store/slices/historySlice';
import { coll, folder, req } from '../store/testFixtures';
import type { Collection, HistoryItem } from '../store/types';
import { SidebarPanelView } from './SidebarPanelView';
import { SidebarRail } from './SidebarRail';
import { GlobalSearch } from './GlobalSearch';
import { MoveItemDialog } from './MoveDialogs';
import { SaveToPicker } from './SaveToPicker';

vi.mock('sonner', () => {
  const toast = Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() });
  return { toast, Toaster: () => null };
});

beforeAll(() => installDomStubs());
beforeEach(() => localStorage.clear());
afterEach(() => cleanup());

function renderPanel(collections: Collection[], extra: Record<string, unknown> = {}) {
  const onSelect = vi.fn();
  const utils = renderWithStore(<SidebarPanelView selectedCollectionId={null} onSelectCollection={onSelect} />, {
    collections: { collections },
    ...extra,
  });
  return { ...utils, onSelect };
}

const row = (testId: string, name: string) =>
  screen.getAllByTestId(testId).find((el) => within(el).queryByText(name)) as HTMLElement;

function openMenuOf(testId: string, name: string) {
  fireEvent.contextMenu(row(testId, name));
}

describe('collection tree', () => {
  const tree = () => [coll('Alpha', [req('rootReq', { name: 'Root one' })], [folder('Inner', [req('deep', { name: 'Deep thing' })])])];

  it('a never-opened folder opens on the first click and closes on the second', () => {
    const { store } = renderPanel(tree());
    expect(screen.queryByText('Deep thing')).toBeNull();
    fireEvent.click(row('tree-folder', 'Inner'));
    expect(screen.getByText('Deep thing')).toBeTruthy();
    expect(store.getState().tabs.tabsById[store.getState().tabs.activeTabId!].folderTabId).toBe('Inner');
    fireEvent.click(row('tree-folder', 'Inner'));
    expect(screen.queryByText('Deep thing')).toBeNull();
  });

  it('mounts a window of rows, folders before requests, examples under their request', () => {
    const many = Array.from({ length: 2000 }, (_, i) => req(`r${i}`, { name: `Op ${i}` }));
    const withExample = req('ex', { name: 'Has example', examples: [{ id: 'e1', name: 'Saved answer' } as never] });
    renderPanel([coll('Big', [withExample, ...many], [folder('First folder')])]);
    const rows = () => screen.getAllByRole('treeitem').map((el) => el.textContent?.replace(/[⋯☆★]/g, '').trim());
    expect(rows().slice(0, 4)).toEqual(['Big', 'First folder', expect.stringContaining('Has example'), expect.stringContaining('Op 0')]);
    expect(screen.getAllByRole('treeitem').length).toBeLessThan(100);
    fireEvent.click(within(row('tree-request', 'Has example')).getByRole('button', { name: 'Expand' }));
    expect(rows()[3]).toBe('Saved answer');
    expect(screen.getByTestId('tree-example')).toBeTruthy();
  });

  it('a filter that only matches a request inside a folder hides the collection', async () => {
    renderPanel([...tree(), coll('Deep collection')]);
    fireEvent.click(screen.getByTestId('sidebar-search-toggle'));
    fireEvent.change(screen.getByTestId('sidebar-filter'), { target: { value: '  DEEP ' } });
    expect(screen.queryByText('Alpha')).toBeNull();
    expect(screen.getByText('Deep collection')).toBeTruthy();
    fireEvent.keyDown(screen.getByTestId('sidebar-filter'), { key: 'Escape' });
    expect(screen.getByText('Alpha')).toBeTruthy();
  });

  it('shows the empty texts', () => {
    renderPanel([]);
    expect(screen.getByText(/^No collections yet\./)).toBeTruthy();
    cleanup();
    renderPanel([coll('Empty')]);
    expect(screen.getByText('This collection is empty.')).toBeTruthy();
  });

  it.each([
    ['collection', 'tree-collection', 'Alpha', 'Delete Collection'],
    ['folder', 'tree-folder', 'Inner', 'Delete Folder'],
  ])('deleting a %s asks first', (_kind, testId, name, title) => {
    const { store } = renderPanel(tree());
    openMenuOf(testId, name);
    fireEvent.click(screen.getByTestId('menu-delete'));
    const dialog = screen.getByRole('dialog', { name: title });
    expect(store.getState().collections.collections).toHaveLength(1);
    fireEvent.click(within(dialog).getByText('Cancel'));
    expect(JSON.stringify(store.getState().collections)).toContain(`"${name}"`);
    openMenuOf(testId, name);
    fireEvent.click(screen.getByTestId('menu-delete'));
    fireEvent.click(within(screen.getByRole('dialog', { name: title })).getByText('Delete'));
    expect(JSON.stringify(store.getState().collections)).not.toContain(`"name":"${name}"`);
  });

  it('deletes a request at once', () => {
    const { store } = renderPanel(tree());
    openMenuOf('tree-request', 'Root one');
    fireEvent.click(screen.getByTestId('menu-delete'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(store.getState().collections.collections[0].requests).toEqual([]);
  });

  it('renames inline: Enter renames with the trimmed text, a blank value cancels', () => {
    const { store } = renderPanel(tree());
    openMenuOf('tree-request', 'Root one');
    fireEvent.click(screen.getByTestId('menu-rename'));
    const input = screen.getByLabelText('Rename request');
    fireEvent.change(input, { target: { value: '  Renamed  ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(store.getState().collections.collections[0].requests[0].name).toBe('Renamed');
    openMenuOf('tree-request', 'Renamed');
    fireEvent.click(screen.getByTestId('menu-rename'));
    fireEvent.change(screen.getByLabelText('Rename request'), { target: { value: '   ' } });
    fireEvent.keyDown(screen.getByLabelText('Rename request'), { key: 'Enter' });
    expect(store.getState().collections.collections[0].requests[0].name).toBe('Renamed');
  });

  it('"New Collection" adds it to the active workspace and starts renaming it', () => {
    const { store } = renderPanel([]);
    fireEvent.click(screen.getByTestId('sidebar-more-actions'));
    fireEvent.click(screen.getByTestId('menu-new-collection'));
    const [created] = store.getState().collections.collections;
    expect(created).toMatchObject({ name: 'New Collection', workspaceId: 'ws-default', requests: [], folders: [] });
    expect(screen.getByLabelText('Rename collection')).toBeTruthy();
    expect(store.getState().settings.sidebarOpenSections[created.id]).toBe(true);
  });

  it('"Add request" adds a blank request to the folder and opens it', () => {
    const { store, onSelect } = renderPanel(tree());
    openMenuOf('tree-folder', 'Inner');
    fireEvent.click(screen.getByTestId('menu-add-request'));
    const added = store.getState().collections.collections[0].folders[0].requests[1];
    expect(added).toMatchObject({ name: 'New Request', method: 'GET', url: '' });
    expect(onSelect).toHaveBeenCalledWith(null);
    const active = store.getState().tabs.tabsById[store.getState().tabs.activeTabId!];
    expect(active.requestId).toBe(added.id);
  });

  it('moves a request through the picker', () => {
    const { store } = renderPanel([...tree(), coll('Beta')]);
    openMenuOf('tree-request', 'Root one');
    fireEvent.click(screen.getByTestId('menu-move'));
    const dialog = screen.getByRole('dialog', { name: 'Move Request' });
    expect(within(dialog).getByText('Move "Root one" to a new location.')).toBeTruthy();
    fireEvent.click(within(dialog).getByText('Beta'));
    fireEvent.click(within(dialog).getByTestId('picker-submit'));
    const [alpha, beta] = store.getState().collections.collections;
    expect(alpha.requests).toEqual([]);
    expect(beta.requests.map((r) => r.id)).toEqual(['rootReq']);
  });
});

describe('history page', () => {
  const entry = (id: string, name: string): HistoryItem => ({ ...req(id, { name }), timestamp: new Date().toISOString() });
  const history = { requests: [entry('hist-2', 'Second'), entry('hist-1', 'First')] };
  const settings = { ...DEFAULT_SETTINGS, sidebarActiveTab: 'history' as const };

  it('an entry opened from the list and sent again adds no second entry', () => {
    const { store } = renderPanel([], { history, settings });
    fireEvent.click(row('history-row', 'Second'));
    const tab = store.getState().tabs.tabsById[store.getState().tabs.activeTabId!];
    expect(tab.requestId).toBe('hist-2');
    store.dispatch(addHistoryItem(tab.request));
    expect(store.getState().history.requests).toHaveLength(2);
  });

  it('"Clear history" says it clears every workspace\'s history, and clears on confirm', () => {
    const { store } = renderPanel([], { history, settings });
    expect(screen.getByText('Today')).toBeTruthy();
    fireEvent.click(screen.getByTestId('sidebar-more-actions'));
    fireEvent.click(screen.getByTestId('menu-clear-history'));
    const dialog = screen.getByRole('dialog', { name: 'Delete history?' });
    expect(within(dialog).getByText(/clears it in every workspace/)).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Enter' });
    expect(store.getState().history.requests).toEqual([]);
    expect(screen.getByText('Requests you send will appear here.')).toBeTruthy();
  });

  it('shows times only when the setting is on', () => {
    renderPanel([], { history, settings: { ...settings, showHistoryTimestamp: true } });
    expect(document.querySelectorAll('.tv-history-time')).toHaveLength(2);
  });
});

describe('destination picker', () => {
  const tree = [coll('Alpha', [req('r1', { name: 'A request' })], [folder('F1', [], [folder('F1a')]), folder('F2')])];

  it('starts at the root with submit disabled, descends, and lists requests disabled', () => {
    const onSubmit = vi.fn();
    renderWithStore(
      <SaveToPicker title="Save Request" workspaceName="WS" collections={tree} submitLabel="Save" showRequests onSubmit={onSubmit} onClose={vi.fn()} />,
    );
    expect((screen.getByTestId('picker-submit') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('Alpha'));
    expect((screen.getByText('A request').closest('button') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('F1'));
    expect(screen.getByTestId('picker-breadcrumb').textContent).toBe('Save toWS/Alpha/F1');
    fireEvent.click(screen.getByTestId('picker-submit'));
    expect(onSubmit).toHaveBeenCalledWith({ collectionId: 'Alpha', folderId: 'F1' });
    fireEvent.click(screen.getByText('WS'));
    expect(screen.getByText('Alpha')).toBeTruthy();
  });

  it('Escape in the new-name field gives up the new item only', () => {
    const onClose = vi.fn();
    const onCreate = vi.fn();
    renderWithStore(
      <SaveToPicker title="Save" workspaceName="WS" collections={tree} submitLabel="Save" onCreateCollection={onCreate} onSubmit={vi.fn()} onClose={onClose} />,
    );
    fireEvent.click(screen.getByText('New collection'));
    const field = screen.getByPlaceholderText('Name your collection');
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.queryByPlaceholderText('Name your collection')).toBeNull();
    fireEvent.click(screen.getByText('New collection'));
    fireEvent.change(screen.getByPlaceholderText('Name your collection'), { target: { value: 'Made' } });
    fireEvent.keyDown(screen.getByPlaceholderText('Name your collection'), { key: 'Enter' });
    expect(onCreate).toHaveBeenCalledWith('Made');
  });

  it('a folder cannot be moved into itself or a folder inside it', () => {
    renderWithStore(<MoveItemDialog item={tree[0].folders[0]} kind="folder" onMove={vi.fn()} onClose={vi.fn()} />, {
      collections: { collections: tree },
    });
    fireEvent.click(screen.getByText('Alpha'));
    expect((screen.getByText('F1').closest('button') as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByText('F2').closest('button') as HTMLButtonElement).disabled).toBe(false);
  });

  it('says when the search finds nothing', () => {
    renderWithStore(<SaveToPicker title="Save" workspaceName="WS" collections={tree} submitLabel="Save" onSubmit={vi.fn()} onClose={vi.fn()} />);
    fireEvent.change(screen.getByPlaceholderText('Search for collection or folder'), { target: { value: 'zzz' } });
    expect(screen.getByText('No matches for "zzz"')).toBeTruthy();
  });
});

describe('rail', () => {
  it('opens new HTTP and GraphQL requests and adds a collection from the New menu', () => {
    const { store } = renderWithStore(<SidebarRail onImportClick={vi.fn()} onSettingsClick={vi.fn()} onHelpClick={vi.fn()} />);
    fireEvent.click(screen.getByTestId('rail-new'));
    fireEvent.click(screen.getByTestId('menu-new-graphql'));
    const tab = store.getState().tabs.tabsById[store.getState().tabs.activeTabId!];
    expect(tab.request).toMatchObject({ method: 'POST', requestType: 'graphql', body: { type: 'graphql', query: '', variables: '' } });
    fireEvent.click(screen.getByTestId('rail-new'));
    fireEvent.click(screen.getByTestId('menu-new-collection-rail'));
    expect(store.getState().collections.collections.at(-1)!.name).toBe('New Collection');
    fireEvent.click(screen.getByTestId('rail-history'));
    expect(store.getState().settings.sidebarActiveTab).toBe('history');
    expect(screen.getByTestId('rail-history').getAttribute('aria-pressed')).toBe('true');
  });

  it('shows the tooltip 150 ms after hover', () => {
    vi.useFakeTimers();
    try {
      renderWithStore(<SidebarRail onImportClick={vi.fn()} onSettingsClick={vi.fn()} onHelpClick={vi.fn()} />);
      fireEvent.mouseEnter(screen.getByTestId('rail-collections'));
      act(() => void vi.advanceTimersByTime(149));
      expect(screen.queryByRole('tooltip')).toBeNull();
      act(() => void vi.advanceTimersByTime(1));
      expect(screen.getByRole('tooltip').textContent).toBe('Collections');
      fireEvent.mouseLeave(screen.getByTestId('rail-collections'));
      expect(screen.queryByRole('tooltip')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('global search palette', () => {
  const many = coll('Big', Array.from({ length: 40 }, (_, i) => req(`r${i}`, { name: `match ${i}` })));

  it('40 matches show 30 rows and "30 results"; Enter opens the selected request', async () => {
    const onClose = vi.fn();
    const { store } = renderWithStore(<GlobalSearch onClose={onClose} />, { collections: { collections: [many] } });
    fireEvent.change(screen.getByTestId('global-search-input'), { target: { value: 'match' } });
    await waitFor(() => expect(screen.getAllByTestId('search-result')).toHaveLength(30));
    expect(screen.getByTestId('search-count').textContent).toBe('30 results');
    fireEvent.keyDown(screen.getByTestId('global-search-input'), { key: 'ArrowDown' });
    fireEvent.keyDown(screen.getByTestId('global-search-input'), { key: 'Enter' });
    const tab = store.getState().tabs.tabsById[store.getState().tabs.activeTabId!];
    expect(tab.requestId).toBe('r1');
    expect(onClose).toHaveBeenCalled();
  });

  it('typing "(" is plain text: no error, no results text with the typed query', async () => {
    renderWithStore(<GlobalSearch onClose={vi.fn()} />, { collections: { collections: [many] } });
    fireEvent.change(screen.getByTestId('global-search-input'), { target: { value: '(' } });
    expect(await screen.findByText('No results for “(”')).toBeTruthy();
  });

  it('highlights the typed text in names and URLs', async () => {
    renderWithStore(<GlobalSearch onClose={vi.fn()} />, {
      collections: { collections: [coll('C', [req('x', { name: 'Get (users)', url: 'https://x.test/(users)' })])] },
    });
    fireEvent.change(screen.getByTestId('global-search-input'), { target: { value: '(us' } });
    await waitFor(() => expect(document.querySelectorAll('mark')).toHaveLength(2));
    expect([...document.querySelectorAll('mark')].map((m) => m.textContent)).toEqual(['(us', '(us']);
  });

  it('with an empty input lists the first 8 collections', () => {
    const collections = Array.from({ length: 10 }, (_, i) => coll(`c${i}`));
    renderWithStore(<GlobalSearch onClose={vi.fn()} />, { collections: { collections } });
    expect(screen.getAllByTestId('search-collection')).toHaveLength(8);
  });
});
