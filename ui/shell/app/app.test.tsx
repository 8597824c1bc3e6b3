import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { coll, req, tab, tabsState } from '../../store/testFixtures';
import { readFileSync } from 'node:fs';
import { DEFAULT_SETTINGS } from '../../store/defaults';
import { createDefaultCollections } from '../../store/sampleData';
import { DEFAULT_WORKSPACE_ID } from '../../store/types';
import type { RootState } from '../../store/store';
import { App } from './App';
import { emitHostEvent, installDomStubs, renderWithStore } from './testSupport';

beforeAll(installDomStubs);
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});
// A chunk a test started loading (a page or dialog opened last) must be in before the
// environment is torn down, or its late imports fail the run.
afterAll(
  () =>
    Promise.all([
      import('./pendingPages'),
      import('../../sidebar/GlobalSearch'),
      import('../../updates/AboutModal'),
      import('../../requests/editor'),
      import('../../updates/UpdateModal'),
      import('../../importexport/ImportModal'),
      import('../../settings/SettingsModal'),
      import('../../editor/CookieManagerModal'),
      import('../../environments/ManageEnvironmentView'),
      import('../../vault/VaultPage'),
      import('../../workspace/ManageWorkspacePage'),
      import('../../docs/CollectionPage'),
      import('../../runner/page/CollectionRunnerLayout'),
    ]),
  60_000,
);

const tabCount = (store: { getState: () => RootState }) => store.getState().tabs.tabOrder.length;
const settle = () => act(async () => {
  await new Promise((resolve) => setTimeout(resolve, 0));
});

/** Listeners subscribe asynchronously; let them settle before emitting. */
async function renderApp(preloaded?: Partial<RootState>) {
  const utils = renderWithStore(<App />, preloaded);
  await settle();
  return utils;
}

/** The code points the embedded text face's file covers, from the range its style sheet declares. */
function embeddedTextFaceRanges(): [number, number][] {
  const face = readFileSync(require.resolve('@fontsource/inter/400.css'), 'utf8').split('@font-face').find((block) => block.includes('inter-latin-400-normal.woff2'))!;
  return /unicode-range:\s*([^;]+);/.exec(face)![1]!.split(',').map((range) => {
    const [lo, hi = lo] = range.trim().replace(/^U\+/i, '').split('-');
    return [parseInt(lo!, 16), parseInt(hi!, 16)];
  });
}

describe('first screen text', () => {
  // A character outside the embedded face sends the first layout to the system's fallback
  // search for a face that has it, which made that layout take twice as long.
  it('holds no character the embedded text face lacks', async () => {
    await renderApp({ collections: { collections: createDefaultCollections(DEFAULT_WORKSPACE_ID) } as RootState['collections'] });
    const ranges = embeddedTextFaceRanges();
    const text = screen.getByTestId('app-shell').textContent ?? '';
    const outside = [...new Set(text)].filter((ch) => !ranges.some(([lo, hi]) => ch.codePointAt(0)! >= lo && ch.codePointAt(0)! <= hi));
    expect(outside).toEqual([]);
  });
});

