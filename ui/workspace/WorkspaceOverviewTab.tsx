import { useState } from 'react';
import { ConfirmDeleteDialog } from '../sidebar/ConfirmDialogs';
import { MethodIcon } from '../shell/primitives';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { newId } from '../store/ids';
import { selectWorkspaceEnvironments } from '../store/selectors';
import { importCollection } from '../store/slices/collectionsSlice';
import { closeModal } from '../store/slices/modalsSlice';
import { openTab } from '../store/slices/tabsSlice';
import { deleteWorkspace, setWorkspaceLocked, updateWorkspaceDescription } from '../store/slices/workspacesSlice';
import { DEFAULT_WORKSPACE_ID, type HistoryItem, type Request, type Workspace } from '../store/types';
import { countRequests } from './countRequests';
import { formatDate } from './formatLastSynced';

const DESCRIPTION_PLACEHOLDER = 'Add a description… supports **markdown**, _italics_, `code`, and [links](url)';

interface Props {
  workspace: Workspace;
  onClose: () => void;
}

export function WorkspaceOverviewTab({ workspace, onClose }: Props) {
  const dispatch = useAppDispatch();
  const collections = useAppSelector((s) => s.collections.collections).filter((c) => c.workspaceId === workspace.id);
  const environments = useAppSelector((s) => selectWorkspaceEnvironments(s, workspace.id));
  const history = useAppSelector((s) => s.history.requests);
  const [confirming, setConfirming] = useState(false);
  const requests = collections.reduce((sum, c) => sum + countRequests(c), 0);
  const locked = workspace.locked === true;

  const leave = () => {
    dispatch(closeModal('manage-workspace'));
    onClose();
  };

  const openRequest = (item: HistoryItem) => {
    const { timestamp: _t, ...request } = item;
    const requestId = (item as HistoryItem & { requestId?: string }).requestId;
    dispatch(openTab({ ...(request as Request), id: requestId ?? item.id }));
    leave();
  };

  return (
    <div className="tv-ws-overview">
      <div className="tv-ws-counters">
        {[
          ['Collections', collections.length],
          ['Environments', environments.length],
          ['Requests', requests],
        ].map(([label, count]) => (
          <div key={label} className="tv-ws-counter" data-testid={`ws-count-${String(label).toLowerCase()}`}>
            <span className="tv-ws-count">{count}</span>
            <span className="tv-ws-count-label">{label}</span>
          </div>
        ))}
      </div>
      <div className="tv-ws-actions">
        <button
          type="button"
          className="tv-button"
          onClick={() =>
            dispatch(importCollection({ id: newId(), name: 'New Collection', requests: [], folders: [], workspaceId: workspace.id }))
          }
        >
          New Collection
        </button>
        <button
          type="button"
          className="tv-button"
          onClick={() => {
            dispatch(openTab({ id: newId(), name: 'New Request', method: 'GET', url: '', params: [], headers: [], body: { type: 'none' } }));
            leave();
          }}
        >
          New Request
        </button>
      </div>

      <section className="tv-ws-section">
        <h3>Description</h3>
        <textarea
          className="tv-ws-description"
          aria-label="Description"
          placeholder={DESCRIPTION_PLACEHOLDER}
          value={workspace.description ?? ''}
          onChange={(e) => dispatch(updateWorkspaceDescription({ id: workspace.id, description: e.target.value }))}
        />
      </section>

      {workspace.id !== DEFAULT_WORKSPACE_ID && (
        <section className="tv-ws-section tv-ws-danger">
          <h3>Danger Zone</h3>
          <div className="tv-ws-danger-row">
            <div>
              <strong>Lock workspace</strong>
              <p>When locked, this workspace cannot be deleted. Edits to name and settings are still allowed.</p>
            </div>
            <label className="tv-ws-switch">
              <input
                type="checkbox"
                role="switch"
                checked={locked}
                onChange={(e) => dispatch(setWorkspaceLocked({ id: workspace.id, locked: e.target.checked }))}
              />
              <span>{locked ? 'Locked' : 'Unlocked'}</span>
            </label>
          </div>
          <div className="tv-ws-danger-row">
            <div>
              <strong>Delete workspace</strong>
              <p>Deletes the workspace with its collections and environments.</p>
            </div>
            <button type="button" className="tv-button tv-button-danger" disabled={locked} onClick={() => setConfirming(true)}>
              Delete
            </button>
          </div>
        </section>
      )}

      <section className="tv-ws-section">
        <h3>Recent Activity</h3>
        {history.length === 0 ? (
          <p className="tv-ws-muted">No requests sent yet.</p>
        ) : (
          <ul className="tv-ws-activity">
            {history.slice(0, 10).map((item) => (
              <li key={item.id}>
                <button type="button" onClick={() => openRequest(item)}>
                  <MethodIcon method={item.method} />
                  <span className="tv-ws-activity-name">{item.name || item.url || '—'}</span>
                  <span className="tv-ws-muted">{item.url || '—'}</span>
                  {item.timestamp && <span className="tv-ws-muted">· {formatDate(item.timestamp)}</span>}
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>

      {confirming && (
        <ConfirmDeleteDialog
          title="Delete Workspace"
          message={`Are you sure you want to delete "${workspace.name}"? All collections and environments in this workspace will be permanently removed. This cannot be undone.`}
          onCancel={() => setConfirming(false)}
          onConfirm={() => {
            setConfirming(false);
            dispatch(deleteWorkspace(workspace.id));
            leave();
          }}
        />
      )}
    </div>
  );
}
