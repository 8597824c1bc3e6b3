// Reads a vault secret's value for the URL field's tool tip. The vault service
// installs its reader; the fallback asks the credential store under the
// vault's naming. Nothing is read while the vault is locked (the caller checks).
import { desktopAPI } from '../../bridge/desktopAPI';

export type VaultValueReader = (key: string) => Promise<string | null>;

const SECRET_PREFIX = 'tivoro-vault-secret:';

async function readFromCredentialStore(key: string): Promise<string | null> {
  try {
    const answer = (await desktopAPI().keychainGet(SECRET_PREFIX + key)) as { ok?: boolean; data?: unknown } | null;
    return answer?.ok && typeof answer.data === 'string' ? answer.data : null;
  } catch {
    return null;
  }
}

let reader: VaultValueReader = readFromCredentialStore;

export function installVaultValueReader(next: VaultValueReader | null): void {
  reader = next ?? readFromCredentialStore;
}

export function readVaultValue(key: string): Promise<string | null> {
  return reader(key);
}
