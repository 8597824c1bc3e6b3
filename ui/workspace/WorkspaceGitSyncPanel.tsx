import { useCallback, useEffect, useState } from 'react';
import { toast } from 'sonner';
import { desktopAPI } from '../bridge/desktopAPI';
import type { GitCommit } from '../git/gitRepoManager';
import { DEFAULT_GIT_CONFIG } from '../store/defaults';
import { useAppDispatch } from '../store/hooks';
import { updateWorkspaceGitConfig } from '../store/slices/workspacesSlice';
import type { GitConfig, GitSyncInterval, Workspace } from '../store/types';
import { formatDate, formatLastSynced } from './formatLastSynced';
import { loadGitSyncService, useGitSyncService } from './useGitSync';

export const syncIntervalOptions: { value: GitSyncInterval; label: string }[] = [
  { value: 'change', label: 'On every change' },
  { value: '5m', label: 'Every 5 minutes' },
  { value: '10m', label: 'Every 10 minutes' },
  { value: '30m', label: 'Every 30 minutes' },
];

export function WorkspaceGitSyncPanel({ workspace }: { workspace: Workspace }) {
  const dispatch = useAppDispatch();
  const service = useGitSyncService();
  const config: GitConfig = { ...DEFAULT_GIT_CONFIG, ...(workspace.gitConfig ?? {}) };
  const synced = config.lastSync > 0;
  const [initializing, setInitializing] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [configOpen, setConfigOpen] = useState(!synced);
  const [hasVSCode, setHasVSCode] = useState(false);
  const [branch, setBranch] = useState<string | null>(null);
  const [commits, setCommits] = useState<GitCommit[]>([]);
  const [loading, setLoading] = useState(false);

  const set = (changes: Partial<GitConfig>) => dispatch(updateWorkspaceGitConfig({ id: workspace.id, config: changes }));

  useEffect(() => {
    if (service) void service.detectVSCode().then(setHasVSCode, () => setHasVSCode(false));
  }, [service]);

  const reload = useCallback(async () => {
    if (!service) return;
    setLoading(true);
    try {
      const [b, c] = await Promise.all([service.getCurrentBranch(), service.getRecentCommits(5)]);
      setBranch(b);
      setCommits(c);
    } finally {
      setLoading(false);
    }
  }, [service]);

  useEffect(() => {
    if (service && synced && config.enabled) void reload();
  }, [service, synced, config.enabled, config.lastSync, reload]);

  const initialize = async () => {
    if (!config.localRepoPath.trim()) {
      toast.error('Enter a local folder path first');
      return;
    }
    setInitializing(true);
    try {
      const service = await loadGitSyncService();
      if (!(await service.initialize())) {
        toast.error('Could not initialize git — check your git binary path');
        return;
      }
      const outcome = await service.exportFiles();
      if (outcome.status === 'failed') {
        toast.error(outcome.error);
        return;
      }
      setConfigOpen(false);
      toast.success(`Git sync initialized in ${config.localRepoPath}`);
    } catch {
      toast.error('Failed to initialize git repository');
    } finally {
      setInitializing(false);
    }
  };

  const syncNow = async () => {
    setSyncing(true);
    try {
      const service = await loadGitSyncService();
      if (!(await service.ensureInitialized(workspace.id))) throw new Error('not initialised');
      const outcome = await service.exportFiles();
      if (outcome.status === 'ok') toast.success('Files synced');
      else if (outcome.status === 'failed') toast.error('Sync failed');
      await reload();
    } catch {
      toast.error('Sync failed');
    } finally {
      setSyncing(false);
    }
  };

  const browse = async () => {
    try {
      const answer = await desktopAPI().selectFolder('Choose local git folder', config.localRepoPath || undefined);
      if (answer && !answer.canceled && typeof answer.folderPath === 'string' && answer.folderPath) set({ localRepoPath: answer.folderPath });
    } catch {
      /* a closed chooser changes nothing */
    }
  };

  return (
    <div className="tv-ws-git">
      <div className="tv-ws-danger-row">
        <div>
          <strong>Enable git sync</strong>
          <p>Write collections and environments to a local folder as JSON files.</p>
        </div>
        <label className="tv-ws-switch" title={config.enabled ? 'Disable git sync' : 'Enable git sync'}>
          <input
            type="checkbox"
            role="switch"
            aria-label={config.enabled ? 'Disable git sync' : 'Enable git sync'}
            checked={config.enabled}
            onChange={(e) => set({ enabled: e.target.checked })}
          />
        </label>
      </div>

      <section className="tv-ws-section">
        <button type="button" className="tv-ws-collapse" aria-expanded={configOpen} onClick={() => setConfigOpen((o) => !o)}>
          Configuration {synced && <span aria-label="synced">✓</span>}
        </button>
        {configOpen && (
          <div className="tv-ws-config">
            <label>
              <span>
                Local folder <em>required</em>
              </span>
              <small>Tivoro stores collections as individual JSON files here, tracked by git.</small>
              <span className="tv-ws-row">
                <input
                  aria-label="Local folder path"
                  placeholder="~/my-api-collections"
                  value={config.localRepoPath}
                  onChange={(e) => set({ localRepoPath: e.target.value })}
                />
                <button type="button" className="tv-button" title="Browse" onClick={browse}>
                  Browse
                </button>
              </span>
            </label>
            <label>
              <span>
                Remote URL <em>(reference only)</em>
              </span>
              <input
                aria-label="Remote URL"
                placeholder="https://github.com/your-org/api-collections.git"
                value={config.remoteUrl}
                onChange={(e) => set({ remoteUrl: e.target.value })}
              />
              <small> Tivoro won't push or pull — use your git client for that.</small>
            </label>
            <label>
              <span>Branch</span>
              <input aria-label="Branch" placeholder="main" value={config.branch || 'main'} onChange={(e) => set({ branch: e.target.value })} />
            </label>
            <label>
              <span>Sync interval</span>
              <select
                aria-label="Sync interval"
                title="Sync interval"
                value={config.syncInterval || 'change'}
                onChange={(e) => set({ syncInterval: e.target.value as GitSyncInterval })}
              >
                {syncIntervalOptions.map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </select>
            </label>
            <label>
              <span>Git binary path</span>
              <input aria-label="Git path" placeholder="git" value={config.gitPath || 'git'} onChange={(e) => set({ gitPath: e.target.value })} />
            </label>
            <div className="tv-ws-row">
              <button
                type="button"
                className="tv-button tv-button-primary"
                disabled={!config.localRepoPath.trim() || initializing}
                onClick={initialize}
              >
                {initializing ? 'Initializing…' : synced ? 'Save & re-sync' : 'Initialize git here'}
              </button>
              {synced && (
                <button type="button" className="tv-button" onClick={() => setConfigOpen(false)}>
                  Close
                </button>
              )}
            </div>
          </div>
        )}
      </section>

      {synced ? (
        <section className="tv-ws-section">
          <p className="tv-ws-muted">
            {branch ?? config.branch} · {config.localRepoPath}
          </p>
          <p data-testid="git-last-synced">Last synced: {formatLastSynced(config.lastSync)}</p>
          <button type="button" className="tv-button" disabled={syncing} onClick={syncNow}>
            {syncing ? 'Syncing…' : 'Sync now'}
          </button>
          <h3>Recent commits</h3>
          {loading ? (
            <p className="tv-ws-muted"> Loading…</p>
          ) : commits.length === 0 ? (
            <p className="tv-ws-muted">No commits yet. Use your git client to commit changes.</p>
          ) : (
            <ul className="tv-ws-commits">
              {commits.map((c) => (
                <li key={c.hash}>
                  <span>{c.message}</span>
                  <small className="tv-ws-muted">
                    {c.hash} · {c.author} · {formatDate(c.date)}
                  </small>
                </li>
              ))}
            </ul>
          )}
          <div className="tv-ws-row">
            {hasVSCode && (
              <button
                type="button"
                className="tv-button"
                onClick={async () => {
                  if (!(await service?.openInVSCode())) toast.error('Could not open in VS Code');
                }}
              >
                 Open in VS Code
              </button>
            )}
            <button
              type="button"
              className="tv-button"
              onClick={async () => {
                if (!(await service?.openInEditor())) toast.error('Could not open folder');
              }}
            >
               Open Folder
            </button>
          </div>
          <p className="tv-ws-muted">Use VS Code, Fork, or your terminal to commit, push, and resolve conflicts.</p>
        </section>
      ) : (
        <p className="tv-ws-muted">Collections are stored as readable JSON files, ready to track with git.</p>
      )}
    </div>
  );
}
