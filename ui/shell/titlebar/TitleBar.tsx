import { useRef, useState, type MouseEvent } from 'react';
import { toast } from 'sonner';
import { desktopAPI } from '../../bridge/desktopAPI';
import { useAppDispatch, useAppSelector } from '../../store/hooks';
import { openModal } from '../../store/slices/modalsSlice';
import { addWorkspace, setActiveWorkspace } from '../../store/slices/workspacesSlice';
import { AppLogo } from '../AppLogo';
import { IconClose, IconSearch } from '../icons';
import { DOCS_URL, RELEASE_NOTES_URL } from '../links';
import { isMac } from '../platform';
import { resetZoom, zoomIn, zoomOut } from '../zoom';
import { runEditAction, type EditAction } from './editActions';
import { MenuBarDropdown } from './MenuBarDropdown';
import { WINDOW_EVENT_ACTIONS, windowMenus } from './windowMenus';
import { WorkspaceSwitcher } from './WorkspaceSwitcher';
import './titlebar.css';

const ignore = () => {};

/** Calls the host; a missing bridge or a failure leaves the window as it is. */
export function callHost(call: (api: ReturnType<typeof desktopAPI>) => Promise<unknown> | undefined) {
  try {
    const api = desktopAPI();
    if (api) void Promise.resolve(call(api)).catch(ignore);
  } catch {
    // No host.
  }
}

export function runWindowMenuAction(action: string) {
  if (WINDOW_EVENT_ACTIONS.has(action)) {
    window.dispatchEvent(new Event(`__menu:${action}`));
    return;
  }
  switch (action) {
    case 'close-window':
      return callHost((api) => api.closeWindow());
    case 'minimize':
      return callHost((api) => api.minimizeWindow());
    case 'maximize':
      return callHost((api) => api.toggleMaximize());
    case 'zoom-in':
      return void zoomIn();
    case 'zoom-out':
      return void zoomOut();
    case 'reset-zoom':
      return void resetZoom();
    case 'docs':
      return callHost((api) => api.openExternal(DOCS_URL));
    case 'release-notes':
      return callHost((api) => api.openExternal(RELEASE_NOTES_URL));
    default:
      if (action.startsWith('edit-')) void runEditAction(action as EditAction).catch(ignore);
  }
}

export const searchKeyText = (mac: boolean) => (mac ? '⌘K' : 'Ctrl+K');

export function TitleBar({ isWindows = false, onSearchClick }: { isWindows?: boolean; onSearchClick: () => void }) {
  const dispatch = useAppDispatch();
  const workspaces = useAppSelector((s) => s.workspaces.list);
  const activeId = useAppSelector((s) => s.workspaces.activeId);
  const [openMenu, setOpenMenu] = useState<string | null>(null);
  const buttons = useRef<Record<string, HTMLButtonElement | null>>({});

  // The move starts once the pointer travels while pressed: starting it on the
  // press itself would swallow the second click of a double-click.
  const pressed = useRef<{ x: number; y: number } | null>(null);
  const onMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.button !== 0 || (event.target as Element).closest('.no-drag')) return;
    pressed.current = { x: event.screenX, y: event.screenY };
  };
  const onMouseMove = (event: MouseEvent<HTMLDivElement>) => {
    const from = pressed.current;
    if (!from) return;
    if ((event.buttons & 1) === 0) {
      pressed.current = null;
      return;
    }
    if (Math.abs(event.screenX - from.x) + Math.abs(event.screenY - from.y) < 3) return;
    pressed.current = null;
    callHost((api) => api.startDragging());
  };
  const onMouseUp = () => {
    pressed.current = null;
  };
  const onDoubleClick = (event: MouseEvent<HTMLDivElement>) => {
    if ((event.target as Element).closest('.no-drag')) return;
    callHost((api) => api.toggleMaximize());
  };

  const keyText = searchKeyText(isMac);
  const menu = windowMenus.find((m) => m.label === openMenu);

  return (
    <div className="tv-titlebar drag-region" data-testid="title-bar" data-tivoro-drag-region="" onMouseDown={onMouseDown} onMouseMove={onMouseMove} onMouseUp={onMouseUp} onDoubleClick={onDoubleClick}>
      {isWindows ? (
        <>
          <span className="tv-titlebar-brand">
            <AppLogo height={15} />
            <span className="tv-titlebar-name">Tivoro</span>
          </span>
          <div className="tv-menubar no-drag" role="menubar">
            {windowMenus.map((m) => (
              <button
                key={m.label}
                ref={(el) => {
                  buttons.current[m.label] = el;
                }}
                type="button"
                role="menuitem"
                aria-haspopup="menu"
                aria-expanded={openMenu === m.label}
                className={openMenu === m.label ? 'tv-menubar-label tv-menubar-open' : 'tv-menubar-label'}
                tabIndex={-1}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => setOpenMenu((open) => (open === m.label ? null : m.label))}
                onMouseEnter={() => setOpenMenu((open) => (open && open !== m.label ? m.label : open))}
              >
                {m.label}
              </button>
            ))}
          </div>
        </>
      ) : (
        <div className="tv-titlebar-spacer" />
      )}
      <div className="tv-titlebar-fill" />
      <button
        type="button"
        className="tv-titlebar-search no-drag"
        aria-label={`Open global search (${keyText})`}
        onClick={onSearchClick}
      >
        <IconSearch size={13} />
        <span>{`Search (${keyText})`}</span>
      </button>
      <WorkspaceSwitcher
        workspaces={workspaces}
        activeId={activeId}
        onSelect={(id) => dispatch(setActiveWorkspace(id))}
        onAddWorkspace={() => {
          const name = `Workspace ${workspaces.length + 1}`;
          dispatch(addWorkspace({ name }));
          toast.success(`Created "${name}"`);
        }}
        onManageWorkspace={() => dispatch(openModal('manage-workspace'))}
      />
      {isWindows && (
        <>
          <span className="tv-titlebar-divider" />
          <div className="tv-window-buttons no-drag">
            <button type="button" aria-label="Minimize" onClick={() => callHost((api) => api.minimizeWindow())}>
              <span className="tv-glyph-min" />
            </button>
            <button type="button" aria-label="Maximize" onClick={() => callHost((api) => api.toggleMaximize())}>
              <span className="tv-glyph-max" />
            </button>
            <button type="button" aria-label="Close" className="tv-window-close" onClick={() => callHost((api) => api.closeWindow())}>
              <IconClose size={14} />
            </button>
          </div>
        </>
      )}
      {menu && (
        <MenuBarDropdown menu={menu} anchorEl={buttons.current[menu.label] ?? null} onClose={() => setOpenMenu(null)} onAction={runWindowMenuAction} />
      )}
    </div>
  );
}
