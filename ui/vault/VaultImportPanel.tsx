// Import of an encrypted vault backup: file, the key it was made with, then the new secrets.
import { useRef, useState } from 'react';
import { toast } from 'sonner';
import { PasswordInput } from '../editor/PasswordInput';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { newId } from '../store/ids';
import { addVaultSecret } from '../store/slices/vaultSlice';
import { importSummary, importVaultSecrets, selectImportable, setVaultSecret } from './vaultService';

export function VaultImportPanel({ onClose }: { onClose: () => void }) {
  const dispatch = useAppDispatch();
  const secrets = useAppSelector((s) => s.vault.secrets);
  const fileInput = useRef<HTMLInputElement>(null);
  const [fileName, setFileName] = useState<string | null>(null);
  const [text, setText] = useState<string | null>(null);
  const [key, setKey] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const run = async () => {
    if (text === null) return;
    setBusy(true);
    setError(null);
    try {
      const entries = await importVaultSecrets(text, key.trim());
      const { accepted, skipped } = selectImportable(entries, secrets.map((s) => s.key));
      let imported = 0;
      for (const entry of accepted) {
        await setVaultSecret(entry.key, entry.value);
        const { value: _value, ...fields } = entry;
        dispatch(addVaultSecret({ id: newId(), ...fields }));
        imported += 1;
      }
      toast.success(importSummary(imported, skipped));
      onClose();
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : 'Import failed');
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="tv-vault-import" data-testid="vault-import">
      <h3>Import vault backup</h3>
      <div className="tv-vault-keyrow">
        <input
          ref={fileInput}
          type="file"
          accept=".json"
          hidden
          data-testid="vault-import-file"
          onChange={(e) => {
            const file = e.target.files?.[0];
            if (!file) return;
            setFileName(file.name);
            void file.text().then(setText, () => setError('Import failed'));
          }}
        />
        <button type="button" className="tv-button" onClick={() => fileInput.current?.click()}>
          Choose file…
        </button>
        <span className="tv-vault-muted">{fileName ?? 'No file selected'}</span>
      </div>
      <label className="tv-field-label">Vault key used when exporting</label>
      <PasswordInput value={key} onChange={setKey} placeholder="Paste the vault key" testId="vault-import-key" />
      {error && <p className="tv-vault-error">{error}</p>}
      <div className="tv-vault-actions">
        <button type="button" className="tv-button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="tv-button tv-button-primary" disabled={busy || text === null || !key.trim()} onClick={() => void run()}>
          Import
        </button>
      </div>
    </div>
  );
}
