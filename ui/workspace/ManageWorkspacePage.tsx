import { lazy, Suspense, useEffect, useState } from 'react';
import { IconLocked, IconWorkspace } from '../shell/icons';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { renameWorkspace } from '../store/slices/workspacesSlice';
import { DEFAULT_WORKSPACE_ID } from '../store/types';
import { WorkspaceGitSyncPanel } from './WorkspaceGitSyncPanel';
import { WorkspaceOverviewTab } from './WorkspaceOverviewTab';
import './workspace.css';

const ManageEnvironmentView = lazy(() => import('../environments/ManageEnvironmentView').then((m) => ({ default: m.ManageEnvironmentView })));

const TABS = [
  { id: 'overview', label: 'Overview' },
  { id: 'environments', label: 'Environments' },
  { id: 'git', label: 'Git' },
] as const;

type PageTab = (typeof TABS)[number]['id'];

function pageTab(value: string | undefined): PageTab {
  return TABS.some((t) => t.id === value) ? (value as PageTab) : 'overview';
}

interface Props {
  onClose: () => void;
  initialTab?: string;
}

/** The active workspace's page: overview, environments and git sync. */
export default function ManageWorkspacePage({ onClose, initialTab }: Props) {
  const dispatch = useAppDispatch();
  const workspace = useAppSelector((s) => s.workspaces.list.find((w) => w.id === s.workspaces.activeId));
  const [tab, setTab] = useState<PageTab>(pageTab(initialTab));
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');

  useEffect(() => setTab(pageTab(initialTab)), [initialTab]);

  if (!workspace) return null;

  const startRename = () => {
    setDraft(workspace.name);
    setEditing(true);
  };
  const commit = () => {
    const name = draft.trim();
    if (name && name !== workspace.name) dispatch(renameWorkspace({ id: workspace.id, name }));
    setEditing(false);
  };

  return (
    <div className="tv-ws-page" data-testid="manage-workspace-page">
      <header className="tv-ws-header">
        <span className="tv-ws-icon" aria-hidden="true">
          {workspace.id === DEFAULT_WORKSPACE_ID ? <IconLocked size={16} /> : <IconWorkspace size={16} />}
        </span>
        {editing ? (
          <span className="tv-ws-rename">
            <input
              autoFocus
              aria-label="Workspace name"
              placeholder="Workspace name"
              value={draft}
              onChange={(e) => setDraft(e.target.value)}
              onBlur={commit}
              onKeyDown={(e) => {
                if (e.key === 'Enter') commit();
                if (e.key === 'Escape') {
                  e.stopPropagation();
                  setEditing(false);
                }
              }}
            />
            <button type="button" className="tv-button" title="Save" onMouseDown={(e) => e.preventDefault()} onClick={commit}>
              ✓
            </button>
            <button
              type="button"
              className="tv-button"
              title="Cancel"
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => setEditing(false)}
            >
              ✕
            </button>
          </span>
        ) : (
          <button type="button" className="tv-ws-name" title="Rename workspace" onClick={startRename}>
            {workspace.name}
          </button>
        )}
      </header>
      <nav className="tv-ws-tabs" role="tablist">
        {TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            className={tab === t.id ? 'tv-ws-tab tv-ws-tab-active' : 'tv-ws-tab'}
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </nav>
      <div className="tv-ws-body">
        {tab === 'overview' && <WorkspaceOverviewTab workspace={workspace} onClose={onClose} />}
        {tab === 'environments' && (
          <Suspense fallback={null}>
            <ManageEnvironmentView />
          </Suspense>
        )}
        {tab === 'git' && <WorkspaceGitSyncPanel workspace={workspace} />}
      </div>
    </div>
  );
}
