// The vault tab: set-up, locked and unlocked views over the vault slice.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { toast } from 'sonner';
import { PasswordInput } from '../editor/PasswordInput';
import { downloadText } from '../shell/download';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { lockVault, resetVault, setupVault, unlockVault } from '../store/slices/vaultSlice';
import { IconShield } from './icons';
import { VaultSecretsView } from './VaultSecretsView';
import {
  clearVaultKeyHash,
  deleteAllVaultSecrets,
  deleteVaultKeyFromKeychain,
  generateVaultKey,
  getVaultKeyFromKeychain,
  hashVaultKey,
  saveVaultKeyHash,
  storeVaultKeyInKeychain,
  verifyVaultKey,
} from './vaultService';
import './vault.css';

type View = 'setup' | 'locked' | 'unlocked';

export default function VaultPage(_props: { onClose?: () => void }) {
  const dispatch = useAppDispatch();
  const { hasVault, isUnlocked, vaultKeyStored, secrets } = useAppSelector((s) => s.vault);
  const view: View = !hasVault ? 'setup' : isUnlocked ? 'unlocked' : 'locked';
  const [setupKey, setSetupKey] = useState(() => generateVaultKey());
  const [saveToKeychain, setSaveToKeychain] = useState(true);
  const [retrieving, setRetrieving] = useState(false);
  const autoTried = useRef(false);
  const lockedByHand = useRef(false);

  // A vault that goes away starts over with a fresh key and forgets the one-shot flags.
  useEffect(() => {
    if (view !== 'setup') return;
    setSetupKey(generateVaultKey());
    setSaveToKeychain(true);
    autoTried.current = false;
    lockedByHand.current = false;
  }, [view]);

  // A key kept in the credential store reopens the vault once, unless the user locked it.
  useEffect(() => {
    if (view !== 'locked' || !vaultKeyStored || autoTried.current || lockedByHand.current) return;
    autoTried.current = true;
    let live = true;
    setRetrieving(true);
    void (async () => {
      try {
        const key = await getVaultKeyFromKeychain();
        if (live && key && (await verifyVaultKey(key))) dispatch(unlockVault());
      } catch {
        // The locked view waits for the user.
      } finally {
        if (live) setRetrieving(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [view, vaultKeyStored, dispatch]);

  const reset = async () => {
    await deleteAllVaultSecrets(secrets.map((s) => s.key));
    await deleteVaultKeyFromKeychain();
    clearVaultKeyHash();
    dispatch(resetVault());
    setSetupKey(generateVaultKey());
    setSaveToKeychain(true);
  };

  const lock = () => {
    lockedByHand.current = true;
    dispatch(lockVault());
  };

  return (
    <div className="tv-vault" data-testid="vault-page">
      <header className="tv-vault-head">
        <IconShield size={18} />
        <h1 className="tv-vault-title">Local Vault</h1>
        {view === 'unlocked' && <span className="tv-vault-badge tv-vault-badge-open">Unlocked</span>}
        {view === 'locked' && <span className="tv-vault-badge">Locked</span>}
        <span className="tv-vault-fill" />
        {view === 'unlocked' && (
          <button type="button" className="tv-button" onClick={lock}>
            Lock Vault
          </button>
        )}
      </header>
      <div className="tv-vault-body">
        {view === 'setup' && (
          <SetupView
            vaultKey={setupKey}
            saveToKeychain={saveToKeychain}
            onSaveToKeychain={setSaveToKeychain}
            onOpen={async () => {
              const hash = await hashVaultKey(setupKey);
              saveVaultKeyHash(hash);
              let stored = false;
              if (saveToKeychain) {
                try {
                  await storeVaultKeyInKeychain(setupKey);
                  stored = true;
                } catch {
                  toast.warning('Could not store key in system keychain. Save your key manually.');
                }
              }
              dispatch(setupVault({ vaultKeyHash: hash, vaultKeyStored: stored }));
            }}
          />
        )}
        {view === 'locked' &&
          (retrieving ? (
            <p className="tv-vault-spinner" role="status">
              <span className="tv-vault-spin" aria-hidden="true" /> Retrieving vault key from system keychain…
            </p>
          ) : (
            <LockedView keyStored={vaultKeyStored} onUnlock={() => dispatch(unlockVault())} onReset={reset} />
          ))}
        {view === 'unlocked' && <VaultSecretsView onReset={reset} />}
      </div>
    </div>
  );
}

interface SetupViewProps {
  vaultKey: string;
  saveToKeychain: boolean;
  onSaveToKeychain: (on: boolean) => void;
  onOpen: () => Promise<void>;
}

function SetupView({ vaultKey, saveToKeychain, onSaveToKeychain, onOpen }: SetupViewProps) {
  const [copied, setCopied] = useState(false);
  const [opening, setOpening] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(vaultKey);
      setCopied(true);
    } catch {
      toast.error('Failed to copy to clipboard');
    }
  };
  return (
    <section className="tv-vault-card" data-testid="vault-setup">
      <h2>Tivoro Vault</h2>
      <p className="tv-vault-text">
        Your vault key protects access to your secrets. Save it to a secure location before continuing — you'll need it to
        unlock your vault.
      </p>
      <label className="tv-field-label">Vault Key</label>
      <div className="tv-vault-keyrow">
        <PasswordInput value={vaultKey} onChange={() => {}} readOnly ariaLabel="Vault Key" testId="vault-setup-key" />
        <button type="button" className="tv-button" title="Copy vault key" onClick={() => void copy()}>
          {copied ? 'Copied' : 'Copy'}
        </button>
        <button
          type="button"
          className="tv-button"
          title="Download vault key"
          onClick={() => downloadText('tivoro-vault-key.txt', vaultKey, 'text/plain')}
        >
          Download
        </button>
      </div>
      <label className="tv-check">
        <input type="checkbox" checked={saveToKeychain} onChange={(e) => onSaveToKeychain(e.target.checked)} />
        Save this key to native password manager
      </label>
      <p className="tv-vault-warning">
        Store your vault key in a safe place. If you lose it and it isn't in your system keychain, you'll need to reset your
        vault — which permanently deletes all secrets.
      </p>
      <button
        type="button"
        className="tv-button tv-button-primary"
        disabled={opening}
        onClick={() => {
          setOpening(true);
          void onOpen().finally(() => setOpening(false));
        }}
      >
        Open Vault
      </button>
    </section>
  );
}

interface LockedViewProps {
  keyStored: boolean;
  onUnlock: () => void;
  onReset: () => Promise<void>;
}

function LockedView({ keyStored, onUnlock, onReset }: LockedViewProps) {
  const [typed, setTyped] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [storedFailed, setStoredFailed] = useState(false);
  const manual = !keyStored || storedFailed;
  const inputRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (manual) inputRef.current?.querySelector('input')?.focus();
  }, [manual]);

  const openWithStoredKey = async () => {
    try {
      const key = await getVaultKeyFromKeychain();
      if (key && (await verifyVaultKey(key))) return onUnlock();
      setError('Stored vault key does not match. Enter it manually below.');
    } catch {
      setError('Could not retrieve key from keychain.');
    }
    setStoredFailed(true);
  };

  const unlockTyped = async () => {
    const key = typed.trim();
    if (!key) return;
    if (await verifyVaultKey(key)) {
      setTyped('');
      onUnlock();
    } else {
      setError('Invalid vault key. Please try again.');
    }
  };

  return (
    <section className="tv-vault-card" data-testid="vault-locked">
      <h2>Vault Locked</h2>
      {keyStored ? (
        <>
          <p className="tv-vault-text">Your vault key is stored in your system keychain.</p>
          <button type="button" className="tv-button tv-button-primary" onClick={() => void openWithStoredKey()}>
            Open Vault
          </button>
        </>
      ) : (
        <p className="tv-vault-text">Enter your vault key to unlock Tivoro Vault.</p>
      )}
      {error && keyStored && <p className="tv-vault-error">{error}</p>}
      {manual && (
        <div
          className="tv-vault-unlock"
          ref={inputRef}
          onKeyDown={(e: KeyboardEvent) => {
            if (e.key === 'Enter') void unlockTyped();
          }}
        >
          <label className="tv-field-label">Vault Key</label>
          <PasswordInput
            value={typed}
            onChange={(value) => {
              setTyped(value);
              setError(null);
            }}
            placeholder="Paste your vault key here"
            testId="vault-unlock-key"
          />
          {error && !keyStored && <p className="tv-vault-error">{error}</p>}
          <button type="button" className="tv-button tv-button-primary" disabled={!typed.trim()} onClick={() => void unlockTyped()}>
            Unlock Vault
          </button>
        </div>
      )}
      <ResetLink
        text="This permanently deletes all vault secrets and your vault key. This cannot be undone."
        confirmLabel="Reset Vault"
        onReset={onReset}
      />
    </section>
  );
}

export function ResetLink({ text, confirmLabel, onReset }: { text: string; confirmLabel: string; onReset: () => Promise<void> }) {
  const [asking, setAsking] = useState(false);
  if (!asking) {
    return (
      <button type="button" className="tv-vault-link" onClick={() => setAsking(true)}>
        Reset vault
      </button>
    );
  }
  return (
    <div className="tv-vault-confirm" role="alertdialog">
      <span>{text}</span>
      <button
        type="button"
        className="tv-button tv-vault-danger"
        onClick={() => {
          setAsking(false);
          void onReset();
        }}
      >
        {confirmLabel}
      </button>
      <button type="button" className="tv-button" onClick={() => setAsking(false)}>
        Cancel
      </button>
    </div>
  );
}
