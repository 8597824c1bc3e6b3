import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { coll, req, tab, tabsState } from '../../store/testFixtures';
import { DEFAULT_SETTINGS } from '../../store/defaults';
import type { RootState } from '../../store/store';
import { App } from './App';
import { installDomStubs, renderWithStore } from './testSupport';

beforeAll(installDomStubs);
afterEach(cleanup);

const saved = req('r1', { name: 'Saved one' });
const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

async function renderApp(tabs: Parameters<typeof tabsState>[0], extra: Partial<RootState> = {}) {
  const utils = renderWithStore(<App />, { collections: { collections: [coll('c1', [saved])] }, tabs: tabsState(tabs), ...extra });
  await settle();
  return utils;
}

const keyDown = (key: string, mods: { shift?: boolean } = {}) =>
  act(() => {
    fireEvent.keyDown(document.body, { key, ctrlKey: true, shiftKey: !!mods.shift });
  });

const dirty = (id: string, fields: Parameters<typeof tab>[1] = {}) => tab(id, { isDirty: true, ...fields });
const ids = (store: { getState: () => RootState }) => store.getState().tabs.tabOrder;

// Dialogs load as their own chunks: a loaded machine needs more than the default time.
describe('the window shortcuts', { timeout: 20_000 }, () => {
  it('Ctrl+W on a dirty tab asks like the close button; Cancel keeps it', async () => {
    const { store } = await renderApp([dirty('t1', { request: { ...saved, url: 'changed' } })]);
    keyDown('w');
    const dialog = await screen.findByRole('dialog', { name: 'Save changes?' });
    expect(dialog.textContent).toContain('Saved one has unsaved changes.');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(ids(store)).toEqual(['t1']);
  });

  it('Ctrl+S on a request no collection holds asks where to save and leaves the tab unsaved', async () => {
    const { store } = await renderApp([dirty('t1', { requestId: undefined, request: req('scratch', { name: 'Scratch' }) })]);
    keyDown('s');
    expect(await screen.findByRole('dialog', {}, { timeout: 15_000 })).toBeTruthy();
    expect(store.getState().tabs.tabsById.t1.isDirty).toBe(true);
  });

  it('Ctrl+S stores a collection request and marks it saved', async () => {
    const { store } = await renderApp([dirty('t1', { request: { ...saved, url: 'https://changed.test' } })]);
    keyDown('s');
    expect(store.getState().tabs.tabsById.t1.isDirty).toBe(false);
    expect(store.getState().collections.collections[0].requests[0].url).toBe('https://changed.test');
  });

  it('Ctrl+Shift+W with unsaved tabs asks once; Don\'t Save closes them all', async () => {
    const { store } = await renderApp([dirty('t1'), dirty('t2'), tab('t3')]);
    keyDown('W', { shift: true });
    const dialog = await screen.findByRole('dialog', { name: 'Save changes?' });
    expect(dialog.textContent).toContain('2 tabs have unsaved changes.');
    expect(ids(store)).toEqual(['t1', 't2', 't3']);
    fireEvent.click(screen.getByRole('button', { name: "Don't Save" }));
    expect(ids(store)).toEqual([]);
  });

  it('Ctrl+Shift+W closes at once when "always discard" is on', async () => {
    const { store } = await renderApp([dirty('t1'), tab('t2')], { settings: { ...DEFAULT_SETTINGS, alwaysDiscardUnsavedOnClose: true } });
    keyDown('W', { shift: true });
    expect(ids(store)).toEqual([]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('Close Other Tabs asks about the unsaved others and keeps the chosen tab', async () => {
    const { store } = await renderApp([tab('t1'), dirty('t2')]);
    fireEvent.contextMenu(screen.getAllByTestId('tab-entry')[0]);
    fireEvent.click(screen.getByText('Close Other Tabs'));
    expect((await screen.findByRole('dialog', { name: 'Save changes?' })).textContent).toContain('1 tab has unsaved changes.');
    fireEvent.click(screen.getByRole('button', { name: "Don't Save" }));
    expect(ids(store)).toEqual(['t1']);
  });

  it('Ctrl+Shift+Enter opens the highlighted sidebar request in a new tab and sends nothing', async () => {
    const { store } = await renderApp([tab('t1')]);
    const row = document.createElement('div');
    row.className = 'tv-tree-row tv-tree-active';
    row.dataset.testid = 'tree-request';
    row.dataset.id = 'r1';
    document.body.appendChild(row);
    keyDown('Enter', { shift: true });
    row.remove();
    expect(ids(store)).toHaveLength(2);
    const opened = store.getState().tabs.tabsById[store.getState().tabs.activeTabId!];
    expect(opened.request.name).toBe('Saved one');
    expect(Object.values(store.getState().tabs.tabsById).some((t) => t.loading)).toBe(false);
  });
});
