import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Provider } from 'react-redux';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../requests/testHost';
import { installDomStubs } from '../shell/app/testSupport';
import { createAppStore } from '../store/store';
import { updateEnvironment } from '../store/slices/environmentsSlice';
import type { Environment } from '../store/types';
import { ManageEnvironmentView } from './ManageEnvironmentView';

const toasts = vi.hoisted(() => Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts, Toaster: () => null }));

const host = installFakeHost();
beforeAll(() => installDomStubs());
afterEach(() => {
  cleanup();
  host.reset();
  vi.clearAllMocks();
});

const env = (id: string, name: string, fields: Partial<Environment> = {}): Environment => ({
  id,
  name,
  variables: [{ id: `${id}-v`, key: 'host', value: 'h', enabled: true }],
  workspaceId: 'ws-default',
  ...fields,
});

function mount(environments: Environment[], activeEnvironmentId: string | null = null) {
  const store = createAppStore({ environments: { environments, activeEnvironmentId, globalVariables: [] } });
  render(
    <Provider store={store}>
      <ManageEnvironmentView />
    </Provider>,
  );
  const stored = (id: string) => store.getState().environments.environments.find((e) => e.id === id);
  return { store, stored };
}

const names = () => screen.getAllByTestId('environment-row').map((row) => row.textContent?.replace('⋯', ''));

describe('ManageEnvironmentView', () => {
  it('creates, renames inline and refuses a blank name', () => {
    const { store } = mount([env('env-1', 'Dev')], 'env-1');
    expect(screen.getByText('Active')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Create environment'));
    const field = screen.getByLabelText('Rename environment');
    fireEvent.change(field, { target: { value: '  Staging ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(names()).toEqual(['Dev', 'Staging']);
    const created = store.getState().environments.environments[1];
    expect(created.id).toMatch(/^env-\d+/);
    expect(toasts.success).toHaveBeenCalledWith('Environment "New Environment" created.', { duration: 3000 });

    fireEvent.click(screen.getByTitle('Rename environment'));
    fireEvent.change(screen.getByLabelText('Environment name'), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(toasts.error).toHaveBeenCalledWith('Name cannot be empty.', { duration: 3000 });
    expect(names()).toEqual(['Dev', 'Staging']);
  });

  it('applies an edit to the stored environment, keeping changes made elsewhere meanwhile', () => {
    const { store, stored } = mount([env('env-1', 'Dev')], 'env-1');
    // A quick add from the request editor lands while the page is open.
    act(() => {
      store.dispatch(updateEnvironment({ ...stored('env-1')!, variables: [...stored('env-1')!.variables, { id: 'q', key: 'quick', value: '1', enabled: true }] }));
    });
    fireEvent.click(screen.getByTitle('Change color'));
    fireEvent.click(screen.getByTitle('#ef4444'));
    expect(stored('env-1')!.color).toBe('#ef4444');
    expect(stored('env-1')!.variables.map((v) => v.key)).toEqual(['host', 'quick']);
    fireEvent.change(screen.getByLabelText('Color hue'), { target: { value: '200' } });
    expect(stored('env-1')!.color).toBe('#00aaff');
  });

  it('deletes after confirming and selects the first other environment', () => {
    mount([env('env-1', 'Dev'), env('env-2', 'Prod')], 'env-1');
    fireEvent.click(screen.getAllByTitle('More options')[0]);
    fireEvent.click(screen.getByText('Delete'));
    expect(screen.getByText('Are you sure you want to delete "Dev"? This cannot be undone.')).toBeTruthy();
    fireEvent.click(screen.getByTestId('confirm-ok'));
    expect(names()).toEqual(['Prod']);
    expect(screen.getByTitle('Rename environment').textContent).toBe('Prod');
    expect(toasts.success).toHaveBeenCalledWith('Environment "Dev" deleted.', { duration: 3000 });
  });

  it('imports the same file twice under free names and exports under a safe file name', async () => {
    const file = JSON.stringify({ name: 'Dev', _tivoro_variable_scope: 'environment', values: [{ key: 'k', value: 'v' }] });
    host.on('select_file', () => ({ canceled: false, filePath: '/tmp/dev.environment.json' }));
    host.on('git_read_file', () => ({ ok: true, data: file }));
    const saved: unknown[] = [];
    host.on('save_file', ({ options }) => (saved.push(options), { success: true, filePath: '/x' }));
    mount([env('env-1', 'Dev')]);
    for (let i = 0; i < 2; i += 1) {
      await act(async () => fireEvent.click(screen.getByTitle('Import environment')));
    }
    expect(names()).toEqual(['Dev', 'Dev (Imported)', 'Dev (Imported 1)']);
    fireEvent.click(screen.getAllByTitle('More options')[0]);
    await act(async () => fireEvent.click(screen.getByText('Export')));
    expect(saved).toMatchObject([{ defaultPath: 'dev.environment.json', filters: [{ name: 'JSON', extensions: ['json'] }] }]);
    expect(toasts.success).toHaveBeenCalledWith('Environment exported.', { duration: 3000 });

    host.on('git_read_file', () => ({ ok: true, data: '{"values":[]}' }));
    await act(async () => fireEvent.click(screen.getByTitle('Import environment')));
    expect(toasts.error).toHaveBeenCalledWith('Invalid environment file.', { duration: 3000 });
  });
});
