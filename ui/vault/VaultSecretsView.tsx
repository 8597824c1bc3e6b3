// The unlocked vault: filter, table of secrets, inline editor, add form, backups.
import { Fragment, useEffect, useMemo, useState } from 'react';
import { toast } from 'sonner';
import { PasswordInput } from '../editor/PasswordInput';
import { downloadText } from '../shell/download';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { newId } from '../store/ids';
import { addVaultSecret, deleteVaultSecret as removeSecret, toggleVaultSecret, updateVaultSecret } from '../store/slices/vaultSlice';
import type { VaultSecret } from '../store/types';
import { IconEye, IconEyeOff, IconTrash } from './icons';
import { VaultImportPanel } from './VaultImportPanel';
import { ResetLink } from './VaultPage';
import {
  deleteVaultSecret,
  exportVaultSecrets,
  formatAge,
  getVaultKeyFromKeychain,
  getVaultSecret,
  setVaultSecret,
} from './vaultService';

const MASK = '••••••••••••';
const LOADING_MASK = '••••••';

export function VaultSecretsView({ onReset }: { onReset: () => Promise<void> }) {
  const dispatch = useAppDispatch();
  const secrets = useAppSelector((s) => s.vault.secrets);
  const [filter, setFilter] = useState('');
  const [revealed, setRevealed] = useState<Set<string>>(() => new Set());
  const [values, setValues] = useState<Map<string, string | null>>(() => new Map());
  const [editing, setEditing] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [importing, setImporting] = useState(false);

  const shown = useMemo(() => {
    const needle = filter.toLowerCase();
    return needle ? secrets.filter((s) => s.key.toLowerCase().includes(needle)) : secrets;
  }, [secrets, filter]);

  const cache = (id: string, value: string | null) => setValues((m) => new Map(m).set(id, value));

  const reveal = async (secret: VaultSecret) => {
    if (revealed.has(secret.id)) {
      setRevealed((s) => {
        const next = new Set(s);
        next.delete(secret.id);
        return next;
      });
      return;
    }
    setRevealed((s) => new Set(s).add(secret.id));
    if (!values.has(secret.id)) cache(secret.id, await getVaultSecret(secret.key));
  };

  const remove = async (secret: VaultSecret) => {
    await deleteVaultSecret(secret.key);
    dispatch(removeSecret(secret.id));
    setValues((m) => {
      const next = new Map(m);
      next.delete(secret.id);
      return next;
    });
  };

  const exportBackup = async () => {
    try {
      const key = await getVaultKeyFromKeychain();
      if (!key) {
        toast.error('Could not retrieve vault key from keychain');
        return;
      }
      const text = await exportVaultSecrets(secrets, key);
      const date = new Date().toISOString().slice(0, 10);
      downloadText(`tivoro-vault-export-${date}.json`, text, 'application/json');
      toast.success('Vault exported');
    } catch {
      toast.error('Export failed');
    }
  };

  const count = secrets.length;
  return (
    <section className="tv-vault-secrets" data-testid="vault-unlocked">
      <div className="tv-vault-toolbar">
        <input
          className="tv-input tv-vault-filter"
          placeholder="Filter secrets…"
          aria-label="Filter secrets…"
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
        />
        <button type="button" className="tv-button" title="Export encrypted vault backup" onClick={() => void exportBackup()}>
          Export
        </button>
        <button type="button" className="tv-button" title="Import vault backup" onClick={() => setImporting(true)}>
          Import
        </button>
        <button type="button" className="tv-button tv-button-primary" onClick={() => setAdding(true)}>
          Add Secret
        </button>
      </div>
      {importing && <VaultImportPanel onClose={() => setImporting(false)} />}
      <p className="tv-vault-hint">
        Reference secrets in requests using <code>{'{{vault:secret-name}}'}</code>
      </p>
      <table className="tv-vault-table">
        <thead>
          <tr>
            <th aria-label="Enabled" />
            <th>Key</th>
            <th>Value</th>
            <th>Allowed Domains</th>
            <th>Last Modified</th>
            <th aria-label="Actions" />
          </tr>
        </thead>
        <tbody>
          {adding && <AddSecretRow onDone={() => setAdding(false)} />}
          {shown.map((secret) => {
            const isRevealed = revealed.has(secret.id);
            const value = values.get(secret.id);
            const when = secret.updatedAt ?? secret.createdAt;
            return (
              <Fragment key={secret.id}>
                <tr className="tv-vault-row" data-testid="vault-row" onClick={() => setEditing(secret.id)}>
                  <td onClick={(e) => e.stopPropagation()}>
                    <input
                      type="checkbox"
                      aria-label={`Enable ${secret.key}`}
                      checked={secret.enabled}
                      onChange={() => dispatch(toggleVaultSecret(secret.id))}
                    />
                  </td>
                  <td className="tv-vault-key">{secret.key}</td>
                  <td onClick={(e) => e.stopPropagation()}>
                    <div className="tv-vault-value">
                      <span>{isRevealed ? (values.has(secret.id) ? (value ?? '') : LOADING_MASK) : MASK}</span>
                      <button
                        type="button"
                        className="tv-icon-button"
                        title={isRevealed ? 'Hide value' : 'Show value'}
                        onClick={() => void reveal(secret)}
                      >
                        {isRevealed ? <IconEyeOff size={14} /> : <IconEye size={14} />}
                      </button>
                    </div>
                  </td>
                  <td>{secret.allowedDomains ? secret.allowedDomains : <em>Any domain</em>}</td>
                  <td title={when ?? ''}>{formatAge(when)}</td>
                  <td onClick={(e) => e.stopPropagation()}>
                    <button type="button" className="tv-icon-button" title="Delete secret" onClick={() => void remove(secret)}>
                      <IconTrash size={14} />
                    </button>
                  </td>
                </tr>
                {editing === secret.id && (
                  <EditSecretRow
                    secret={secret}
                    cached={values.get(secret.id)}
                    onSaved={(v) => cache(secret.id, v)}
                    onClose={() => setEditing(null)}
                  />
                )}
              </Fragment>
            );
          })}
          {shown.length === 0 && !adding && (
            <tr>
              <td colSpan={6} className="tv-vault-empty">
                {filter ? 'No secrets match your filter.' : 'No secrets yet. Add your first secret above.'}
              </td>
            </tr>
          )}
        </tbody>
      </table>
      <footer className="tv-vault-foot">
        <span data-testid="vault-count">{`${count} ${count === 1 ? 'secret' : 'secrets'} stored`}</span>
        <ResetLink text="Delete all secrets and reset?" confirmLabel="Reset" onReset={onReset} />
      </footer>
    </section>
  );
}

