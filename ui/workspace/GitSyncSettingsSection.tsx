import { useState } from 'react';
import { toast } from 'sonner';
import { DEFAULT_GIT_CONFIG } from '../store/defaults';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { updateWorkspaceGitConfig } from '../store/slices/workspacesSlice';
import { loadGitSyncService } from './useGitSync';

/** The settings dialog's git section: switch, git binary and its detection. */
export function GitSyncSettingsSection() {
  const dispatch = useAppDispatch();
  const workspace = useAppSelector((s) => s.workspaces.list.find((w) => w.id === s.workspaces.activeId));
  const config = { ...DEFAULT_GIT_CONFIG, ...(workspace?.gitConfig ?? {}) };
  const [detection, setDetection] = useState<{ ok: boolean; text: string } | null>(null);
  if (!workspace) return null;
  const set = (changes: Partial<typeof config>) => dispatch(updateWorkspaceGitConfig({ id: workspace.id, config: changes }));

  const detect = async () => {
    const path = await (await loadGitSyncService()).detectGitPath();
    if (path) {
      set({ gitPath: path });
      setDetection({ ok: true, text: 'Git detected successfully.' });
    } else {
      setDetection({ ok: false, text: 'Git executable not found in system PATH.' });
    }
  };

  return (
    <div className="tv-ws-settings">
      <label className="tv-ws-danger-row">
        <div>
          <strong>Enable Git version control</strong>
          <p>Track changes to your collections using Git. Works locally without a remote, or with GitHub/GitLab for team sync.</p>
        </div>
        <input
          type="checkbox"
          aria-label="Enable Git version control"
          checked={config.enabled}
          onChange={(e) => {
            set({ enabled: e.target.checked });
            if (e.target.checked) void detect();
            else {
              toast('Git sync disabled');
              setDetection(null);
            }
          }}
        />
      </label>
      <label>
        <strong>Git binary path</strong>
        <small>
          Leave as <code>git</code> to use system PATH.
        </small>
        <span className="tv-ws-row">
          <input
            aria-label="Git binary path"
            placeholder="/usr/bin/git"
            disabled={!config.enabled}
            value={config.gitPath || 'git'}
            onChange={(e) => set({ gitPath: e.target.value })}
          />
          <button type="button" className="tv-button" title="Auto-detect git" disabled={!config.enabled} onClick={() => void detect()}>
            Detect
          </button>
        </span>
      </label>
      {detection && <p className={detection.ok ? 'tv-ws-ok' : 'tv-ws-error'}>{detection.text}</p>}
    </div>
  );
}
