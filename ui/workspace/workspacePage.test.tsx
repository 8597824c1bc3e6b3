import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { Toaster } from 'sonner';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeHost } from '../requests/testHost';
import { installDomStubs, renderWithStore } from '../shell/app/testSupport';
import { DEFAULT_GIT_CONFIG } from '../store/defaults';
import { coll, req } from '../store/testFixtures';
import type { Workspace } from '../store/types';
import { countRequests } from './countRequests';
import { formatDate, formatLastSynced, formatSince } from './formatLastSynced';
import ManageWorkspacePage from './ManageWorkspacePage';

describe('relative times', () => {
  const now = 10 * 86_400_000;
  it.each([
    [0, 'Never'],
    [now - 59_999, 'Just now'],
    [now - 60_000, '1m ago'],
    [now - 3_599_999, '59m ago'],
    [now - 23 * 3_600_000 - 3_599_999, '23h ago'],
    [now - 29 * 86_400_000 - 5, '29d ago'],
  ])('%d → %s', (ms, text) => {
    expect(formatLastSynced(ms, now)).toBe(text);
  });
  it('activity says "just now" in lower case', () => expect(formatSince(now, now)).toBe('just now'));
  it.each([
    ['2026-12-16 15:06:57 +0000', Date.UTC(2026, 11, 16, 17, 6, 57), '2h ago'],
    ['2026-12-16 15:06:57 +0130', Date.UTC(2026, 11, 16, 15, 6, 57), '1h ago'],
    ['not a date', 0, 'not a date'],
  ])('commit date %s', (text, at, expected) => expect(formatDate(text, at)).toBe(expected));
});

it('counts requests at every depth', () => {
  const c = coll('c', [req('a')], [{ id: 'f', name: 'f', requests: [req('b')], folders: [{ id: 'g', name: 'g', requests: [req('c'), req('d')], folders: [] }] }]);
  expect(countRequests(c)).toBe(4);
});

function page(workspace: Workspace, initialTab?: string) {
  return renderWithStore(
    <>
      <ManageWorkspacePage onClose={() => {}} initialTab={initialTab} />
      <Toaster />
    </>,
    {
      workspaces: { list: [workspace], activeId: workspace.id },
      collections: { collections: [coll('c1', [req('a'), req('b')], [], { workspaceId: workspace.id })] },
      environments: { environments: [{ id: 'e', name: 'Dev', variables: [] }], activeEnvironmentId: null, globalVariables: [] },
    } as never,
  );
}

describe('workspace page', () => {
  afterEach(cleanup);
  beforeEach(() => {
    installDomStubs();
    installFakeHost();
  });

  it('shows the counters and the empty activity; the default workspace has no danger zone', () => {
    page({ id: 'ws-default', name: 'Default' });
    expect(screen.getByTestId('ws-count-collections').textContent).toBe('1Collections');
    expect(screen.getByTestId('ws-count-environments').textContent).toBe('1Environments');
    expect(screen.getByTestId('ws-count-requests').textContent).toBe('2Requests');
    expect(screen.getByText('No requests sent yet.')).toBeTruthy();
    expect(screen.queryByText('Danger Zone')).toBeNull();
  });

  it('keeps Delete disabled while locked', () => {
    const { store } = page({ id: 'ws-2', name: 'Team', locked: true });
    const del = screen.getByRole('button', { name: 'Delete' }) as HTMLButtonElement;
    expect(del.disabled).toBe(true);
    fireEvent.click(screen.getByRole('switch'));
    expect(store.getState().workspaces.list[0].locked).toBe(false);
    expect(del.disabled).toBe(false);
  });

  it.each([['Team'], ['   ']])('renaming to %j changes nothing', (name) => {
    const { store } = page({ id: 'ws-2', name: 'Team' });
    fireEvent.click(screen.getByTitle('Rename workspace'));
    const input = screen.getByLabelText('Workspace name');
    fireEvent.change(input, { target: { value: name } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(store.getState().workspaces.list[0].name).toBe('Team');
  });

  it('initialising with git sync off says to check the git binary', async () => {
    page({ id: 'ws-2', name: 'Team', gitConfig: { ...DEFAULT_GIT_CONFIG, localRepoPath: '/tmp/x' } }, 'git');
    fireEvent.click(await screen.findByRole('button', { name: 'Initialize git here' }));
    await waitFor(() => expect(screen.getByText('Could not initialize git — check your git binary path')).toBeTruthy());
  });
});
