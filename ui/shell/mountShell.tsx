// The application shell and what the running page wires up around it: loaded as its own
// chunk, beside the store's first load.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Provider } from 'react-redux';
import { installImportExport } from '../importexport/installImportExport';
import { installScriptHooks } from '../scripts/install';
import type { AppStore } from '../store/store';
import { installVault } from '../vault/install';
import { App } from './app/App';

export function mountShell(rootElement: HTMLElement, store: AppStore): void {
  installScriptHooks();
  installVault();
  // Pasted cURL commands, sidebar exports and the OpenAPI dialog.
  installImportExport(() => store.getState().workspaces.list);
  // The first commit clears the skeleton out of the root element.
  createRoot(rootElement).render(
    <StrictMode>
      <Provider store={store}>
        <App />
      </Provider>
    </StrictMode>,
  );
}
