import { describe, expect, it } from 'vitest';
import { decideKey } from './globalKeys';

type Press = { key: string; code?: string; ctrl?: boolean; shift?: boolean; alt?: boolean; meta?: boolean; target?: EventTarget | null };
const press = ({ key, code = '', ctrl = false, shift = false, alt = false, meta = false, target = document.body }: Press) => ({
  key,
  code,
  ctrlKey: ctrl,
  shiftKey: shift,
  altKey: alt,
  metaKey: meta,
  target,
});

const input = document.createElement('input');
const editorLine = Object.assign(document.createElement('div'), { className: 'cm-editor' }).appendChild(document.createElement('div'));

describe('decideKey', () => {
  it.each<[string, Press, ReturnType<typeof decideKey>]>([
    ['Ctrl+Shift+W closes all, and is not Close Tab', { key: 'W', ctrl: true, shift: true }, { kind: 'shortcut', action: 'closeAllTabs' }],
    ['Ctrl+W closes the tab', { key: 'w', ctrl: true }, { kind: 'shortcut', action: 'closeTab' }],
    ['Ctrl+Enter sends', { key: 'Enter', ctrl: true }, { kind: 'shortcut', action: 'sendRequest' }],
    ['Ctrl+Shift+Enter opens in a new tab and never sends', { key: 'Enter', ctrl: true, shift: true }, { kind: 'shortcut', action: 'openInNewTab' }],
    ['Ctrl+A outside fields is suppressed', { key: 'a', ctrl: true }, { kind: 'suppress' }],
    ['Ctrl+A in a field selects its text', { key: 'a', ctrl: true, target: input }, null],
    ['Ctrl+A in a code editor is the editor\'s', { key: 'A', ctrl: true, target: editorLine }, null],
    ['Ctrl+< opens settings', { key: '<', ctrl: true }, { kind: 'shortcut', action: 'settings' }],
    ['Ctrl+` toggles the console', { key: '`', ctrl: true }, { kind: 'shortcut', action: 'toggleConsole' }],
    ['Ctrl+F is the response viewer\'s', { key: 'f', ctrl: true }, null],
    ['Command alone does nothing off macOS', { key: 's', meta: true }, null],
    ['Ctrl+T opens a request', { key: 't', ctrl: true }, { kind: 'menu', action: 'newRequest' }],
    ['Ctrl+Shift+N adds a collection', { key: 'N', ctrl: true, shift: true }, { kind: 'menu', action: 'newCollection' }],
    ['Ctrl+= zooms in', { key: '=', ctrl: true }, { kind: 'menu', action: 'zoomIn' }],
    ['Ctrl++ zooms in', { key: '+', ctrl: true, shift: true }, { kind: 'menu', action: 'zoomIn' }],
    ['numpad + zooms in', { key: '+', code: 'NumpadAdd', ctrl: true }, { kind: 'menu', action: 'zoomIn' }],
    ['Ctrl+- zooms out', { key: '-', ctrl: true }, { kind: 'menu', action: 'zoomOut' }],
    ['numpad - zooms out', { key: '-', code: 'NumpadSubtract', ctrl: true }, { kind: 'menu', action: 'zoomOut' }],
    ['Ctrl+0 resets', { key: '0', ctrl: true }, { kind: 'menu', action: 'resetZoom' }],
    ['numpad 0 resets', { key: 'Insert', code: 'Numpad0', ctrl: true }, { kind: 'menu', action: 'resetZoom' }],
    ['Ctrl+B toggles the sidebar', { key: 'b', ctrl: true }, { kind: 'menu', action: 'toggleSidebar' }],
    ['Ctrl+Shift+C toggles the console', { key: 'C', ctrl: true, shift: true }, { kind: 'menu', action: 'toggleConsole' }],
    ['Ctrl+C stays the copy key', { key: 'c', ctrl: true }, null],
    ['F11 toggles full screen', { key: 'F11' }, { kind: 'menu', action: 'toggleFullscreen' }],
  ])('%s', (_name, event, expected) => {
    expect(decideKey(press(event), false, true)).toEqual(expected);
  });

  it('on macOS Command is the shortcut key and the menu keys are the native menu\'s', () => {
    expect(decideKey(press({ key: 's', ctrl: true }), true, false)).toBeNull();
    expect(decideKey(press({ key: 's', meta: true }), true, false)).toEqual({ kind: 'shortcut', action: 'saveRequest' });
    expect(decideKey(press({ key: 't', ctrl: true }), true, false)).toBeNull();
  });
});
