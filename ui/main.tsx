import { installDesktopAPI } from './bridge/desktopAPI';
// The bridge exists before anything renders, so lazily loaded modules find it too.
installDesktopAPI();

import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { AppSkeleton } from './shell/AppSkeleton';
import { startShell } from './shell/startShell';
import { installFileDropGuard } from './editor/fileDropGuard';
import { installImportExport } from './importexport/installImportExport';
import { getStore } from './store/store';
import './styles/global.css';

// The web view's own context menu never shows; the page's menus open from their elements.
document.addEventListener('contextmenu', (event) => event.preventDefault());
// A file dropped outside a drop area must not make the web view open it.
installFileDropGuard();
// Pasted cURL commands, sidebar exports and the OpenAPI dialog.
installImportExport(() => getStore().getState().workspaces.list);

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('Could not find root element to mount to');

const root = createRoot(rootElement);
// Committed now, so the skeleton is on screen before the store starts loading.
flushSync(() => root.render(<AppSkeleton />));
// A rejection is left to the developer console: the skeleton stays on screen.
void startShell(root);
