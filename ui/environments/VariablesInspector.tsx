// The dialog of every variable a request uses, with its value from each scope.
import { useState } from 'react';
import { toast } from 'sonner';
import { DialogHead, ModalFrame } from '../shell/primitives';
import { useAppSelector } from '../store/hooks';
import { findCollectionOfRequest } from '../store/tree';
import type { Request, Variable } from '../store/types';
import { inspectVariables } from './inspectVariables';

async function copy(text: string) {
  try {
    await navigator.clipboard.writeText(text);
    toast.success('Copied to clipboard');
  } catch {
    toast.error('Failed to copy');
  }
}

export function VariablesInspector({ visible, onClose, request }: { visible: boolean; onClose: () => void; request: Request }) {
  const environment = useAppSelector((s) => s.environments.environments.find((e) => e.id === s.environments.activeEnvironmentId) ?? null);
  const collection = useAppSelector((s) => findCollectionOfRequest(s.collections.collections, request.id));
  if (!visible) return null;
  const found = inspectVariables(request, environment?.variables, collection?.variables ?? undefined);
  return (
    <ModalFrame onClose={onClose} ariaLabel="Variables" className="tv-env-inspector">
      <DialogHead title="Variables" onClose={onClose} />
      <p className="tv-dialog-text">All variables referenced in this request, resolved from each scope.</p>
      <Scope
        title="Environment variables"
        caption={environment ? `Active: ${environment.name}` : 'No active environment'}
        rows={found.environment}
        empty="No used environment variables."
      />
      <Scope
        title="Collection variables"
        caption={collection ? `Collection: ${collection.name}` : 'Request not in a collection'}
        rows={found.collection}
        empty="No used collection variables."
      />
      <section className="tv-env-scope">
        <h3>
          {found.unresolved.length > 0 && <span aria-hidden="true">⚠ </span>}
          Unresolved tokens
        </h3>
        <p className="tv-env-muted">Referenced but not found in any scope</p>
        {found.unresolved.length === 0 ? (
          <p className="tv-env-muted">All tokens are resolved.</p>
        ) : (
          <ul data-testid="unresolved-tokens">
            {found.unresolved.map((name) => (
              <li key={name}>
                <code>{name}</code> <span className="tv-env-muted">Not defined in any environment or collection</span>
              </li>
            ))}
          </ul>
        )}
      </section>
    </ModalFrame>
  );
}

function Scope({ title, caption, rows, empty }: { title: string; caption: string; rows: Variable[]; empty: string }) {
  const [revealed, setRevealed] = useState<ReadonlySet<string>>(() => new Set());
  const shown = (v: Variable) => (v.type === 'secret' && !revealed.has(v.id) ? '••••••••' : v.value === '' ? '(empty)' : v.value);
  return (
    <section className="tv-env-scope">
      <h3>
        {title}
        {rows.length > 0 && (
          <button type="button" className="tv-button" onClick={() => void copy(rows.map((v) => `${v.key}=${v.value}`).join('\n'))}>
            Copy all
          </button>
        )}
      </h3>
      <p className="tv-env-muted">{caption}</p>
      {rows.length === 0 ? (
        <p className="tv-env-muted">{empty}</p>
      ) : (
        <table className="tv-vault-table">
          <thead>
            <tr>
              <th>Variable</th>
              <th>Current Value</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((v) => (
              <tr key={v.id} style={v.enabled === false ? { textDecoration: 'line-through' } : undefined}>
                <td>
                  {v.key}
                  {v.description && <div className="tv-env-muted">{v.description}</div>}
                </td>
                <td>
                  {shown(v)}
                  {v.type === 'secret' && (
                    <button
                      type="button"
                      className="tv-icon-button"
                      title={revealed.has(v.id) ? 'Hide value' : 'Show value'}
                      onClick={() =>
                        setRevealed((s) => {
                          const next = new Set(s);
                          if (next.has(v.id)) next.delete(v.id);
                          else next.add(v.id);
                          return next;
                        })
                      }
                    >
                      👁
                    </button>
                  )}
                  <button type="button" className="tv-icon-button" title="Copy value" onClick={() => void copy(v.value)}>
                    ⧉
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

/** The inspector of a request tab's current request; the default export loaded on first use. */
export default function TabVariablesInspector({ tabId, onClose }: { tabId: string; onClose: () => void }) {
  const request = useAppSelector((s) => s.tabs.tabsById[tabId]?.request);
  if (!request) return null;
  return <VariablesInspector visible onClose={onClose} request={request} />;
}
