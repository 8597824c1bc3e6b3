import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { Provider } from 'react-redux';
import { afterEach, beforeAll, expect, it, vi } from 'vitest';
import { installDomStubs } from '../shell/app/testSupport';
import { createAppStore } from '../store/store';
import { tab, tabsState } from '../store/testFixtures';
import TabVariablesInspector from './VariablesInspector';

vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }), Toaster: () => null }));
beforeAll(() => installDomStubs());
afterEach(cleanup);

it('shows each scope, masks secrets until revealed, and lists unresolved tokens', () => {
  const request = {
    id: 'r1',
    name: 'r',
    method: 'GET' as const,
    url: '{{base}}/x?{{$guid}}',
    params: [],
    headers: [{ id: 'h', key: 'A', value: '{{token}} {{nowhere}} {{vault:k}}', enabled: true }],
    body: { type: 'none' as const },
  };
  const store = createAppStore({
    tabs: tabsState([tab('t1', { request })]),
    environments: {
      environments: [
        {
          id: 'env-1',
          name: 'Dev',
          variables: [
            { id: 'v1', key: 'base', value: 'https://a.test', enabled: true },
            { id: 'v2', key: 'token', value: 'tok-secret', enabled: true, type: 'secret' },
          ],
        },
      ],
      activeEnvironmentId: 'env-1',
      globalVariables: [],
    },
  });
  render(
    <Provider store={store}>
      <TabVariablesInspector tabId="t1" onClose={() => {}} />
    </Provider>,
  );
  const dialog = screen.getByRole('dialog', { name: 'Variables' });
  expect(within(dialog).getByText('Active: Dev')).toBeTruthy();
  expect(within(dialog).queryByText('tok-secret')).toBeNull();
  fireEvent.click(within(dialog).getByTitle('Show value'));
  expect(within(dialog).getByText('tok-secret')).toBeTruthy();
  expect(within(dialog).getByText('Request not in a collection')).toBeTruthy();
  expect(within(screen.getByTestId('unresolved-tokens')).getAllByRole('listitem').map((li) => li.querySelector('code')!.textContent)).toEqual([
    'nowhere',
  ]);
});