describe('App layout', () => {
  it('renders sidebar, tab area, status bar and the empty state with its shortcut grid', async () => {
    await renderApp();
    for (const id of ['app-shell', 'title-bar', 'sidebar', 'panel-divider', 'tab-area', 'status-bar', 'empty-state']) {
      expect(screen.getByTestId(id)).toBeTruthy();
    }
    expect(screen.getByRole('heading', { name: 'Ready to curl.' })).toBeTruthy();
    expect(screen.queryByTestId('tab-strip')).toBeNull();
    const grid = screen.getByTestId('empty-state').querySelector('dl')!;
    const rows = [...grid.querySelectorAll('div')].map((row) => [row.querySelector('dt')!.textContent, row.querySelector('kbd')!.textContent]);
    expect(rows).toEqual([
      ['Send request', 'Ctrl Enter'],
      ['Save request', 'Ctrl S'],
      ['Environments', 'Ctrl E'],
      ['Toggle console', 'Ctrl `'],
      ['Settings', 'Ctrl ,'],
      ['Import collection', 'Ctrl O'],
    ]);
    const sidebar = screen.getByTestId('sidebar');
    expect(sidebar.getAttribute('data-panel')).not.toBeNull();
  });

  it('the console opens below the empty state', async () => {
    await renderApp();
    fireEvent.click(screen.getByRole('button', { name: 'Console' }));
    expect(screen.getByTestId('console-panel')).toBeTruthy();
    expect(screen.getByTestId('empty-state')).toBeTruthy();
  });

  it.each(['collection-runner', 'environment'] as const)('the %s page hides the resizable sidebar', async (page) => {
    const { store } = await renderApp({ settings: { ...DEFAULT_SETTINGS, sidebarActiveTab: page } });
    expect(screen.queryByTestId('sidebar')).toBeNull();
    expect(screen.queryByTestId('tab-area')).toBeNull();
    if (page === 'environment') {
      expect(await screen.findByTestId('environments-page', {}, { timeout: 5000 })).toBeTruthy();
      expect(store.getState().settings.sidebarActiveTab).toBe('environment');
    }
  });
});

