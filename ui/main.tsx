import { installDesktopAPI } from './bridge/desktopAPI';
// The bridge exists before anything renders, so lazily loaded modules find it too.
installDesktopAPI();

import { installFileDropGuard } from './editor/fileDropGuard';
import { installDiskScanCapture } from './runner/diskScan';
import { startShell } from './shell/startShell';
import './styles/global.css';
import './shell/fonts.css';

// The web view's own context menu never shows; the page's menus open from their elements.
document.addEventListener('contextmenu', (event) => event.preventDefault());
// A file dropped outside a drop area must not make the web view open it.
installFileDropGuard();
// The host reports its stored artifacts shortly after start.
installDiskScanCapture();

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('Could not find root element to mount to');

// The skeleton came with the page and is on screen before this runs. A rejection is left to
// the developer console: the skeleton stays.
void startShell(rootElement);