interface EditProps {
  secret: VaultSecret;
  cached: string | null | undefined;
  onSaved: (value: string) => void;
  onClose: () => void;
}

function EditSecretRow({ secret, cached, onSaved, onClose }: EditProps) {
  const dispatch = useAppDispatch();
  const secrets = useAppSelector((s) => s.vault.secrets);
  const [key, setKey] = useState(secret.key);
  const [value, setValue] = useState(cached ?? '');
  const [domains, setDomains] = useState(secret.allowedDomains ?? '');

  useEffect(() => {
    if (cached !== undefined) return;
    let live = true;
    void getVaultSecret(secret.key).then((v) => {
      if (live) setValue((current) => (current === '' ? (v ?? '') : current));
    });
    return () => {
      live = false;
    };
    // Read once per opened editor.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const save = async () => {
    const nextKey = key.trim();
    if (!nextKey) return void toast.error('Key name cannot be empty');
    if (nextKey !== secret.key && secrets.some((s) => s.id !== secret.id && s.key === nextKey)) {
      return void toast.error('A secret with this key name already exists');
    }
    try {
      // New entry first, then the record, the old entry last: a failure never loses the value.
      await setVaultSecret(nextKey, value);
      onSaved(value);
      dispatch(updateVaultSecret({ id: secret.id, changes: { key: nextKey, allowedDomains: domains.trim() } }));
      if (nextKey !== secret.key) await deleteVaultSecret(secret.key);
      onClose();
    } catch {
      toast.error('Failed to save secret');
    }
  };

  return (
    <tr className="tv-vault-form-row" data-testid="vault-editor">
      <td />
      <td>
        <input className="tv-input" aria-label="Key" value={key} onChange={(e) => setKey(e.target.value)} />
      </td>
      <td>
        <PasswordInput value={value} onChange={setValue} ariaLabel="Value" />
      </td>
      <td>
        <input
          className="tv-input"
          aria-label="Allowed Domains"
          placeholder="api.example.com, *.example.org"
          value={domains}
          onChange={(e) => setDomains(e.target.value)}
        />
      </td>
      <td colSpan={2} className="tv-vault-actions">
        <button type="button" className="tv-button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="tv-button tv-button-primary" onClick={() => void save()}>
          Save
        </button>
      </td>
    </tr>
  );
}

function AddSecretRow({ onDone }: { onDone: () => void }) {
  const dispatch = useAppDispatch();
  const secrets = useAppSelector((s) => s.vault.secrets);
  const [key, setKey] = useState('');
  const [value, setValue] = useState('');
  const [domains, setDomains] = useState('');
  const [saving, setSaving] = useState(false);

  const add = async () => {
    const name = key.trim();
    if (!name) return void toast.error('Key name cannot be empty');
    if (secrets.some((s) => s.key === name)) return void toast.error('A secret with this key name already exists');
    setSaving(true);
    try {
      await setVaultSecret(name, value);
      dispatch(
        addVaultSecret({ id: newId(), key: name, allowedDomains: domains.trim(), enabled: true, createdAt: new Date().toISOString() }),
      );
      onDone();
    } catch {
      toast.error('Failed to add secret');
    } finally {
      setSaving(false);
    }
  };

  return (
    <tr className="tv-vault-form-row" data-testid="vault-add-form">
      <td />
      <td>
        <input className="tv-input" aria-label="Key" placeholder="my-api-key" value={key} onChange={(e) => setKey(e.target.value)} autoFocus />
      </td>
      <td>
        <PasswordInput value={value} onChange={setValue} placeholder="Secret value" ariaLabel="Value" />
      </td>
      <td>
        <input
          className="tv-input"
          aria-label="Allowed Domains"
          placeholder="Leave empty to allow any domain"
          value={domains}
          onChange={(e) => setDomains(e.target.value)}
        />
      </td>
      <td colSpan={2} className="tv-vault-actions">
        <button type="button" className="tv-button" onClick={onDone}>
          Cancel
        </button>
        <button type="button" className="tv-button tv-button-primary" disabled={saving || !key.trim()} onClick={() => void add()}>
          {saving ? 'Saving…' : 'Add Secret'}
        </button>
      </td>
    </tr>
  );
}
