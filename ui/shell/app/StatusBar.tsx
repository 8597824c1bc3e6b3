import { useEffect, useState } from 'react';
import { useAppSelector } from '../../store/hooks';
import { SHOW_GIT_SYNC } from '../features';
import { IconConsole, IconCookie, IconEnvironment, IconSidebar, IconVault, IconWorkspace } from '../icons';
import { formatSince, GIT_TEXT_REFRESH_MS } from './gitStatusText';

export interface StatusBarProps {
  onConsoleToggle: () => void;
  isSidebarOpen: boolean;
  onSidebarToggle: () => void;
  onCookiesClick: () => void;
  onVaultClick: () => void;
}

/** The current time, refreshed every `intervalMs`. */
function useNow(intervalMs: number, enabled: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!enabled) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), intervalMs);
    return () => clearInterval(timer);
  }, [intervalMs, enabled]);
  return now;
}

function GitItem({ lastSync }: { lastSync: number }) {
  const now = useNow(GIT_TEXT_REFRESH_MS, lastSync > 0);
  if (!lastSync) {
    return (
      <span className="tv-status-item" data-testid="status-git" title="Git sync enabled">
        Git
      </span>
    );
  }
  const since = formatSince(lastSync, now);
  return (
    <span className="tv-status-item" data-testid="status-git" title={`Last exported ${since}`}>
      Git · {since}
    </span>
  );
}

export function StatusBar({ onConsoleToggle, isSidebarOpen, onSidebarToggle, onCookiesClick, onVaultClick }: StatusBarProps) {
  const workspace = useAppSelector((s) => s.workspaces.list.find((w) => w.id === s.workspaces.activeId));
  const environment = useAppSelector((s) =>
    s.environments.activeEnvironmentId ? s.environments.environments.find((e) => e.id === s.environments.activeEnvironmentId) : undefined,
  );
  const git = workspace?.gitConfig;
  return (
    <footer className="tv-statusbar" data-testid="status-bar">
      <div className="tv-status-left">
        <button
          type="button"
          className="tv-status-button"
          title={isSidebarOpen ? 'Hide sidebar' : 'Show sidebar'}
          aria-label={isSidebarOpen ? 'Hide sidebar' : 'Show sidebar'}
          onClick={onSidebarToggle}
        >
          <IconSidebar size={12} />
        </button>
        <span className="tv-status-item" data-testid="status-workspace">
          <IconWorkspace size={12} />
          {workspace?.name ?? 'No Workspace'}
        </span>
        <span className="tv-status-item" data-testid="status-environment">
          {environment ? (
            environment.color ? (
              <span className="tv-env-square" style={{ background: environment.color }} />
            ) : (
              <IconEnvironment size={12} />
            )
          ) : null}
          {environment?.name ?? 'No Environment'}
        </span>
        {SHOW_GIT_SYNC && git?.enabled && <GitItem lastSync={git.lastSync ?? 0} />}
      </div>
      <div className="tv-status-right">
        <button type="button" className="tv-status-button" onClick={onCookiesClick}>
          <IconCookie size={12} />
          Cookies
        </button>
        <button type="button" className="tv-status-button" onClick={onVaultClick}>
          <IconVault size={12} />
          Vault
        </button>
        <button type="button" className="tv-status-button" onClick={onConsoleToggle}>
          <IconConsole size={12} />
          Console
        </button>
      </div>
    </footer>
  );
}
