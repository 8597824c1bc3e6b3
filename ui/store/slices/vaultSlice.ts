import { createSlice, current, type PayloadAction } from '@reduxjs/toolkit';
import type { VaultSecret, VaultState } from '../types';

export const VAULT_SECRET_KEYS_STORAGE_KEY = 'tivoro-vault-secret-keys';

export const initialVaultState: VaultState = {
  isUnlocked: false,
  hasVault: false,
  vaultKeyStored: false,
  vaultKeyHash: null,
  secrets: [],
};

type MirroredSecret = Pick<VaultSecret, 'id' | 'key' | 'enabled'>;

/** Keeps names and flags (never values) in local storage, so a locked vault can still list its secrets. */
export function mirrorVaultSecretKeys(secrets: VaultSecret[]): void {
  try {
    const list: MirroredSecret[] = secrets.map(({ id, key, enabled }) => ({ id, key, enabled }));
    localStorage.setItem(VAULT_SECRET_KEYS_STORAGE_KEY, JSON.stringify(list));
  } catch {
    // Storage full or unavailable: the mirror is a convenience only.
  }
}

export function readMirroredVaultSecretKeys(): MirroredSecret[] {
  try {
    const text = localStorage.getItem(VAULT_SECRET_KEYS_STORAGE_KEY);
    if (!text) return [];
    const parsed: unknown = JSON.parse(text);
    if (!Array.isArray(parsed)) return [];
    return parsed
      .filter((s): s is MirroredSecret => !!s && typeof s === 'object' && typeof s.id === 'string' && typeof s.key === 'string')
      .map(({ id, key, enabled }) => ({ id, key, enabled: enabled !== false }));
  } catch {
    return [];
  }
}

/** Only the record's own fields: a stray `value` must never reach the store, its save or the mirror. */
export function secretRecord(source: VaultSecret): VaultSecret {
  const record: VaultSecret = {
    id: String(source.id),
    key: String(source.key ?? ''),
    allowedDomains: typeof source.allowedDomains === 'string' ? source.allowedDomains : '',
    enabled: source.enabled !== false,
    createdAt: typeof source.createdAt === 'string' ? source.createdAt : new Date().toISOString(),
  };
  if (typeof source.updatedAt === 'string') record.updatedAt = source.updatedAt;
  return record;
}

// The mirror follows exactly the secret-list actions, whichever store dispatches them.
function mirror(state: VaultState): void {
  mirrorVaultSecretKeys(current(state).secrets);
}

const vaultSlice = createSlice({
  name: 'vault',
  initialState: initialVaultState,
  reducers: {
    setupVault(state, action: PayloadAction<{ vaultKeyHash: string | null; vaultKeyStored: boolean }>) {
      state.hasVault = true;
      state.isUnlocked = true;
      state.vaultKeyHash = action.payload.vaultKeyHash;
      state.vaultKeyStored = action.payload.vaultKeyStored;
      state.secrets = [];
      mirror(state);
    },
    unlockVault(state) {
      state.isUnlocked = true;
    },
    lockVault(state) {
      state.isUnlocked = false;
    },
    resetVault() {
      mirrorVaultSecretKeys([]);
      return initialVaultState;
    },
    replaceVaultSecrets(state, action: PayloadAction<VaultSecret[]>) {
      state.secrets = (Array.isArray(action.payload) ? action.payload : []).map(secretRecord);
      mirror(state);
    },
    addVaultSecret(state, action: PayloadAction<VaultSecret>) {
      state.secrets.push(secretRecord(action.payload));
      mirror(state);
    },
    updateVaultSecret(state, action: PayloadAction<{ id: string; changes: Partial<VaultSecret> }>) {
      const index = state.secrets.findIndex((s) => s.id === action.payload.id);
      if (index < 0) return;
      state.secrets[index] = secretRecord({
        ...current(state).secrets[index],
        ...action.payload.changes,
        id: action.payload.id,
        updatedAt: new Date().toISOString(),
      });
      mirror(state);
    },
    deleteVaultSecret(state, action: PayloadAction<string>) {
      const index = state.secrets.findIndex((s) => s.id === action.payload);
      if (index < 0) return;
      state.secrets.splice(index, 1);
      mirror(state);
    },
    toggleVaultSecret(state, action: PayloadAction<string>) {
      const secret = state.secrets.find((s) => s.id === action.payload);
      if (!secret) return;
      secret.enabled = !secret.enabled;
      secret.updatedAt = new Date().toISOString();
      mirror(state);
    },
    setVaultKeyStored(state, action: PayloadAction<boolean>) {
      state.vaultKeyStored = action.payload;
    },
  },
});

export const {
  setupVault,
  unlockVault,
  lockVault,
  resetVault,
  replaceVaultSecrets,
  addVaultSecret,
  updateVaultSecret,
  deleteVaultSecret,
  toggleVaultSecret,
  setVaultKeyStored,
} = vaultSlice.actions;

export const vaultActions = vaultSlice.actions;
export const vaultReducer = vaultSlice.reducer;
export default vaultSlice;
