import type { Root } from 'react-dom/client';
import { PlaceholderShell } from './PlaceholderShell';

/**
 * Replaces the skeleton once the page is ready. The store and the application
 * shell are not built yet, so this mounts the interim placeholder view.
 */
export async function startShell(root: Root): Promise<void> {
  await new Promise((resolve) => requestAnimationFrame(resolve));
  root.render(<PlaceholderShell />);
}
