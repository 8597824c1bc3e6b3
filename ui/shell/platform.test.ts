import { describe, expect, it } from 'vitest';
import { detectInHost, detectMac } from './platform';
import { getShortcutLabel, matchesShortcut } from './shortcuts';
import { readZoom, resetZoom, zoomIn, zoomOut } from './zoom';

describe('platform', () => {
  it.each([
    [{ userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15' }, false],
    [{ userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' }, true],
    [{ userAgent: 'Mozilla/5.0 (iPad; CPU OS 17_0)' }, true],
    [{ userAgent: 'Mozilla/5.0 (Macintosh)', userAgentData: { platform: 'Linux' } }, false],
    [{ userAgent: 'X11', userAgentData: { platform: 'macOS' } }, true],
    [{ userAgent: 'Mozilla/5.0 (Macintosh)', userAgentData: { platform: '' } }, true],
  ])('detectMac(%j) is %s', (nav, mac) => {
    expect(detectMac(nav)).toBe(mac);
  });

  it('the host is detected by its message handler only', () => {
    expect(detectInHost(window)).toBe(false);
    const fake = { webkit: { messageHandlers: { tivoro: { postMessage: async () => '' } } } } as unknown as Window;
    expect(detectInHost(fake)).toBe(true);
  });
});

describe('shortcuts', () => {
  it.each([
    ['settings', false, 'Ctrl ,'],
    ['settings', true, '⌘ ,'],
    ['toggleConsole', false, 'Ctrl `'],
    ['nothing', false, ''],
  ])('label of %s (mac %s) is %j', (id, mac, label) => {
    expect(getShortcutLabel(id, mac)).toBe(label);
  });

  it.each([
    [{ key: 'W', ctrlKey: true, metaKey: false, shiftKey: true }, 'closeAllTabs', false, true],
    [{ key: 'W', ctrlKey: true, metaKey: false, shiftKey: true }, 'closeTab', false, false],
    [{ key: 's', ctrlKey: true, metaKey: false, shiftKey: false }, 'saveRequest', true, false],
    [{ key: 's', ctrlKey: false, metaKey: true, shiftKey: false }, 'saveRequest', true, true],
    [{ key: '<', ctrlKey: true, metaKey: false, shiftKey: true }, 'settings', false, true],
  ])('%j matches %s (mac %s): %s', (event, id, mac, expected) => {
    expect(matchesShortcut(event, id, mac)).toBe(expected);
  });
});

describe('zoom', () => {
  it('steps in tenths between 0.5 and 2 and resets to 1', () => {
    const root = document.createElement('div');
    expect(readZoom(root)).toBe(1);
    for (let i = 0; i < 5; i++) zoomIn(root);
    expect(readZoom(root)).toBe(1.5);
    for (let i = 0; i < 10; i++) zoomIn(root);
    expect(readZoom(root)).toBe(2);
    for (let i = 0; i < 20; i++) zoomOut(root);
    expect(readZoom(root)).toBe(0.5);
    expect(resetZoom(root)).toBe(1);
  });
});
