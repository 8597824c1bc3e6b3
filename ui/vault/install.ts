// Start-up wiring of the vault: the request pipeline and the URL field's tool
// tip read values through the vault's resolver, and the credential-store path
// for saved secrets opens once the host answers its commands.
import { setKeychainStoreAvailable } from '../db/keychainSecrets';
import { installVaultValueReader } from '../requests/editor/vaultValue';
import { installPipelineHooks } from '../requests/pipeline';
import { readSecretFromCredentialStore, resolveVaultReferencesInString } from './references';

export function installVault(): void {
  installPipelineHooks({ resolveVaultReferencesInString });
  installVaultValueReader(readSecretFromCredentialStore);
}

/** Answers whether the credential store answered; switches the store path on when it did. */
export async function probeCredentialStore(): Promise<boolean> {
  try {
    const api = typeof window !== 'undefined' ? window.desktopAPI : undefined;
    if (!api) return false;
    const answer = (await api.keychainListKeys()) as { ok?: boolean } | null;
    const ok = !!answer && answer.ok !== false;
    setKeychainStoreAvailable(ok);
    return ok;
  } catch {
    return false;
  }
}
