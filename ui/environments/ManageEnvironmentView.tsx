// The environments page: the list of the workspace's environments and the
// variables of the selected one. Every edit goes to the stored environment
// at once, so changes made elsewhere meanwhile (quick add, git import) stay.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent as ReactMouseEvent } from 'react';
import { toast } from 'sonner';
import { desktopAPI } from '../bridge/desktopAPI';
import { IconImport, IconPlus } from '../shell/icons';
import { ContextMenu } from '../shell/primitives';
import { ConfirmDeleteDialog, VariablesTableEditor } from '../sidebar';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { timeId } from '../store/ids';
import { selectWorkspaceEnvironments } from '../store/selectors';
import { addEnvironment, deleteEnvironment, duplicateEnvironment, updateEnvironment } from '../store/slices/environmentsSlice';
import type { Environment, Variable } from '../store/types';
import { ColorPopover } from './ColorPopover';
import { DEFAULT_COLOR, environmentExportText, environmentFromFile, exportFileName, InvalidEnvironmentFile } from './environmentFiles';
import './environments.css';

const SHORT = { duration: 3000 };
const LONG = { duration: 4000 };
const JSON_FILTER = [{ name: 'JSON', extensions: ['json'] }];

export function ManageEnvironmentView({ addEnvironmentTrigger }: { addEnvironmentTrigger?: number; onClose?: () => void }) {
  const dispatch = useAppDispatch();
  const workspaceId = useAppSelector((s) => s.workspaces.activeId);
  const environments = useAppSelector((s) => selectWorkspaceEnvironments(s, workspaceId));
  const activeId = useAppSelector((s) => s.environments.activeEnvironmentId);
  const [selectedId, setSelectedId] = useState<string | null>(() => activeId ?? environments[0]?.id ?? null);
  const [search, setSearch] = useState('');
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; env: Environment } | null>(null);
  const [deleting, setDeleting] = useState<Environment | null>(null);
  const [width, setWidth] = useState(280);
  const selected = environments.find((e) => e.id === selectedId) ?? null;

  const shown = useMemo(() => {
    const needle = search.toLowerCase();
    return needle ? environments.filter((e) => e.name.toLowerCase().includes(needle)) : environments;
  }, [environments, search]);

  /** Applies one change to the stored environment; a blank name is not saved. */
  const save = useCallback(
    (id: string, change: Partial<Environment>) => {
      const stored = environments.find((e) => e.id === id);
      if (!stored) return;
      const next: Environment = { ...stored, ...change };
      if (!next.name.trim()) return;
      if (!next.workspaceId) next.workspaceId = workspaceId;
      dispatch(updateEnvironment(next));
    },
    [environments, workspaceId, dispatch],
  );

  const create = useCallback(() => {
    const env: Environment = { id: timeId('env-'), name: 'New Environment', variables: [], workspaceId };
    dispatch(addEnvironment(env));
    toast.success(`Environment "${env.name}" created.`, SHORT);
    setSelectedId(env.id);
    setRenamingId(env.id);
  }, [dispatch, workspaceId]);

  const lastTrigger = useRef(addEnvironmentTrigger ?? 0);
  useEffect(() => {
    if (addEnvironmentTrigger && addEnvironmentTrigger !== lastTrigger.current) create();
    lastTrigger.current = addEnvironmentTrigger ?? 0;
  }, [addEnvironmentTrigger, create]);

  const rename = (env: Environment, name: string) => {
    const trimmed = name.trim();
    if (!trimmed) return void toast.error('Name cannot be empty.', SHORT);
    save(env.id, { name: trimmed });
  };

  const exportEnvironment = async (env: Environment) => {
    try {
      const answer = (await desktopAPI().saveFile({
        content: environmentExportText(env),
        defaultPath: exportFileName(env.name),
        filters: JSON_FILTER,
      })) as { success?: boolean; error?: string; canceled?: boolean } | undefined;
      if (answer?.success) toast.success('Environment exported.', SHORT);
      else if (answer?.error) toast.error(`Export failed: ${answer.error}`, LONG);
    } catch (err) {
      toast.error(`Export failed: ${err instanceof Error ? err.message : String(err)}`, LONG);
    }
  };

  const importEnvironment = async () => {
    try {
      const picked = (await desktopAPI().selectFile({ title: 'Import Environment', filters: JSON_FILTER })) as
        | string
        | { filePath?: string; canceled?: boolean }
        | null;
      const path = typeof picked === 'string' ? picked : picked?.filePath;
      if (!path) return;
      let text = '';
      try {
        const answer = (await desktopAPI().gitReadFile(path)) as string | { content?: string; data?: string } | null;
        text = typeof answer === 'string' ? answer : (answer?.content ?? answer?.data ?? '');
      } catch {
        text = '';
      }
      if (!text) return void toast.error('Could not read the file.', SHORT);
      const env = environmentFromFile(text, environments.map((e) => e.name), workspaceId);
      dispatch(addEnvironment(env));
      setSelectedId(env.id);
      toast.success(`Environment "${env.name}" imported.`, SHORT);
    } catch (err) {
      toast.error(err instanceof InvalidEnvironmentFile ? 'Invalid environment file.' : 'Failed to import environment file.', SHORT);
    }
  };

  const startResize = (event: ReactMouseEvent) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = width;
    const move = (e: MouseEvent) => setWidth(Math.min(320, Math.max(140, startWidth + e.clientX - startX)));
    const up = () => {
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
  };

  return (
    <div className="tv-env-page" data-testid="environments-page">
      <aside className="tv-env-list" style={{ width }}>
        <div className="tv-env-list-head">
          <h2>Environments</h2>
          <button type="button" className="tv-icon-button" title="Import environment" onClick={() => void importEnvironment()}>
            <IconImport size={14} />
          </button>
          <button type="button" className="tv-icon-button" title="Create environment" aria-label="New environment" onClick={create}>
            <IconPlus size={14} />
          </button>
        </div>
        <input
          className="tv-input tv-env-search"
          placeholder="Search environments..."
          aria-label="Search environments..."
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <ul className="tv-env-rows">
          {shown.map((env) => (
            <li
              key={env.id}
              className={`tv-env-row${env.id === selectedId ? ' tv-env-row-selected' : ''}`}
              data-testid="environment-row"
              onClick={() => setSelectedId(env.id)}
            >
              <span className="tv-env-dot" style={{ background: env.color ?? DEFAULT_COLOR }} />
              {renamingId === env.id ? (
                <InlineName
                  initial={env.name}
                  label="Rename environment"
                  onCommit={(name) => {
                    setRenamingId(null);
                    rename(env, name);
                  }}
                  onCancel={() => setRenamingId(null)}
                />
              ) : (
                <span className={`tv-env-name${env.id === activeId ? ' tv-env-name-active' : ''}`}>{env.name}</span>
              )}
              <button
                type="button"
                className="tv-icon-button tv-env-more"
                title="More options"
                onClick={(e) => {
                  e.stopPropagation();
                  setMenu({ x: e.clientX, y: e.clientY, env });
                }}
              >
                ⋯
              </button>
            </li>
          ))}
          {shown.length === 0 && <li className="tv-env-empty">{search ? 'No matches.' : 'No environments yet.'}</li>}
        </ul>
      </aside>
      <div className="tv-env-resize" role="separator" aria-orientation="vertical" onMouseDown={startResize} />
      <section className="tv-env-detail">
        {selected ? (
          <EnvironmentDetail
            key={selected.id}
            environment={selected}
            isActive={selected.id === activeId}
            onRename={(name) => rename(selected, name)}
            onColor={(color) => save(selected.id, { color })}
            onVariables={(variables) => save(selected.id, { variables })}
          />
        ) : (
          <div className="tv-env-none">
            <p>Select an environment</p>
            <p className="tv-env-muted">or create one with + above</p>
          </div>
        )}
      </section>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={[
            { label: 'Rename', action: () => setRenamingId(menu.env.id) },
            {
              label: 'Duplicate',
              action: () => {
                dispatch(duplicateEnvironment(menu.env.id));
                toast.success('Environment duplicated. Secret values were cleared.', SHORT);
              },
            },
            { label: 'Export', action: () => void exportEnvironment(menu.env) },
            { label: '', separator: true },
            { label: 'Delete', danger: true, action: () => setDeleting(menu.env) },
          ]}
        />
      )}
      {deleting && (
        <ConfirmDeleteDialog
          title="Delete Environment"
          message={`Are you sure you want to delete "${deleting.name}"? This cannot be undone.`}
          onCancel={() => setDeleting(null)}
          onConfirm={() => {
            const rest = environments.filter((e) => e.id !== deleting.id);
            dispatch(deleteEnvironment(deleting.id));
            toast.success(`Environment "${deleting.name}" deleted.`, SHORT);
            if (selectedId === deleting.id) setSelectedId(rest[0]?.id ?? null);
            setDeleting(null);
          }}
        />
      )}
    </div>
  );
}

