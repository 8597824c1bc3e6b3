import { StrictMode } from 'react';
import type { Root } from 'react-dom/client';
import { Provider } from 'react-redux';
import { initStore } from '../store/store';
import { App } from './app/App';

/** Replaces the skeleton with the application shell once the store holds its first state. */
export async function startShell(root: Root): Promise<void> {
  const ready = initStore();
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
