import { useEffect, useRef } from 'react';
import { desktopAPI, type DesktopAPI } from '../../bridge/desktopAPI';

export type MenuAction =
  | 'openSettings'
  | 'openImport'
  | 'openAbout'
  | 'checkForUpdates'
  | 'newRequest'
  | 'newCollection'
  | 'closeTab'
  | 'toggleSidebar'
  | 'toggleConsole'
  | 'zoomIn'
  | 'zoomOut'
  | 'resetZoom'
  | 'toggleFullscreen'
  | 'openDocs'
  | 'openReleaseNotes';

type NativeListener = {
  [K in keyof DesktopAPI]: K extends `onMenu${string}` ? K : never;
}[keyof DesktopAPI];

/**
 * Native menu events (through the bridge) and the in-window menu bar's window
 * events lead to the same actions. Zoom, docs and release notes come only from
 * the native menu: the title bar handles its own.
 */
export const MENU_ROUTES: readonly { native: NativeListener | null; windowEvent: string | null; action: MenuAction }[] = [
  { native: 'onMenuOpenSettings', windowEvent: '__menu:settings', action: 'openSettings' },
  { native: 'onMenuImport', windowEvent: '__menu:import', action: 'openImport' },
  { native: 'onMenuAbout', windowEvent: '__menu:about', action: 'openAbout' },
  { native: 'onMenuCheckForUpdates', windowEvent: '__menu:check-for-updates', action: 'checkForUpdates' },
  { native: 'onMenuNewRequest', windowEvent: '__menu:new-request', action: 'newRequest' },
  { native: 'onMenuNewCollection', windowEvent: '__menu:new-collection', action: 'newCollection' },
  { native: 'onMenuCloseTab', windowEvent: '__menu:close-tab', action: 'closeTab' },
  { native: 'onMenuToggleSidebar', windowEvent: '__menu:toggle-sidebar', action: 'toggleSidebar' },
  { native: 'onMenuToggleConsole', windowEvent: '__menu:toggle-console', action: 'toggleConsole' },
  { native: 'onMenuZoomIn', windowEvent: null, action: 'zoomIn' },
  { native: 'onMenuZoomOut', windowEvent: null, action: 'zoomOut' },
  { native: 'onMenuResetZoom', windowEvent: null, action: 'resetZoom' },
  { native: null, windowEvent: '__menu:toggle-fullscreen', action: 'toggleFullscreen' },
  { native: 'onMenuDocs', windowEvent: null, action: 'openDocs' },
  { native: 'onMenuReleaseNotes', windowEvent: null, action: 'openReleaseNotes' },
];

export type MenuActions = Record<MenuAction, () => void>;

function guarded(stop: () => void) {
  try {
    stop();
  } catch (err) {
    console.error('stopping a menu listener failed', err);
  }
}

/**
 * Listens for the whole life of the caller. The handlers are read at the moment
 * an event arrives, so each action sees the state of that moment.
 */
export function useMenuRouting(actions: MenuActions): void {
  const current = useRef(actions);
  current.current = actions;

  useEffect(() => {
    const run = (action: MenuAction) => () => {
      try {
        current.current[action]();
      } catch (err) {
        console.error(`menu action ${action} failed`, err);
      }
    };
    const stops: (() => void)[] = [];
    const api = desktopAPI();
    for (const route of MENU_ROUTES) {
      const handler = run(route.action);
      if (route.native && api) {
        const listen = api[route.native] as (cb: () => void) => () => void;
        stops.push(listen(handler));
      }
      if (route.windowEvent) {
        const name = route.windowEvent;
        window.addEventListener(name, handler);
        stops.push(() => window.removeEventListener(name, handler));
      }
    }
    return () => stops.forEach(guarded);
  }, []);
}
