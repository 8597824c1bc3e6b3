// The in-window menu bar's model. Its shortcut texts are display only: the
// keys themselves go through the page's key handler.
export interface WindowMenuItem {
  type: 'item' | 'separator';
  label?: string;
  action?: string;
  shortcut?: string;
  disabled?: boolean;
}

export interface WindowMenu {
  label: string;
  items: WindowMenuItem[];
}

const item = (label: string, action: string, shortcut?: string): WindowMenuItem => ({ type: 'item', label, action, shortcut });
const separator: WindowMenuItem = { type: 'separator' };

export const windowMenus: readonly WindowMenu[] = [
  {
    label: 'File',
    items: [
      item('New Request', 'new-request', 'Ctrl+T'),
      item('New Collection', 'new-collection', 'Ctrl+Shift+N'),
      separator,
      item('Import…', 'import', 'Ctrl+O'),
      separator,
      item('Close Tab', 'close-tab', 'Ctrl+W'),
      // Ctrl+Shift+W closes all tabs, not the window: no key is shown here.
      item('Close Window', 'close-window'),
    ],
  },
  {
    label: 'Edit',
    items: [
      item('Undo', 'edit-undo', 'Ctrl+Z'),
      item('Redo', 'edit-redo', 'Ctrl+Y'),
      separator,
      item('Cut', 'edit-cut', 'Ctrl+X'),
      item('Copy', 'edit-copy', 'Ctrl+C'),
      item('Paste', 'edit-paste', 'Ctrl+V'),
      separator,
      item('Select All', 'edit-select-all', 'Ctrl+A'),
      separator,
      item('Settings', 'settings', 'Ctrl+,'),
    ],
  },
  {
    label: 'View',
    items: [
      item('Zoom In', 'zoom-in', 'Ctrl+='),
      item('Zoom Out', 'zoom-out', 'Ctrl+-'),
      item('Reset Zoom', 'reset-zoom', 'Ctrl+0'),
      separator,
      item('Toggle Sidebar', 'toggle-sidebar', 'Ctrl+B'),
      item('Toggle Console', 'toggle-console', 'Ctrl+Shift+C'),
      separator,
      item('Toggle Full Screen', 'toggle-fullscreen', 'F11'),
    ],
  },
  {
    label: 'Window',
    items: [item('Minimize', 'minimize'), item('Maximize', 'maximize'), separator, item('Close', 'close-window', 'Alt+F4')],
  },
  {
    label: 'Help',
    items: [
      item('About Tivoro', 'about'),
      item('Check for Updates…', 'check-for-updates'),
      separator,
      item('Documentation', 'docs'),
      item('Release Notes', 'release-notes'),
    ],
  },
];

/** The actions that are passed on to the shell as "__menu:" window events. */
export const WINDOW_EVENT_ACTIONS: ReadonlySet<string> = new Set([
  'new-request',
  'new-collection',
  'import',
  'close-tab',
  'settings',
  'about',
  'check-for-updates',
  'toggle-fullscreen',
  'toggle-sidebar',
  'toggle-console',
]);

/** The next enabled item from `from` in direction `step`, wrapping; -1 when none. */
export function nextEnabled(items: readonly WindowMenuItem[], from: number, step: 1 | -1): number {
  const n = items.length;
  if (n === 0) return -1;
  let i = from < 0 ? (step === 1 ? -1 : n) : from;
  for (let k = 0; k < n; k++) {
    i = (i + step + n) % n;
    if (items[i].type === 'item' && !items[i].disabled) return i;
  }
  return -1;
}
