// Start-up wiring of the vault: the request pipeline and the URL field's tool
// tip read values through the vault's resolver. (The credential-store path for
// saved secrets opens with db/keychainSecrets' probe.)
import { installVaultValueReader } from '../requests/editor/vaultValue';
import { installPipelineHooks } from '../requests/pipeline';
import { readSecretFromCredentialStore, resolveVaultReferencesInString } from './references';

export function installVault(): void {
  installPipelineHooks({ resolveVaultReferencesInString });
  installVaultValueReader(readSecretFromCredentialStore);
}
