import { useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { memo, useRef, useState, type CSSProperties, type HTMLAttributes } from 'react';
import type { KeyValue } from '../../store/types';
import { EyeGlyph } from '../../editor/PasswordInput';
import type { AutoHeaderRowData } from './autoHeaders';
import { TypeMetadataPopover, type ColumnChoice } from './KeyValuePopovers';
import { SuggestInput } from './SuggestInput';
import type { RequestLookups } from './variableLookups';
import { VariableInput } from './VariableInput';

export type KeyValueEditorType = 'params' | 'pathParams' | 'headers' | 'formData';

/** A row merged with changes; a field changed to undefined is removed. */
export function mergeRow(row: KeyValue, changes: Partial<KeyValue>): KeyValue {
  const next: KeyValue = { ...row, ...changes };
  for (const key of Object.keys(changes) as (keyof KeyValue)[]) {
    if (changes[key] === undefined) delete next[key];
  }
  return next;
}

export interface KeyValueRowProps {
  row: KeyValue;
  index: number;
  type: KeyValueEditorType;
  readOnlyKeys: boolean;
  columns: ColumnChoice;
  lookups: RequestLookups;
  onUpdate: (row: KeyValue) => void;
  onRemove: (id: string) => void;
  handle?: HTMLAttributes<HTMLButtonElement> | null;
  setNodeRef?: (element: HTMLElement | null) => void;
  style?: CSSProperties;
  dragging?: boolean;
}

function KeyValueRowInner({
  row,
  index,
  type,
  readOnlyKeys,
  columns,
  lookups,
  onUpdate,
  onRemove,
  handle,
  setNodeRef,
  style,
  dragging,
}: KeyValueRowProps) {
  const [metaOpen, setMetaOpen] = useState(false);
  const metaButton = useRef<HTMLButtonElement>(null);
  const update = (changes: Partial<KeyValue>) => onUpdate(mergeRow(row, changes));
  const name = row.key || 'new';
  const hasMetadata = type === 'params' || type === 'pathParams';
  const className = [
    'tv-kv-row',
    row.enabled === false ? 'tv-kv-row-disabled' : null,
    dragging ? 'tv-kv-row-dragging' : null,
  ]
    .filter(Boolean)
    .join(' ');

  let keyCell;
  if (readOnlyKeys) {
    keyCell = (
      <span className={`tv-kv-key-text${row.deprecated ? ' tv-kv-deprecated' : ''}`} data-testid="kv-key">
        {row.key}
        {row.required && <span className="tv-kv-required">*</span>}
      </span>
    );
  } else if (type === 'headers') {
    keyCell = <SuggestInput value={row.key} placeholder="Key" ariaLabel="Key" testId="kv-key" onChange={(key) => update({ key })} />;
  } else {
    keyCell = (
      <span className="tv-kv-key-wrap">
        <input
          className={`tv-kv-input${row.deprecated ? ' tv-kv-deprecated' : ''}`}
          value={row.key}
          placeholder="Key"
          aria-label="Key"
          data-testid="kv-key"
          spellCheck={false}
          autoComplete="off"
          onChange={(event) => update({ key: event.target.value })}
        />
        {row.required && <span className="tv-kv-required">*</span>}
      </span>
    );
  }

  return (
    <div ref={setNodeRef} className={className} style={style} role="row" data-testid="kv-row" data-row-id={row.id} data-row-index={index}>
      <span className="tv-kv-cell tv-kv-cell-tools">
        {handle !== undefined && !readOnlyKeys && (
          <button type="button" className="tv-kv-drag" aria-label="Drag to reorder" data-testid="kv-drag-handle" {...(handle ?? {})}>
            ⋮⋮
          </button>
        )}
        <input
          type="checkbox"
          checked={row.enabled !== false}
          aria-label={`Enable row ${name}`}
          data-testid="kv-enabled"
          onChange={(event) => update({ enabled: event.target.checked })}
        />
      </span>
      <span className="tv-kv-cell tv-kv-cell-key">
        {keyCell}
      </span>
      {columns.value && (
        <span className="tv-kv-cell tv-kv-cell-value">
          <VariableInput value={row.value ?? ''} placeholder="Value" ariaLabel="Value" testId="kv-value" lookups={lookups} onChange={(value) => update({ value })} />
        </span>
      )}
      {columns.description && (
        <span className="tv-kv-cell tv-kv-cell-description">
          <input
            className="tv-kv-input"
            value={row.description ?? ''}
            placeholder="Description"
            aria-label="Description"
            data-testid="kv-description"
            onChange={(event) => update({ description: event.target.value })}
          />
        </span>
      )}
      {/* Last in the row's order, so Tab from Key reaches Value and a typed space never presses a button. */}
      <span className="tv-kv-cell tv-kv-cell-actions">
        {hasMetadata && (
          <button
            ref={metaButton}
            type="button"
            className={`tv-kv-meta${row.type || row.required || row.deprecated ? ' tv-kv-meta-set' : ''}`}
            aria-label="Type and metadata"
            title="Type and metadata"
            data-testid="kv-metadata"
            onClick={() => setMetaOpen((o) => !o)}
          >
            {row.type ? row.type.slice(0, 3) : 'T'}
          </button>
        )}
        <button
          type="button"
          className="tv-kv-remove"
          aria-label={`Remove row ${name}`}
          title={`Remove row ${name}`}
          data-testid="kv-remove"
          onClick={() => onRemove(row.id)}
        >
          ×
        </button>
      </span>
      {metaOpen && <TypeMetadataPopover row={row} anchorRef={metaButton} onChange={update} onClose={() => setMetaOpen(false)} />}
    </div>
  );
}

export const KeyValueRow = memo(KeyValueRowInner);

export const SortableKeyValueRow = memo(function SortableKeyValueRow(props: Omit<KeyValueRowProps, 'handle' | 'setNodeRef' | 'style' | 'dragging'>) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: props.row.id });
  const style: CSSProperties = { transform: CSS.Translate.toString(transform), transition };
  return (
    <KeyValueRow
      {...props}
      handle={{ ...attributes, ...listeners } as HTMLAttributes<HTMLButtonElement>}
      setNodeRef={setNodeRef}
      style={style}
      dragging={isDragging}
    />
  );
});

export const AutoHeaderRow = memo(function AutoHeaderRow({ header, columns }: { header: AutoHeaderRowData; columns: ColumnChoice }) {
  return (
    <div className="tv-kv-row tv-kv-row-auto" role="row" data-testid="kv-auto-row" data-header={header.name}>
      <span className="tv-kv-cell tv-kv-cell-tools">
        <span className="tv-kv-drag-space" />
        <input type="checkbox" checked disabled aria-label={`Enable row ${header.name}`} />
      </span>
      <span className="tv-kv-cell tv-kv-cell-key">
        <input className="tv-kv-input" value={header.name} disabled title={`Auto-generated header: ${header.name}`} aria-label="Key" readOnly />
        <span className="tv-kv-auto-mark" title="View-only (auto-generated from Settings)">
          <EyeGlyph size={12} />
        </span>
      </span>
      {columns.value && (
        <span className="tv-kv-cell tv-kv-cell-value">
          <input className="tv-kv-input" value={header.value} disabled aria-label={`Auto-generated value for ${header.name}`} readOnly />
        </span>
      )}
      {columns.description && (
        <span className="tv-kv-cell tv-kv-cell-description">
          <input className="tv-kv-input" value="Auto-generated" disabled aria-label="Description" readOnly />
        </span>
      )}
      <span className="tv-kv-cell tv-kv-cell-actions" />
    </div>
  );
});
