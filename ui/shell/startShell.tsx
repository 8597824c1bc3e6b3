import { StrictMode } from 'react';
import type { Root } from 'react-dom/client';
import { Provider } from 'react-redux';
import { installDiskScanCapture } from '../runner/diskScan';
import { installScriptHooks } from '../scripts/install';
import { initStore } from '../store/store';
import { App } from './app/App';
import { installVault, probeCredentialStore } from '../vault/install';

/** Replaces the skeleton with the application shell once the store holds its first state. */
export async function startShell(root: Root): Promise<void> {
  installScriptHooks();
  installDiskScanCapture();
  installVault();
  // Saved secrets are read back on load, so the credential store is asked first (one short call).
  const ready = probeCredentialStore().then(() => initStore());
  // Let the skeleton reach the screen even when the store is ready at once.
  await new Promise((resolve) => requestAnimationFrame(resolve));
  const store = await ready;
  root.render(
    <StrictMode>
      <Provider store={store}>
        <App />
      </Provider>
    </StrictMode>,
  );
}
