// Test helpers for the shell: a store, the providers, and what jsdom lacks.
import { render } from '@testing-library/react';
import { StrictMode, type ReactElement } from 'react';
import { Provider } from 'react-redux';
import { installDesktopAPI } from '../../bridge/desktopAPI';
import { createAppStore, type RootState } from '../../store/store';

class NoopResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}

export function installDomStubs(): void {
  const win = window as unknown as Record<string, unknown>;
  if (!win.ResizeObserver) win.ResizeObserver = NoopResizeObserver;
  if (!win.matchMedia)
    win.matchMedia = (query: string) => ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener() {},
      removeEventListener() {},
      addListener() {},
      removeListener() {},
      dispatchEvent: () => false,
    });
  installDesktopAPI();
}

export function renderWithStore(ui: ReactElement, preloaded?: Partial<RootState>) {
  const store = createAppStore(preloaded);
  const utils = render(
    <StrictMode>
      <Provider store={store}>{ui}</Provider>
    </StrictMode>,
  );
  return { store, ...utils };
}

/** An event from the host, as the host's bridge delivers it. */
export function emitHostEvent(event: string, payload: unknown = null): void {
  window.__tivoro.__emit(event, payload);
}
