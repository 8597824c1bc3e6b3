// The variables table of environments, globals and collections: sortable rows,
// a trailing empty row that becomes a variable once typed into, search,
// export, import and delete-all.
import { useEffect, useLayoutEffect, useRef, useState, type ChangeEvent } from 'react';
import { toast } from 'sonner';
import { desktopAPI } from '../bridge/desktopAPI';
import { IconClose, IconLocked, IconSearch } from '../shell/icons';
import { isInHost } from '../shell/platform';
import { ContextMenu, type ContextMenuItem } from '../shell/primitives';
import { newId } from '../store/ids';
import type { Variable } from '../store/types';
import { ConfirmDeleteDialog } from './ConfirmDialogs';
import { DescriptionPopover } from './DescriptionPopover';
import { DragHandle, SortableList } from './SortableList';
import './sidebar.css';

type Field = 'key' | 'value';

export const IMPORT_NOT_ARRAY = 'Import failed: expected a JSON array of variables.';

const plural = (n: number) => `${n} variable${n === 1 ? '' : 's'}`;

/** The variables of an imported file; throws the user-facing text when it holds no array. */
export function parseImportedVariables(text: string): Variable[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (err) {
    throw new Error(`Import failed: ${(err instanceof Error && err.message) || 'Invalid JSON file'}`);
  }
  if (!Array.isArray(parsed)) throw new Error(IMPORT_NOT_ARRAY);
  return parsed.map((raw) => {
    const v = (raw && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
    const variable: Variable = {
      id: typeof v.id === 'string' && v.id ? v.id : newId(),
      key: typeof v.key === 'string' ? v.key : '',
      value: typeof v.value === 'string' ? v.value : '',
      enabled: v.enabled !== false,
      type: v.type === 'secret' ? 'secret' : 'default',
    };
    if (typeof v.description === 'string') variable.description = v.description;
    return variable;
  });
}

export function variablesExportName(now: Date = new Date()): string {
  return `tivoro-variables-${now.toISOString().slice(0, 10)}.json`;
}

function download(name: string, content: string): void {
  const url = URL.createObjectURL(new Blob([content], { type: 'application/json' }));
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = name;
  anchor.click();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

function moveItem<T>(list: T[], from: number, to: number): T[] {
  const next = list.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

interface VariableRowProps {
  variable: Variable;
  trailing?: boolean;
  onChange: (variable: Variable) => void;
  onRemove?: () => void;
  inputRef: (field: Field, element: HTMLInputElement | null) => void;
}

export function VariableRow({ variable, trailing = false, onChange, onRemove, inputRef }: VariableRowProps) {
  const [shown, setShown] = useState(false);
  const name = variable.key || 'new variable';
  const secret = variable.type === 'secret';
  return (
    <div className={trailing ? 'tv-var-row tv-var-trailing' : 'tv-var-row'} data-testid="variable-row">
      {trailing ? <span className="tv-drag-handle-space" /> : <DragHandle />}
      <input
        type="checkbox"
        aria-label={`Enable variable ${name}`}
        checked={!trailing && variable.enabled !== false}
        disabled={trailing}
        onChange={(event) => onChange({ ...variable, enabled: event.target.checked })}
      />
      <input
        ref={(el) => inputRef('key', el)}
        className="tv-input tv-var-key"
        placeholder={trailing ? 'Add variable' : 'Variable'}
        value={variable.key}
        onChange={(event) => onChange({ ...variable, key: event.target.value })}
      />
      <input
        ref={(el) => inputRef('value', el)}
        className="tv-input tv-var-value"
        placeholder="Value"
        type={secret && !shown ? 'password' : 'text'}
        value={variable.value}
        onChange={(event) => onChange({ ...variable, value: event.target.value })}
      />
      {/* After the value, so Tab goes from a variable's name straight to its value. */}
      <DescriptionPopover
        description={variable.description}
        variableName={variable.key}
        onChange={(description) => onChange({ ...variable, description })}
      />
      {secret && (
        <button
          type="button"
          className="tv-icon-button"
          title={shown ? 'Hide value' : 'Show value'}
          aria-label={shown ? 'Hide value' : 'Show value'}
          onClick={() => setShown((s) => !s)}
        >
          {shown ? '◉' : '◎'}
        </button>
      )}
      <button
        type="button"
        className={secret ? 'tv-icon-button tv-var-secret' : 'tv-icon-button'}
        title={secret ? 'Secret — click to make default' : 'Default — click to mark secret'}
        aria-label={secret ? 'Secret — click to make default' : 'Default — click to mark secret'}
        onClick={() => onChange({ ...variable, type: secret ? 'default' : 'secret' })}
      >
        <IconLocked size={12} />
      </button>
      <button
        type="button"
        className="tv-icon-button"
        aria-label={`Remove variable ${name}`}
        disabled={trailing}
        onClick={onRemove}
      >
        <IconClose size={12} />
      </button>
    </div>
  );
}

export interface VariablesTableEditorProps {
  variables: Variable[];
  onChange: (variables: Variable[]) => void;
}

export function VariablesTableEditor({ variables, onChange }: VariablesTableEditorProps) {
  const [trailingId, setTrailingId] = useState(() => `trailing-empty-${newId()}`);
  const [search, setSearch] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [confirmDeleteAll, setConfirmDeleteAll] = useState(false);
  const inputs = useRef(new Map<string, HTMLInputElement>());
  const focusAfter = useRef<{ id: string; field: Field } | null>(null);
  const searchBox = useRef<HTMLDivElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const registerInput = (id: string) => (field: Field, element: HTMLInputElement | null) => {
    const key = `${id}:${field}`;
    if (element) inputs.current.set(key, element);
    else inputs.current.delete(key);
  };

  // The caret follows into the row the trailing row just became.
  useLayoutEffect(() => {
    const want = focusAfter.current;
    if (!want) return;
    const element = inputs.current.get(`${want.id}:${want.field}`);
    if (!element) return;
    focusAfter.current = null;
    element.focus();
    const end = element.value.length;
    element.setSelectionRange?.(end, end);
  });

  useEffect(() => {
    if (search === null) return;
    const onMouseDown = (event: MouseEvent) => {
      if (searchBox.current && !searchBox.current.contains(event.target as Node)) setSearch(null);
    };
    document.addEventListener('mousedown', onMouseDown);
    return () => document.removeEventListener('mousedown', onMouseDown);
  }, [search]);

  const replace = (next: Variable) => onChange(variables.map((v) => (v.id === next.id ? next : v)));

  const typeIntoTrailing = (draft: Variable) => {
    if (!draft.key.trim() && !draft.value.trim()) return;
    const field: Field = draft.key ? 'key' : 'value';
    focusAfter.current = { id: draft.id, field };
    onChange([...variables, { initialValue: '', enabled: true, type: 'default', ...draft }]);
    setTrailingId(`trailing-empty-${newId()}`);
  };

  const reorder = (movedId: string, targetId: string) => {
    const from = variables.findIndex((v) => v.id === movedId);
    const to = variables.findIndex((v) => v.id === targetId);
    if (from < 0 || to < 0) return;
    onChange(moveItem(variables, from, to));
  };

  const exportVariables = async () => {
    const content = JSON.stringify(variables, null, 2);
    const name = variablesExportName();
    if (!isInHost()) {
      download(name, content);
      return;
    }
    try {
      const answer = (await desktopAPI().saveFile({
        content,
        defaultPath: name,
        filters: [{ name: 'JSON', extensions: ['json'] }],
      })) as { success?: boolean; error?: string } | undefined;
      if (answer?.success) toast.success('Variables exported.');
      else if (answer?.error) toast.error(`Export failed: ${answer.error}`);
    } catch (err) {
      toast.error(`Export failed: ${err instanceof Error ? err.message : String(err)}`);
    }
  };

  const importFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    try {
      const imported = parseImportedVariables(await file.text());
      onChange(imported);
      toast.success(`Imported ${plural(imported.length)}.`);
    } catch (err) {
      toast.error(err instanceof Error ? err.message : String(err));
    }
  };

  const menuItems: ContextMenuItem[] = [
    { label: 'Export', action: () => void exportVariables() },
    { label: 'Import', action: () => fileInput.current?.click() },
    { label: '', separator: true },
    { label: 'Delete All', danger: true, action: () => setConfirmDeleteAll(true) },
  ];

  const needle = (search ?? '').toLowerCase();
  const rows = needle ? variables.filter((v) => (v.key ?? '').toLowerCase().includes(needle)) : variables;
  const trailing: Variable = { id: trailingId, key: '', value: '', enabled: true, type: 'default' };

  return (
    <div className="tv-vars" data-testid="variables-table">
      <div className="tv-vars-toolbar">
        {search === null ? (
          <button type="button" className="tv-icon-button" aria-label="Search variables" title="Search variables" onClick={() => setSearch('')}>
            <IconSearch size={13} />
          </button>
        ) : (
          <div ref={searchBox} className="tv-vars-search">
            <IconSearch size={12} />
            <input
              className="tv-input"
              autoFocus
              aria-label="Search variables"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
          </div>
        )}
        <span className="tv-fill" />
        <button
          type="button"
          className="tv-icon-button"
          aria-label="More actions"
          title="More actions"
          onClick={(event) => {
            const rect = event.currentTarget.getBoundingClientRect();
            setMenu({ x: rect.right, y: rect.bottom });
          }}
        >
          ⋯
        </button>
      </div>
      <SortableList
        items={rows}
        onReorder={reorder}
        renderItem={(variable) => (
          <VariableRow
            variable={variable}
            inputRef={registerInput(variable.id)}
            onChange={replace}
            onRemove={() => onChange(variables.filter((v) => v.id !== variable.id))}
          />
        )}
      />
      {needle && rows.length === 0 && <div className="tv-vars-empty">No matching variables.</div>}
      {!needle && (
        <VariableRow key={trailingId} variable={trailing} trailing inputRef={registerInput(trailingId)} onChange={typeIntoTrailing} />
      )}
      <input ref={fileInput} type="file" accept="application/json,.json" hidden data-testid="variables-import-input" onChange={(e) => void importFile(e)} />
      {menu && <ContextMenu x={menu.x} y={menu.y} align="right" items={menuItems} onClose={() => setMenu(null)} />}
      {confirmDeleteAll && (
        <ConfirmDeleteDialog
          title="Delete All Variables"
          message={`Are you sure you want to delete all ${plural(variables.length)}? This cannot be undone.`}
          onCancel={() => setConfirmDeleteAll(false)}
          onConfirm={() => {
            setConfirmDeleteAll(false);
            onChange([]);
            toast.success('All variables deleted.');
          }}
        />
      )}
    </div>
  );
}
