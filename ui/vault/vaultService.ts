// The vault service: the vault key, secret values in the credential store and
// encrypted backups. Values never pass through the page's database; the page
// keeps only the key's hash and the secrets' names and flags.
import type { VaultSecret } from '../store/types';
import {
  forgetVaultValues,
  readSecretFromCredentialStore,
  resolveVaultReferencesInString,
  VAULT_SECRET_PREFIX,
  type SecretReader,
} from './references';

export { resolveVaultReferencesInString, VAULT_SECRET_PREFIX };

export const VAULT_KEY_ENTRY = 'tivoro-vault-key';
export const VAULT_KEY_HASH_KEY = 'tivoro-vault-key-hash';
const BACKUP_SALT = 'tivoro-safe-backup-k9q';
const BACKUP_ITERATIONS = 100_000;

const encoder = new TextEncoder();

interface KeychainAnswer {
  ok?: boolean;
  data?: unknown;
  error?: string;
}

function api() {
  const bridge = typeof window !== 'undefined' ? window.desktopAPI : undefined;
  if (!bridge) throw new Error('The desktop host is not available');
  return bridge;
}

// Sends keep the values they read; every write forgets them, before (no new
// read starts from the old value) and after (none read meanwhile stays).
async function keychainSet(name: string, value: string): Promise<void> {
  forgetVaultValues();
  try {
    const answer = (await api().keychainSet(name, value)) as KeychainAnswer | null;
    if (answer && answer.ok === false) throw new Error(answer.error || 'Keychain call failed');
  } finally {
    forgetVaultValues();
  }
}

async function keychainDelete(name: string): Promise<void> {
  forgetVaultValues();
  try {
    await api().keychainDelete(name);
  } catch {
    // Already gone or unreachable: nothing left to undo.
  } finally {
    forgetVaultValues();
  }
}

function toHex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export function generateVaultKey(): string {
  const bytes = new Uint8Array(32);
  crypto.getRandomValues(bytes);
  return toHex(bytes);
}

export async function hashVaultKey(key: string): Promise<string> {
  return toHex(new Uint8Array(await crypto.subtle.digest('SHA-256', encoder.encode(key))));
}

export function storeVaultKeyInKeychain(key: string): Promise<void> {
  return keychainSet(VAULT_KEY_ENTRY, key);
}

export async function getVaultKeyFromKeychain(): Promise<string | null> {
  try {
    const answer = (await api().keychainGet(VAULT_KEY_ENTRY)) as KeychainAnswer | null;
    return answer?.ok && typeof answer.data === 'string' && answer.data !== '' ? answer.data : null;
  } catch {
    return null;
  }
}

export function deleteVaultKeyFromKeychain(): Promise<void> {
  return keychainDelete(VAULT_KEY_ENTRY);
}

export function saveVaultKeyHash(hash: string): void {
  localStorage.setItem(VAULT_KEY_HASH_KEY, hash);
}

export function getVaultKeyHash(): string | null {
  try {
    return localStorage.getItem(VAULT_KEY_HASH_KEY);
  } catch {
    return null;
  }
}

export function clearVaultKeyHash(): void {
  try {
    localStorage.removeItem(VAULT_KEY_HASH_KEY);
  } catch {
    // No storage: nothing to clear.
  }
}

export async function verifyVaultKey(key: string): Promise<boolean> {
  const stored = getVaultKeyHash();
  if (!stored) return false;
  return (await hashVaultKey(key)) === stored;
}

export function setVaultSecret(key: string, value: string): Promise<void> {
  return keychainSet(VAULT_SECRET_PREFIX + key, value);
}

export const getVaultSecret: SecretReader = readSecretFromCredentialStore;

export function deleteVaultSecret(key: string): Promise<void> {
  return keychainDelete(VAULT_SECRET_PREFIX + key);
}

/**
 * Moves a value to a new name. The old entry goes last, so a failed write
 * leaves the secret where it was instead of losing it.
 */
export async function renameVaultSecret(oldKey: string, newKey: string, value?: string | null): Promise<void> {
  if (oldKey === newKey) return;
  const current = value ?? (await getVaultSecret(oldKey));
  if (current !== null && current !== undefined) await setVaultSecret(newKey, current);
  await deleteVaultSecret(oldKey);
}

export async function deleteAllVaultSecrets(keys: readonly string[]): Promise<void> {
  await Promise.all(keys.map((key) => deleteVaultSecret(key)));
}

// ------------------------------------------------------------------ backups

export interface VaultBackupEntry {
  key: string;
  value: string;
  allowedDomains: string;
  enabled: boolean;
  createdAt: string;
  updatedAt?: string;
}