export default ManageEnvironmentView;

function InlineName({
  initial,
  label,
  onCommit,
  onCancel,
}: {
  initial: string;
  label: string;
  onCommit: (name: string) => void;
  onCancel: () => void;
}) {
  const [value, setValue] = useState(initial);
  const done = useRef(false);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) onCommit(value);
    else onCancel();
  };
  return (
    <input
      className="tv-input tv-env-rename"
      aria-label={label}
      autoFocus
      value={value}
      onFocus={(e) => e.target.select()}
      onClick={(e) => e.stopPropagation()}
      onChange={(e) => setValue(e.target.value)}
      onBlur={() => finish(true)}
      onKeyDown={(e: KeyboardEvent) => {
        if (e.key === 'Enter') finish(true);
        if (e.key === 'Escape') finish(false);
      }}
    />
  );
}

interface DetailProps {
  environment: Environment;
  isActive: boolean;
  onRename: (name: string) => void;
  onColor: (color: string) => void;
  onVariables: (variables: Variable[]) => void;
}

function EnvironmentDetail({ environment, isActive, onRename, onColor, onVariables }: DetailProps) {
  const [editing, setEditing] = useState(false);
  const [colorOpen, setColorOpen] = useState(false);
  const closeColor = useCallback(() => setColorOpen(false), []);
  return (
    <div className="tv-env-detail-inner">
      <div className="tv-env-detail-head">
        <div className="tv-env-swatch-anchor">
          <button
            type="button"
            className="tv-env-swatch"
            title="Change color"
            style={{ background: environment.color ?? DEFAULT_COLOR }}
            onClick={() => setColorOpen((open) => !open)}
          />
          {colorOpen && <ColorPopover color={environment.color} onChange={onColor} onClose={closeColor} />}
        </div>
        {editing ? (
          <HeaderRename initial={environment.name} onDone={(name) => (setEditing(false), name !== null && onRename(name))} />
        ) : (
          <button type="button" className="tv-env-title" title="Rename environment" onClick={() => setEditing(true)}>
            {environment.name}
          </button>
        )}
        {isActive && <span className="tv-env-badge">Active</span>}
      </div>
      <p className="tv-env-muted">Secrets are masked and excluded from exports.</p>
      <VariablesTableEditor variables={environment.variables ?? []} onChange={onVariables} />
    </div>
  );
}

function HeaderRename({ initial, onDone }: { initial: string; onDone: (name: string | null) => void }) {
  const [value, setValue] = useState(initial);
  const done = useRef(false);
  const finish = (name: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(name);
  };
  return (
    <div className="tv-env-header-rename">
      <input
        className="tv-input"
        aria-label="Environment name"
        autoFocus
        value={value}
        onChange={(e) => setValue(e.target.value)}
        onBlur={(e) => {
          // A press on Save or Cancel decides itself.
          if ((e.relatedTarget as HTMLElement | null)?.dataset?.renameAction) return;
          finish(value);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') finish(value);
          if (e.key === 'Escape') finish(null);
        }}
      />
      <button type="button" className="tv-button" data-rename-action="save" onClick={() => finish(value)}>
        Save
      </button>
      <button type="button" className="tv-button" data-rename-action="cancel" onClick={() => finish(null)}>
        Cancel
      </button>
    </div>
  );
}