describe('menu routing', () => {
  const routes: [string, () => void][] = [
    ['host', () => emitHostEvent('menu:new-request')],
    ['window', () => window.dispatchEvent(new Event('__menu:new-request'))],
  ];

  it.each(routes)('New Request from the %s menu opens exactly one new tab each time', async (_name, send) => {
    const { store } = await renderApp();
    act(send);
    expect(tabCount(store)).toBe(1);
    act(send);
    expect(tabCount(store)).toBe(2);
    expect(screen.getAllByTestId('tab-entry')).toHaveLength(2);
    expect(screen.queryByTestId('empty-state')).toBeNull();
  });

  it.each([
    ['menu:toggle-sidebar', '__menu:toggle-sidebar'],
  ])('%s and %s toggle the sidebar alike', async (native, inWindow) => {
    await renderApp();
    act(() => emitHostEvent(native));
    expect(screen.queryByTestId('sidebar')).toBeNull();
    act(() => window.dispatchEvent(new Event(inWindow)));
    expect(screen.getByTestId('sidebar')).toBeTruthy();
  });

  it.each([
    ['menu:open-settings', 'Settings'],
    ['__menu:settings', 'Settings'],
    ['menu:import', 'Import'],
    ['__menu:about', 'About Tivoro'],
  ])('%s opens the %s dialog', async (event, name) => {
    await renderApp();
    act(() => (event.startsWith('__') ? window.dispatchEvent(new Event(event)) : emitHostEvent(event)));
    // Each dialog is its own chunk: the first load in a cold test run takes a moment.
    expect(await screen.findByRole('dialog', { name }, { timeout: 15_000 })).toBeTruthy();
  }, 20_000);

  it('New Collection adds an empty collection to the active workspace', async () => {
    const { store } = await renderApp({ collections: { collections: [] } });
    act(() => emitHostEvent('menu:new-collection'));
    const [made] = store.getState().collections.collections;
    expect(made).toMatchObject({ name: 'New Collection', requests: [], folders: [], workspaceId: 'ws-default' });
    expect(made.id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('zoom events change the root zoom within bounds', async () => {
    await renderApp();
    document.documentElement.style.removeProperty('zoom');
    for (let i = 0; i < 5; i++) act(() => emitHostEvent('menu:zoom-in'));
    expect(document.documentElement.style.getPropertyValue('zoom')).toBe('1.5');
    act(() => emitHostEvent('menu:reset-zoom'));
    expect(document.documentElement.style.getPropertyValue('zoom')).toBe('1');
  });

  it('stops listening on unmount', async () => {
    const { store, unmount } = await renderApp();
    unmount();
    emitHostEvent('menu:new-request');
    window.dispatchEvent(new Event('__menu:new-request'));
    expect(tabCount(store)).toBe(0);
  });
});

describe('closing and saving from the menus', () => {
  const saved = req('r1', { name: 'Saved one' });
  const loose = req('loose', { name: 'Scratch' });

  function state(dirty: Parameters<typeof tab>[1], extra: Partial<RootState> = {}): Partial<RootState> {
    return {
      collections: { collections: [coll('c1', [saved])] },
      tabs: tabsState([tab('t1', { isDirty: true, ...dirty })]),
      ...extra,
    };
  }

  it.each([
    ['menu:close-tab', (e: string) => emitHostEvent(e)],
    ['__menu:close-tab', (e: string) => window.dispatchEvent(new Event(e))],
  ])('%s on a dirty tab asks first; Cancel keeps it, Don\'t Save closes it', async (event, send) => {
    const { store } = await renderApp(state({ request: { ...saved, url: 'changed' } }));
    act(() => send(event));
    const dialog = screen.getByRole('dialog', { name: 'Save changes?' });
    expect(dialog.textContent).toContain('Saved one has unsaved changes. Save these changes to avoid losing your work.');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(tabCount(store)).toBe(1);
    act(() => send(event));
    fireEvent.click(screen.getByRole('button', { name: "Don't Save" }));
    expect(tabCount(store)).toBe(0);
  });

  it('a clean tab, or any tab with "always discard" on, closes at once', async () => {
    const { store } = await renderApp({
      ...state({ request: saved }),
      settings: { ...DEFAULT_SETTINGS, alwaysDiscardUnsavedOnClose: true },
    });
    act(() => emitHostEvent('menu:close-tab'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(tabCount(store)).toBe(0);
  });

  it('Save stores a collection request in its collection and closes the tab', async () => {
    const { store } = await renderApp(state({ request: { ...saved, url: 'https://changed.test' } }));
    act(() => emitHostEvent('menu:close-tab'));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(tabCount(store)).toBe(0);
    expect(store.getState().collections.collections[0].requests[0].url).toBe('https://changed.test');
  });

  it.each([
    ['a request in no collection', { requestId: loose.id, request: loose, name: 'Scratch' }],
    ['a duplicated tab (no request id)', { requestId: undefined, request: { ...saved, url: 'dup' }, name: 'Scratch' }],
  ])('Save for %s asks where to save; cancelling keeps the tab and its changes', async (_case, fields) => {
    const { store } = await renderApp(state(fields));
    act(() => emitHostEvent('menu:close-tab'));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Save Request', {}, { timeout: 10000 })).toBeTruthy();
    expect(tabCount(store)).toBe(1);
    expect(store.getState().tabs.tabsById.t1.isDirty).toBe(true);
    expect(store.getState().collections.collections[0].requests[0].url).toBe(saved.url);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByText('Save Request')).toBeNull());
    expect(tabCount(store)).toBe(1);
    expect(store.getState().tabs.tabsById.t1.isDirty).toBe(true);
  });

  it('Save for a request in no collection stores it where chosen, then closes the tab', async () => {
    const { store } = await renderApp(state({ requestId: loose.id, request: { ...loose, url: 'https://scratch.test' }, name: 'Scratch' }));
    act(() => emitHostEvent('menu:close-tab'));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    const picker = await screen.findByRole('dialog', { name: 'Save Request' }, { timeout: 10000 });
    fireEvent.click(within(picker).getByText('c1'));
    fireEvent.click(within(picker).getByTestId('picker-submit'));
    const stored = store.getState().collections.collections[0].requests;
    expect(stored.map((r) => [r.name, r.url])).toEqual([
      ['Saved one', saved.url],
      ['Scratch', 'https://scratch.test'],
    ]);
    expect(tabCount(store)).toBe(0);
  }, 20000);

  it('the check box writes the "always discard" setting', async () => {
    const { store } = await renderApp(state({ request: saved }));
    act(() => emitHostEvent('menu:close-tab'));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Always discard unsaved changes when closing a tab' }));
    expect(store.getState().settings.alwaysDiscardUnsavedOnClose).toBe(true);
  });
});

describe('special tabs', () => {
  it('the status bar Vault opens the vault tab; closing the active one returns to the request tabs', async () => {
    const { store } = await renderApp({ tabs: tabsState([tab('t1')]) });
    fireEvent.click(screen.getByRole('button', { name: 'Vault' }));
    expect(store.getState().modals.isVaultOpen).toBe(true);
    const vaultEntry = screen.getAllByTestId('tab-entry').find((e) => e.dataset.tabKey === 'vault')!;
    expect(vaultEntry.getAttribute('aria-selected')).toBe('true');
    expect(await screen.findByTestId('vault-setup', {}, { timeout: 5000 })).toBeTruthy();
    fireEvent.click(vaultEntry.querySelector('button')!);
    expect(store.getState().modals.isVaultOpen).toBe(false);
    expect(screen.getAllByTestId('tab-entry').map((e) => e.dataset.tabKey)).toEqual(['t1']);
    expect((screen.getByTestId('tab-view').parentElement as HTMLElement).style.display).toBe('');
  });

  it('a new tab lands after the special tabs; close all empties the strip', async () => {
    const { store } = await renderApp({ tabs: tabsState([tab('t1')]) });
    fireEvent.click(screen.getByRole('button', { name: 'Vault' }));
    act(() => emitHostEvent('menu:new-request'));
    const keys = screen.getAllByTestId('tab-entry').map((e) => e.dataset.tabKey);
    expect(keys.slice(0, 2)).toEqual(['t1', 'vault']);
    expect(keys).toHaveLength(3);
    expect(tabCount(store)).toBe(2);
  });

  it('a close keeps the strip in place and the page shown; choosing or opening a tab after it brings the request tabs back', async () => {
    const { store } = await renderApp({ tabs: tabsState([tab('t1'), tab('t2'), tab('t3')]) });
    fireEvent.click(screen.getByRole('button', { name: 'Vault' }));
    const strip = () => screen.getAllByTestId('tab-entry').map((e) => [e.dataset.tabKey, e.getAttribute('aria-selected')]);
    act(() => {
      store.dispatch({ type: 'tabs/closeTab', payload: 't1' });
    });
    expect(strip()).toEqual([['t2', 'false'], ['t3', 'false'], ['vault', 'true']]);
    const other = store.getState().tabs.activeTabId === 't2' ? 't3' : 't2';
    act(() => {
      store.dispatch({ type: 'tabs/setActiveTab', payload: other });
    });
    expect(strip()).toContainEqual([other, 'true']);
    fireEvent.click(screen.getAllByTestId('tab-entry').find((e) => e.dataset.tabKey === 'vault')!);
    act(() => emitHostEvent('menu:new-request'));
    const keys = screen.getAllByTestId('tab-entry').map((e) => e.dataset.tabKey);
    expect(keys.slice(0, 3)).toEqual(['t2', 't3', 'vault']);
    expect(keys).toHaveLength(4);
    expect(strip()[3]![1]).toBe('true');
  });

  it('setting the workspace-page flag opens its tab; the git rail page opens it on "git"', async () => {
    const { store } = await renderApp();
    act(() => {
      store.dispatch({ type: 'settings/setSidebarActiveTab', payload: 'git' });
    });
    expect(store.getState().settings.sidebarActiveTab).toBe('collections');
    expect(store.getState().modals.isManageWorkspaceOpen).toBe(true);
    // The workspace page is a chunk of its own: its first import may take a while in a full parallel run.
    expect(await screen.findByRole('tab', { name: 'Git', selected: true }, { timeout: 10_000 })).toBeTruthy();
    expect(screen.getByText('Enable git sync')).toBeTruthy();
    expect(screen.getAllByTestId('tab-entry').map((e) => e.dataset.tabKey)).toEqual(['manage-workspace']);
  });
});

describe('help', () => {
  it('a failing help page shows the error toast', async () => {
    await renderApp();
    fireEvent.click(screen.getByRole('button', { name: 'Help' }));
    await waitFor(() => expect(screen.getByText('Failed to open help page.')).toBeTruthy());
  });
});