export async function deriveBackupKey(vaultKey: string): Promise<CryptoKey> {
  const material = await crypto.subtle.importKey('raw', encoder.encode(vaultKey), 'PBKDF2', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt: encoder.encode(BACKUP_SALT), iterations: BACKUP_ITERATIONS },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

export async function exportVaultSecrets(
  secrets: readonly VaultSecret[],
  vaultKey: string,
  read: SecretReader = getVaultSecret,
): Promise<string> {
  const values = await Promise.all(secrets.map((s) => read(s.key).catch(() => null)));
  const payload = {
    version: 1,
    exportedAt: new Date().toISOString(),
    secrets: secrets.map((s, i) => ({
      key: s.key,
      value: values[i] ?? '',
      allowedDomains: s.allowedDomains ?? '',
      enabled: s.enabled,
      createdAt: s.createdAt,
      updatedAt: s.updatedAt,
    })),
  };
  const iv = new Uint8Array(12);
  crypto.getRandomValues(iv);
  const key = await deriveBackupKey(vaultKey);
  const ciphertext = new Uint8Array(
    await crypto.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: 128 }, key, encoder.encode(JSON.stringify(payload))),
  );
  return JSON.stringify({ iv: Array.from(iv), ciphertext: Array.from(ciphertext) });
}

function byteArray(value: unknown): Uint8Array<ArrayBuffer> | null {
  if (!Array.isArray(value)) return null;
  if (!value.every((n) => Number.isInteger(n) && n >= 0 && n <= 255)) return null;
  return new Uint8Array(value as number[]);
}

export async function importVaultSecrets(text: string, vaultKey: string): Promise<unknown[]> {
  const file = JSON.parse(text) as { iv?: unknown; ciphertext?: unknown } | null;
  if (!file || typeof file !== 'object' || file.iv === undefined || file.ciphertext === undefined) {
    throw new Error('Invalid export file format');
  }
  let plain: ArrayBuffer;
  try {
    const iv = byteArray(file.iv);
    const data = byteArray(file.ciphertext);
    if (!iv || !data) throw new Error('bad bytes');
    plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv, tagLength: 128 }, await deriveBackupKey(vaultKey), data);
  } catch {
    throw new Error('Decryption failed — wrong vault key or corrupted file');
  }
  let payload: { version?: unknown; secrets?: unknown } | null = null;
  try {
    payload = JSON.parse(new TextDecoder().decode(plain));
  } catch {
    payload = null;
  }
  if (!payload || payload.version !== 1 || !Array.isArray(payload.secrets)) throw new Error('Unrecognised export format');
  return payload.secrets;
}

/**
 * The importable entries of a backup: the first of each key that has a text
 * key and value and is not taken already; the count of the rest.
 */
export function selectImportable(
  entries: readonly unknown[],
  existingKeys: Iterable<string>,
): { accepted: VaultBackupEntry[]; skipped: number } {
  const taken = new Set(existingKeys);
  const accepted: VaultBackupEntry[] = [];
  let skipped = 0;
  for (const raw of entries) {
    const entry = raw as Partial<VaultBackupEntry> | null;
    const key = typeof entry?.key === 'string' ? entry.key.trim() : '';
    if (!entry || !key || typeof entry.value !== 'string' || taken.has(key)) {
      skipped += 1;
      continue;
    }
    taken.add(key);
    accepted.push({
      key,
      value: entry.value,
      allowedDomains: typeof entry.allowedDomains === 'string' ? entry.allowedDomains : '',
      enabled: entry.enabled !== false,
      createdAt: typeof entry.createdAt === 'string' ? entry.createdAt : new Date().toISOString(),
      ...(typeof entry.updatedAt === 'string' ? { updatedAt: entry.updatedAt } : {}),
    });
  }
  return { accepted, skipped };
}

/** "just now", "5m ago", "3h ago", "12d ago", else the local date; "—" without a time. */
export function formatAge(iso: string | null | undefined, now: number = Date.now()): string {
  if (!iso) return '—';
  const at = Date.parse(iso);
  if (Number.isNaN(at)) return '—';
  const seconds = Math.floor((now - at) / 1000);
  if (seconds < 60) return 'just now';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d ago`;
  return new Date(at).toLocaleDateString();
}

export function importSummary(imported: number, skipped: number): string {
  return `Imported ${imported} secret${imported === 1 ? '' : 's'} (${skipped} skipped — key already exists)`;
}

export const vaultService = {
  generateVaultKey,
  hashVaultKey,
  storeVaultKeyInKeychain,
  getVaultKeyFromKeychain,
  deleteVaultKeyFromKeychain,
  saveVaultKeyHash,
  getVaultKeyHash,
  clearVaultKeyHash,
  verifyVaultKey,
  setVaultSecret,
  getVaultSecret,
  deleteVaultSecret,
  renameVaultSecret,
  deleteAllVaultSecrets,
  exportVaultSecrets,
  importVaultSecrets,
  resolveVaultReferencesInString,
};
