import { useEffect } from 'react';
import { desktopAPI } from '../bridge/desktopAPI';
import { applyThemeClasses } from './themes';

const ignore = () => {};

function setTitleBarTheme(look: 'light' | 'dark' | 'system') {
  try {
    void Promise.resolve(desktopAPI()?.setTitleBarTheme(look)).catch(ignore);
  } catch {
    // No host: the page has no native title bar to follow it.
  }
}

const DARK_QUERY = '(prefers-color-scheme: dark)';

function prefersDark(): boolean {
  try {
    return !!window.matchMedia?.(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

/**
 * Applies the chosen theme to the root element. "system" follows the host's
 * answer first, then every change of the colour-scheme query and every
 * appearance event, until another theme is chosen.
 */
export function useThemeEffect(theme: string, systemLightTheme?: string, systemDarkTheme?: string): void {
  useEffect(() => {
    const root = document.documentElement;
    const apply = (name: string) => setTitleBarTheme(applyThemeClasses(root, name));
    if (theme !== 'system') {
      apply(theme);
      return;
    }
    let live = true;
    const decide = (dark: boolean) => {
      if (live) applyThemeClasses(root, dark ? systemDarkTheme || 'dark' : systemLightTheme || 'light');
    };
    setTitleBarTheme('system');

    const api = desktopAPI();
    const fallback = () => decide(prefersDark());
    try {
      if (api) void Promise.resolve(api.getSystemTheme()).then((answer) => decide(answer === 'dark'), fallback);
      else fallback();
    } catch {
      fallback();
    }

    const stops: (() => void)[] = [];
    try {
      const query = window.matchMedia?.(DARK_QUERY);
      if (query) {
        const onChange = (event: MediaQueryListEvent) => decide(event.matches);
        query.addEventListener('change', onChange);
        stops.push(() => query.removeEventListener('change', onChange));
      }
    } catch {
      // No media queries: the host's answer stands.
    }
    if (api) stops.push(api.onSystemAppearanceChanged((payload: unknown) => decide(payload === 'dark')));
    return () => {
      live = false;
      for (const stop of stops) {
        try {
          stop();
        } catch {
          // Already gone.
        }
      }
    };
  }, [theme, systemLightTheme, systemDarkTheme]);
}
