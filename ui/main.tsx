import { installDesktopAPI } from './bridge/desktopAPI';
// The bridge exists before anything renders, so lazily loaded modules find it too.
installDesktopAPI();

import { createRoot } from 'react-dom/client';
import { AppSkeleton } from './shell/AppSkeleton';
import { startShell } from './shell/startShell';
import './styles/global.css';

// The web view's own context menu never shows; the page's menus open from their elements.
document.addEventListener('contextmenu', (event) => event.preventDefault());

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('Could not find root element to mount to');

const root = createRoot(rootElement);
root.render(<AppSkeleton />);
// A rejection is left to the developer console: the skeleton stays on screen.
void startShell(root);
