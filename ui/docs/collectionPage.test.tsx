import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installEditorDomStubs, renderWithStore } from '../editor/testSupport';
import { useAppSelector } from '../store/hooks';
import { updateCollection } from '../store/slices/collectionsSlice';
import { coll, req } from '../store/testFixtures';
import { CollectionPage } from './CollectionPage';

const toasts = vi.hoisted(() => Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts, Toaster: () => null }));
const exportFile = vi.hoisted(() => vi.fn());
vi.mock('../importexport/export/exportFile', () => ({ exportCollectionToFile: exportFile }));

beforeAll(installEditorDomStubs);
afterEach(cleanup);

/** The page as the shell shows it: fed from the store, its tab kept outside. */
function Shown() {
  const collection = useAppSelector((state) => state.collections.collections[0]);
  const [tab, setTab] = useState('overview');
  return <CollectionPage collection={collection} onClose={() => {}} activeTab={tab} onActiveTabChange={setTab} />;
}

function setup() {
  const collection = coll('c1', [req('r1', { name: 'List', auth: { type: 'inherit' } })], [], {
    name: 'Shop',
    auth: { type: 'basic', basic: { username: 'ada', password: 's3cret' } },
    description: '<style>body{display:none}</style>\n\n**Hi**',
  });
  const utils = renderWithStore(<Shown />, { collections: { collections: [collection] } as never });
  const stored = () => utils.store.getState().collections.collections[0];
  return { ...utils, stored };
}

describe('collection page', () => {
  it.each([
    ['Enter', '  Store  ', (field: HTMLElement) => fireEvent.keyDown(field, { key: 'Enter' }), 'Store'],
    ['leaving the field', 'Store', (field: HTMLElement) => fireEvent.blur(field), 'Store'],
    ['the check button', 'Store', () => fireEvent.click(screen.getByTitle('Save')), 'Store'],
    ['Enter on blanks', '   ', (field: HTMLElement) => fireEvent.keyDown(field, { key: 'Enter' }), 'Shop'],
    ['Escape', 'Store', (field: HTMLElement) => fireEvent.keyDown(field, { key: 'Escape' }), 'Shop'],
    ['the cross', 'Store', () => fireEvent.click(screen.getByTitle('Cancel')), 'Shop'],
  ])('a rename ended by %s changes only the page; Save stores what it shows, and says so', (_, typed, end, shown) => {
    const { stored } = setup();
    fireEvent.click(screen.getByTitle('Rename collection'));
    const field = screen.getByLabelText('Collection name');
    fireEvent.change(field, { target: { value: typed } });
    end(field);
    expect(screen.getByTitle('Rename collection').textContent).toBe(shown);
    expect(stored().name).toBe('Shop');
    fireEvent.click(screen.getByTitle('Save collection'));
    expect(stored().name).toBe(shown);
    expect(toasts.success).toHaveBeenCalledWith('Collection saved', expect.anything());
  });

  it('an auth edit is stored at once, over the newest stored auth rather than a stale copy', () => {
    const { store, stored } = setup();
    fireEvent.click(screen.getByRole('tab', { name: 'Authorization' }));
    // A refresh elsewhere changes the stored password after the page has shown.
    store.dispatch(updateCollection({ id: 'c1', auth: { type: 'basic', basic: { username: 'ada', password: 'newer' } } }));
    fireEvent.click(within(screen.getByTestId('auth-type-select')).getByRole('button'));
    fireEvent.click(screen.getByRole('option', { name: 'Bearer Token' }));
    expect(stored().auth).toMatchObject({ type: 'bearer', basic: { password: 'newer' } });
  });

  it('Docs shows the sanitised description, the readiness badge and the inherited basic auth masked', () => {
    setup();
    fireEvent.click(screen.getByRole('tab', { name: 'Docs' }));
    const reference = screen.getByTestId('api-reference');
    expect(reference.querySelector('style')).toBeNull();
    expect(reference.querySelector('strong')?.textContent).toBe('Hi');
    expect(screen.getByTitle('Documentation readiness').textContent).toContain('%');
    expect(reference.textContent).toContain("-u 'ada:••••••••'");
    expect(reference.textContent).not.toContain('s3cret');
  });

  it.each([
    ['written', { success: true, filePath: '/tmp/Store.json' }, 'success', 'Exported to /tmp/Store.json'],
    ['refused', { success: false, error: 'disk full' }, 'error', 'Export failed: disk full'],
    ['thrown', new Error('no bridge'), 'error', 'Export failed: no bridge'],
    ['cancelled', { success: false, canceled: true }, null, null],
  ])('Export Collection hands over the page as shown; %s', async (_, outcome, kind, text) => {
    toasts.success.mockClear();
    toasts.error.mockClear();
    exportFile.mockReset();
    if (outcome instanceof Error) exportFile.mockRejectedValue(outcome);
    else exportFile.mockResolvedValue(outcome);
    setup();
    fireEvent.click(screen.getByTitle('Rename collection'));
    fireEvent.change(screen.getByLabelText('Collection name'), { target: { value: 'Store' } });
    fireEvent.keyDown(screen.getByLabelText('Collection name'), { key: 'Enter' });
    fireEvent.click(screen.getByTitle('Export options'));
    fireEvent.click(await screen.findByText('Export Collection'));
    await vi.waitFor(() => expect(exportFile).toHaveBeenCalledTimes(1));
    expect(exportFile.mock.calls[0][0]).toMatchObject({ id: 'c1', name: 'Store' });
    if (kind) await vi.waitFor(() => expect(toasts[kind as 'success' | 'error']).toHaveBeenCalledWith(text, expect.anything()));
    else {
      await Promise.resolve();
      expect(toasts.success).not.toHaveBeenCalled();
      expect(toasts.error).not.toHaveBeenCalled();
    }
  });
});
