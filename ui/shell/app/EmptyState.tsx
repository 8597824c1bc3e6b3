import { getShortcutLabel } from '../shortcuts';
import { IconFlame, IconImport, IconRequest } from '../icons';
import { useNewRequestTab } from './useNewRequestTab';

export const emptyStateShortcuts: readonly { label: string; id: string }[] = [
  { label: 'Send request', id: 'sendRequest' },
  { label: 'Save request', id: 'saveRequest' },
  { label: 'Environments', id: 'environments' },
  { label: 'Toggle console', id: 'toggleConsole' },
  { label: 'Settings', id: 'settings' },
  { label: 'Import collection', id: 'import' },
];

export function EmptyState({ onImport }: { onImport: () => void }) {
  const newRequest = useNewRequestTab();
  return (
    <div className="tv-empty" data-testid="empty-state">
      <div className="tv-empty-column">
        <div className="tv-empty-glyph">
          <IconFlame size={28} />
        </div>
        <h2 className="tv-empty-heading">Ready to curl.</h2>
        <p className="tv-empty-text">Open a request from the sidebar, or start fresh with a new one.</p>
        <div className="tv-empty-actions">
          <button type="button" className="tv-empty-card" onClick={newRequest}>
            <IconRequest size={18} />
            <span className="tv-empty-card-title">New Request</span>
            <span className="tv-empty-card-text">Start from scratch</span>
          </button>
          <button type="button" className="tv-empty-card" onClick={onImport}>
            <IconImport size={18} />
            <span className="tv-empty-card-title">Import</span>
            <span className="tv-empty-card-text">Import a cURL or Postman collection</span>
          </button>
        </div>
        <div className="tv-empty-shortcuts">
          <div className="tv-empty-shortcuts-title">Keyboard shortcuts</div>
          <dl className="tv-empty-grid">
            {emptyStateShortcuts.map(({ label, id }) => (
              <div key={id} className="tv-empty-row">
                <dt>{label}</dt>
                <dd>
                  <kbd>{getShortcutLabel(id)}</kbd>
                </dd>
              </div>
            ))}
          </dl>
        </div>
      </div>
    </div>
  );
}
