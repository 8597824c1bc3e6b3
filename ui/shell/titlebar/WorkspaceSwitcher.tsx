import { useEffect, useRef, useState } from 'react';
import type { Workspace } from '../../store/types';
import { IconCheck, IconChevronDown, IconPlus, IconSettings } from '../icons';

export interface WorkspaceSwitcherProps {
  workspaces: Workspace[];
  activeId: string;
  onSelect: (id: string) => void;
  onAddWorkspace: () => void;
  onManageWorkspace: () => void;
}

/** Closes a popover on a press outside `root` or on Escape while `open`. */
export function useDismiss(open: boolean, root: React.RefObject<HTMLElement | null>, close: () => void) {
  const current = useRef(close);
  current.current = close;
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) current.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.stopPropagation();
      current.current();
    };
    document.addEventListener('mousedown', onPress, true);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onPress, true);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [open, root]);
}

export function WorkspaceSwitcher({ workspaces, activeId, onSelect, onAddWorkspace, onManageWorkspace }: WorkspaceSwitcherProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useDismiss(open, root, () => setOpen(false));
  const active = workspaces.find((w) => w.id === activeId);
  const run = (fn: () => void) => () => {
    setOpen(false);
    fn();
  };
  return (
    <div className="tv-popover-root no-drag" ref={root}>
      <button
        type="button"
        className="tv-chip-button tv-workspace-button"
        aria-haspopup="menu"
        aria-expanded={open}
        title="Switch workspace"
        onClick={() => setOpen((o) => !o)}
      >
        <span className="tv-chip-text">{active?.name ?? 'Workspace'}</span>
        <IconChevronDown size={12} className={open ? 'tv-chevron tv-chevron-open' : 'tv-chevron'} />
      </button>
      {open && (
        <div className="tv-menu tv-popover tv-popover-right" role="menu" aria-label="Workspaces" style={{ minWidth: 200 }}>
          {workspaces.map((w) => (
            <div key={w.id} role="menuitemradio" aria-checked={w.id === activeId} className="tv-menu-item" onClick={run(() => onSelect(w.id))}>
              <span className="tv-menu-icon">{w.id === activeId && <IconCheck size={12} />}</span>
              <span className="tv-menu-label">{w.name}</span>
            </div>
          ))}
          <div className="tv-menu-separator" role="separator" />
          <div role="menuitem" className="tv-menu-item" onClick={run(onAddWorkspace)}>
            <span className="tv-menu-icon">
              <IconPlus size={12} />
            </span>
            <span className="tv-menu-label">Add Workspace</span>
          </div>
          <div role="menuitem" className="tv-menu-item" onClick={run(onManageWorkspace)}>
            <span className="tv-menu-icon">
              <IconSettings size={12} />
            </span>
            <span className="tv-menu-label">Manage Workspace</span>
          </div>
        </div>
      )}
    </div>
  );
}
