import { useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';
import { useAppDispatch, useAppSelector } from '../../store/hooks';
import { selectWorkspaceEnvironments } from '../../store/selectors';
import { setActiveEnvironment } from '../../store/slices/environmentsSlice';
import type { Environment } from '../../store/types';
import { IconCheck, IconChevronDown, IconClose, IconEnvironment, IconSettings } from '../icons';
import { useDismiss } from '../titlebar/WorkspaceSwitcher';

export const NO_COLOUR = '#6b7280';

/** The button's tint: the colour with two alpha digits appended. */
export function environmentTint(color: string | undefined): { background: string; borderColor: string } | undefined {
  if (!color || !/^#[0-9a-f]{6}$/i.test(color)) return undefined;
  return { background: `${color}18`, borderColor: `${color}55` };
}

export function filterEnvironments(environments: readonly Environment[], filter: string): Environment[] {
  const needle = filter.trim().toLowerCase();
  return needle ? environments.filter((e) => e.name.toLowerCase().includes(needle)) : [...environments];
}

export function EnvironmentSwitcher({ onManage }: { onManage: () => void }) {
  const dispatch = useAppDispatch();
  const workspaceId = useAppSelector((s) => s.workspaces.activeId);
  const environments = useAppSelector((s) => selectWorkspaceEnvironments(s, workspaceId));
  const activeId = useAppSelector((s) => s.environments.activeEnvironmentId);
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState('');
  const root = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const close = () => {
    setOpen(false);
    setFilter('');
  };
  useDismiss(open, root, close);
  useEffect(() => {
    if (!open) return;
    const timer = window.setTimeout(() => input.current?.focus(), 30);
    return () => window.clearTimeout(timer);
  }, [open]);

  const active = environments.find((e) => e.id === activeId);
  const shown = filterEnvironments(environments, filter);
  const choose = (env: Environment | null) => {
    dispatch(setActiveEnvironment(env ? env.id : null));
    toast.success(`Switched to "${env ? env.name : 'No Environment'}"`, { duration: 2000 });
    close();
  };

  return (
    <div className="tv-popover-root" ref={root}>
      <button
        type="button"
        className="tv-chip-button tv-env-button"
        title="Switch active environment"
        aria-haspopup="listbox"
        aria-expanded={open}
        style={environmentTint(active?.color)}
        onClick={() => (open ? close() : setOpen(true))}
      >
        {active ? (
          <span className="tv-env-square" style={{ background: active.color || NO_COLOUR }} />
        ) : (
          <IconEnvironment size={12} />
        )}
        <span className="tv-chip-text">{active ? active.name : 'No Environment'}</span>
        <IconChevronDown size={12} className={open ? 'tv-chevron tv-chevron-open' : 'tv-chevron'} />
      </button>
      {open && (
        <div className="tv-menu tv-popover tv-popover-right tv-env-list" role="listbox" aria-label="Environments">
          <div className="tv-env-filter">
            <input
              ref={input}
              value={filter}
              placeholder="Filter environments…"
              aria-label="Filter environments"
              onChange={(event) => setFilter(event.target.value)}
            />
            {filter && (
              <button type="button" className="tv-icon-button" aria-label="Clear search" onClick={() => setFilter('')}>
                <IconClose size={10} />
              </button>
            )}
          </div>
          <div className="tv-env-options">
            {filter.trim() === '' && (
              <div role="option" aria-selected={!active} className="tv-menu-item" onClick={() => choose(null)}>
                <span className="tv-menu-icon">{!active && <IconCheck size={12} />}</span>
                <span className="tv-menu-label">No Environment</span>
              </div>
            )}
            {shown.map((env) => (
              <div key={env.id} role="option" aria-selected={env.id === activeId} className="tv-menu-item" onClick={() => choose(env)}>
                <span className="tv-menu-icon">{env.id === activeId && <IconCheck size={12} />}</span>
                <span className="tv-env-square" style={{ background: env.color || NO_COLOUR }} />
                <span className="tv-menu-label">{env.name}</span>
              </div>
            ))}
            {shown.length === 0 && filter.trim() !== '' && <div className="tv-env-empty">No matches</div>}
          </div>
          <div className="tv-menu-separator" role="separator" />
          <div
            role="option"
            aria-selected={false}
            className="tv-menu-item"
            onClick={() => {
              close();
              onManage();
            }}
          >
            <span className="tv-menu-icon">
              <IconSettings size={12} />
            </span>
            <span className="tv-menu-label">Manage Environments</span>
          </div>
        </div>
      )}
    </div>
  );
}
