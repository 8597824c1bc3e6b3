import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyThemeClasses } from './themes';
import { useThemeEffect } from './useThemeEffect';

const root = document.documentElement;
const themeClasses = () => [...root.classList].filter((c) => c === 'light' || c === 'dark' || c.startsWith('theme-')).sort();

describe('applyThemeClasses', () => {
  it.each([
    ['dracula', ['theme-dracula'], 'dark'],
    ['github-light', ['light', 'theme-github-light'], 'light'],
    ['light', ['light'], 'light'],
    ['dark', [], 'dark'],
    ['neon', [], 'dark'],
    ['bad name', [], 'dark'],
  ])('%s leaves %j', (name, classes, look) => {
    root.className = 'light theme-nord keep-me';
    expect(applyThemeClasses(root, name)).toBe(look);
    expect(themeClasses()).toEqual(classes);
    expect(root.classList.contains('keep-me')).toBe(true);
  });
});

describe('useThemeEffect', () => {
  let mediaListeners: ((e: { matches: boolean }) => void)[];
  let appearance: ((payload: unknown) => void) | null;
  let hostAnswer: Promise<unknown>;
  const setTitleBarTheme = vi.fn(() => Promise.resolve());

  beforeEach(() => {
    root.className = '';
    mediaListeners = [];
    appearance = null;
    hostAnswer = Promise.resolve('dark');
    Object.defineProperty(window, 'matchMedia', {
      configurable: true,
      value: () => ({
        matches: false,
        addEventListener: (_: string, fn: (e: { matches: boolean }) => void) => mediaListeners.push(fn),
        removeEventListener: (_: string, fn: (e: { matches: boolean }) => void) => (mediaListeners = mediaListeners.filter((f) => f !== fn)),
      }),
    });
    Object.defineProperty(window, 'desktopAPI', {
      configurable: true,
      value: {
        setTitleBarTheme,
        getSystemTheme: () => hostAnswer,
        onSystemAppearanceChanged: (fn: (payload: unknown) => void) => {
          appearance = fn;
          return () => (appearance = null);
        },
      },
    });
  });
  afterEach(() => {
    setTitleBarTheme.mockClear();
  });

  it('"system" follows the host, then the colour-scheme query and appearance events, and stops after a named theme', async () => {
    const { rerender } = renderHook(({ theme }) => useThemeEffect(theme, 'one-light', 'nord'), { initialProps: { theme: 'system' } });
    await act(async () => {});
    expect(setTitleBarTheme).toHaveBeenCalledWith('system');
    expect(themeClasses()).toEqual(['theme-nord']);
    act(() => mediaListeners.forEach((fn) => fn({ matches: false })));
    expect(themeClasses()).toEqual(['light', 'theme-one-light']);
    act(() => appearance?.('dark'));
    expect(themeClasses()).toEqual(['theme-nord']);

    rerender({ theme: 'dracula' });
    expect(mediaListeners).toHaveLength(0);
    expect(appearance).toBeNull();
    expect(setTitleBarTheme).toHaveBeenLastCalledWith('dark');
    expect(themeClasses()).toEqual(['theme-dracula']);
  });

  it('falls back to the colour-scheme query when the host cannot answer', async () => {
    hostAnswer = Promise.reject(new Error('no host'));
    renderHook(() => useThemeEffect('system', undefined, undefined));
    await act(async () => {});
    expect(themeClasses()).toEqual(['light']);
  });
});
