// The page-wide key handler: the shortcut table's keys, and on Linux and
// Windows the keys the in-window menu shows (their native menu is hidden, so
// it binds nothing).
import { useEffect, useRef } from 'react';
import type { MenuAction } from './app/menuRouting';
import { isMac } from './platform';
import { matchesShortcut } from './shortcuts';

export type ShortcutAction =
  | 'sendRequest'
  | 'openInNewTab'
  | 'saveRequest'
  | 'closeTab'
  | 'closeAllTabs'
  | 'import'
  | 'environments'
  | 'settings'
  | 'toggleConsole'
  | 'globalSearch';

/** Checked in this order; the first match wins. */
const SHORTCUT_ORDER: readonly ShortcutAction[] = [
  'sendRequest',
  'openInNewTab',
  'saveRequest',
  'closeTab',
  'closeAllTabs',
  'import',
  'environments',
  'settings',
  'toggleConsole',
  'globalSearch',
];

type KeyEventLike = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>;

export function isEditableTarget(target: EventTarget | null): boolean {
  if (!target || !(target as Element).closest) return false;
  const el = target as HTMLElement;
  if (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT') return true;
  if (el.isContentEditable) return true;
  return !!el.closest('.cm-editor, [contenteditable="true"], [contenteditable=""]');
}

/** The menu action of an in-window menu key, or null. */
export function menuKeyAction(event: KeyEventLike): MenuAction | null {
  if (event.key === 'F11' && !event.ctrlKey && !event.altKey && !event.metaKey) return 'toggleFullscreen';
  if (!event.ctrlKey || event.altKey || event.metaKey) return null;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (key === '=' || key === '+' || event.code === 'NumpadAdd') return 'zoomIn';
  if (key === '-' || key === '_' || event.code === 'NumpadSubtract') return 'zoomOut';
  if (key === '0' || event.code === 'Numpad0' || event.code === 'Digit0') return 'resetZoom';
  if (key === 't' && !event.shiftKey) return 'newRequest';
  if (key === 'n' && event.shiftKey) return 'newCollection';
  if (key === 'b' && !event.shiftKey) return 'toggleSidebar';
  if (key === 'c' && event.shiftKey) return 'toggleConsole';
  return null;
}

export type KeyDecision =
  | { kind: 'suppress' }
  | { kind: 'shortcut'; action: ShortcutAction }
  | { kind: 'menu'; action: MenuAction }
  | null;

export function decideKey(event: KeyEventLike & { target: EventTarget | null }, mac: boolean, menuKeys: boolean): KeyDecision {
  const mod = mac ? event.metaKey : event.ctrlKey;
  if (mod && event.key.toLowerCase() === 'a' && !event.shiftKey && !event.altKey) {
    return isEditableTarget(event.target) ? null : { kind: 'suppress' };
  }
  for (const action of SHORTCUT_ORDER) {
    if (matchesShortcut(event, action, mac)) return { kind: 'shortcut', action };
  }
  if (menuKeys) {
    const action = menuKeyAction(event);
    if (action) return { kind: 'menu', action };
  }
  return null;
}

/** Each handler answers whether it acted (and so whether the key's default is cancelled). */
export type ShortcutHandlers = Record<ShortcutAction, () => boolean>;

/**
 * Installs the one key-down listener for the caller's life. Handlers are read
 * when a key arrives, so they see the state of that moment.
 */
export function useGlobalKeys(shortcuts: ShortcutHandlers, menu: (action: MenuAction) => void, menuKeys: boolean = !isMac): void {
  const current = useRef({ shortcuts, menu });
  current.current = { shortcuts, menu };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const decision = decideKey(event, isMac, menuKeys);
      if (!decision) return;
      if (decision.kind === 'suppress') {
        event.preventDefault();
        return;
      }
      try {
        if (decision.kind === 'menu') {
          event.preventDefault();
          current.current.menu(decision.action);
        } else if (current.current.shortcuts[decision.action]()) {
          event.preventDefault();
        }
      } catch (err) {
        console.error('shortcut failed', err);
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [menuKeys]);
}
