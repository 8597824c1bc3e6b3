// The keyboard shortcut table; display texts follow the platform's modifier key.
import { isMac } from './platform';

export interface ShortcutDefinition {
  id: string;
  label: string;
  mac: string;
  win: string;
}

export const SHORTCUTS: readonly ShortcutDefinition[] = [
  { id: 'sendRequest', label: 'Send Request', mac: '⌘ Enter', win: 'Ctrl Enter' },
  { id: 'saveRequest', label: 'Save Request', mac: '⌘ S', win: 'Ctrl S' },
  { id: 'closeTab', label: 'Close Tab', mac: '⌘ W', win: 'Ctrl W' },
  { id: 'closeAllTabs', label: 'Close All Tabs', mac: '⌘ ⇧ W', win: 'Ctrl Shift W' },
  { id: 'import', label: 'Import', mac: '⌘ O', win: 'Ctrl O' },
  { id: 'environments', label: 'Manage Environments', mac: '⌘ E', win: 'Ctrl E' },
  { id: 'settings', label: 'Settings', mac: '⌘ ,', win: 'Ctrl ,' },
  { id: 'toggleConsole', label: 'Toggle Console', mac: '⌘ `', win: 'Ctrl `' },
  { id: 'openInNewTab', label: 'Open in New Tab', mac: '⌘ ⇧ Enter', win: 'Ctrl Shift Enter' },
  { id: 'toggleFind', label: 'Find in Response', mac: '⌘ F', win: 'Ctrl F' },
  { id: 'globalSearch', label: 'Global Search', mac: '⌘ K', win: 'Ctrl K' },
];

export function getShortcutLabel(id: string, mac: boolean = isMac): string {
  const row = SHORTCUTS.find((s) => s.id === id);
  if (!row) return '';
  return mac ? row.mac : row.win;
}

type KeyEventLike = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey'>;

export function matchesShortcut(event: KeyEventLike, id: string, mac: boolean = isMac): boolean {
  const mod = mac ? event.metaKey : event.ctrlKey;
  if (!mod) return false;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  switch (id) {
    case 'sendRequest':
      // Shift+Enter belongs to openInNewTab, which must never also send.
      return key === 'Enter' && !event.shiftKey;
    case 'saveRequest':
      return key === 's';
    case 'closeTab':
      return key === 'w' && !event.shiftKey;
    case 'closeAllTabs':
      return key === 'w' && event.shiftKey;
    case 'import':
      return key === 'o';
    case 'environments':
      return key === 'e';
    case 'settings':
      return key === ',' || key === '<';
    case 'toggleConsole':
      return key === '`';
    case 'openInNewTab':
      return key === 'Enter' && event.shiftKey;
    case 'toggleFind':
      return key === 'f';
    case 'globalSearch':
      return key === 'k';
    default:
      return false;
  }
}
