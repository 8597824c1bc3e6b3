import { act, cleanup, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { DEFAULT_GIT_CONFIG } from '../../store/defaults';
import type { RootState } from '../../store/store';
import { formatSince } from './gitStatusText';
import { StatusBar } from './StatusBar';
import { installDomStubs, renderWithStore } from './testSupport';

beforeAll(installDomStubs);
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const MIN = 60_000;
const HOUR = 60 * MIN;

describe('formatSince', () => {
  it.each([
    [0, 1_000_000, 'Never'],
    [1_000_000, 1_000_000 + 59_999, 'just now'],
    [1_000_000, 1_000_000 - 5_000, 'just now'],
    [1_000_000, 1_000_000 + MIN, '1m ago'],
    [1_000_000, 1_000_000 + 59 * MIN + 59_000, '59m ago'],
    [1_000_000, 1_000_000 + HOUR, '1h ago'],
    [1_000_000, 1_000_000 + 23.9 * HOUR, '23h ago'],
    [1_000_000, 1_000_000 + 24 * HOUR, '1d ago'],
    [1_000_000, 1_000_000 + 50 * HOUR, '2d ago'],
  ])('last sync %i at %i reads %s', (last, now, text) => {
    expect(formatSince(last, now)).toBe(text);
  });
});

function stateWithGit(lastSync: number, enabled = true): Partial<RootState> {
  return {
    workspaces: {
      list: [{ id: 'ws-default', name: 'Main', gitConfig: { ...DEFAULT_GIT_CONFIG, enabled, lastSync } }],
      activeId: 'ws-default',
    },
  };
}

const bar = (
  <StatusBar onConsoleToggle={() => {}} isSidebarOpen onSidebarToggle={() => {}} onCookiesClick={() => {}} onVaultClick={() => {}} />
);

describe('StatusBar git item', () => {
  it('reads "just now" 30 s after an export and "2h ago" 2.5 h after it, refreshed each minute', () => {
    vi.useFakeTimers();
    const exportedAt = new Date('2025-03-01T10:00:00Z').getTime();
    vi.setSystemTime(exportedAt);
    renderWithStore(bar, stateWithGit(exportedAt));
    act(() => vi.advanceTimersByTime(30_000));
    expect(screen.getByTestId('status-git').textContent).toBe('Git · just now');
    expect(screen.getByTestId('status-git').title).toBe('Last exported just now');
    act(() => vi.advanceTimersByTime(2.5 * HOUR - 30_000));
    expect(screen.getByTestId('status-git').textContent).toBe('Git · 2h ago');
  });

  it('a workspace never exported reads "Git"; without git there is no item', () => {
    renderWithStore(bar, stateWithGit(0));
    expect(screen.getByTestId('status-git').textContent).toBe('Git');
    expect(screen.getByTestId('status-git').title).toBe('Git sync enabled');
    cleanup();
    renderWithStore(bar, stateWithGit(5, false));
    expect(screen.queryByTestId('status-git')).toBeNull();
  });

  it('shows the workspace and environment, or their absence', () => {
    renderWithStore(bar, {
      ...stateWithGit(0, false),
      environments: { environments: [{ id: 'e1', name: 'Staging', variables: [], color: '#ff0000' }], activeEnvironmentId: 'e1', globalVariables: [] },
    });
    expect(screen.getByTestId('status-workspace').textContent).toBe('Main');
    expect(screen.getByTestId('status-environment').textContent).toBe('Staging');
    expect((screen.getByTestId('status-environment').querySelector('.tv-env-square') as HTMLElement).style.background).toBe('rgb(255, 0, 0)');
    cleanup();
    renderWithStore(bar, {
      workspaces: { list: [], activeId: 'gone' },
      environments: { environments: [], activeEnvironmentId: null, globalVariables: [] },
    });
    expect(screen.getByTestId('status-workspace').textContent).toBe('No Workspace');
    expect(screen.getByTestId('status-environment').textContent).toBe('No Environment');
    expect(screen.getByTitle('Hide sidebar')).toBeTruthy();
  });
});
