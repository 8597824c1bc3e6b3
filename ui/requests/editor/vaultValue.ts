// Reads a vault secret's value for the URL field's tool tip. The vault service
// installs its reader; the fallback asks the credential store under the
// vault's naming. Nothing is read while the vault is locked (the caller checks).
import { readSecretFromCredentialStore } from '../../vault/references';

export type VaultValueReader = (key: string) => Promise<string | null>;

let reader: VaultValueReader = readSecretFromCredentialStore;

export function installVaultValueReader(next: VaultValueReader | null): void {
  reader = next ?? readSecretFromCredentialStore;
}

export function readVaultValue(key: string): Promise<string | null> {
  return reader(key);
}
