import { closestCenter, DndContext, KeyboardSensor, PointerSensor, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core';
import { restrictToVerticalAxis } from './dragModifiers';
import { SortableContext, sortableKeyboardCoordinates, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { CodeEditor } from '../../editor/CodeEditor';
import { useAppDispatch, useAppSelector } from '../../store/hooks';
import {
  addFormDataPair,
  addRequestKeyValue,
  rebuildUrlFromParams,
  removeFormDataPair,
  removeRequestKeyValue,
  reorderFormDataPairs,
  reorderRequestKeyValues,
  setBulkFormDataPairs,
  setBulkRequestKeyValues,
  updateFormDataPair,
  updateRequestKeyValue,
} from '../../store/slices/tabsSlice';
import type { KeyValue } from '../../store/types';
import { autoHeaderRows } from './autoHeaders';
import { bulkTextMatchesRows, bulkTextToKeyValues, BULK_PLACEHOLDER, keyValuesToBulkText } from './bulkText';
import { bulkHighlighting } from './bulkHighlighting';
import { ColumnTogglePopover, type ColumnChoice } from './KeyValuePopovers';
import { AutoHeaderRow, KeyValueRow, SortableKeyValueRow, type KeyValueEditorType } from './KeyValueRow';
import type { RequestLookups } from './variableLookups';

export type { KeyValueEditorType } from './KeyValueRow';

/** Dragging starts only after the pointer has moved more than this many pixels. */
export const DRAG_ACTIVATION_DISTANCE_PX = 4;

export const HEADERS_BULK_NOTICE =
  'Auto-generated headers and per-row metadata (description, type) are not visible in bulk edit mode. Descriptions on existing keys are preserved on save.';

export interface KeyValueEditorProps {
  tabId: string;
  type: KeyValueEditorType;
  typeLabel?: string;
  rows: readonly KeyValue[];
  readOnlyKeys?: boolean;
  lookups: RequestLookups;
}

export function keyValueEditorTitle(type: KeyValueEditorType, typeLabel?: string): string {
  if (type === 'params') return 'Query Params';
  if (type === 'pathParams') return 'Path Variables';
  return typeLabel ?? '';
}

/** The store actions behind one table. */
function useRowActions(tabId: string, type: KeyValueEditorType) {
  const dispatch = useAppDispatch();
  return useMemo(() => {
    const afterChange = () => {
      if (type === 'params') dispatch(rebuildUrlFromParams({ tabId }));
    };
    if (type === 'formData') {
      return {
        update: (pair: KeyValue) => dispatch(updateFormDataPair({ tabId, pair })),
        add: () => dispatch(addFormDataPair({ tabId })),
        remove: (id: string) => dispatch(removeFormDataPair({ tabId, id })),
        reorder: (fromId: string, toId: string) => dispatch(reorderFormDataPairs({ tabId, fromId, toId })),
        bulk: (pairs: ReturnType<typeof bulkTextToKeyValues>) => dispatch(setBulkFormDataPairs({ tabId, pairs })),
      };
    }
    return {
      update: (updatedKeyValue: KeyValue) => {
        dispatch(updateRequestKeyValue({ tabId, type, updatedKeyValue }));
        afterChange();
      },
      add: () => {
        dispatch(addRequestKeyValue({ tabId, type }));
        afterChange();
      },
      remove: (id: string) => {
        dispatch(removeRequestKeyValue({ tabId, type, id }));
        afterChange();
      },
      reorder: (fromId: string, toId: string) => {
        dispatch(reorderRequestKeyValues({ tabId, type, fromId, toId }));
        afterChange();
      },
      bulk: (keyValues: ReturnType<typeof bulkTextToKeyValues>) => {
        dispatch(setBulkRequestKeyValues({ tabId, type, keyValues }));
        afterChange();
      },
    };
  }, [dispatch, tabId, type]);
}

const bulkExtensions = [bulkHighlighting()];

function BulkEditor({
  rows,
  onChange,
  notice,
}: {
  rows: readonly KeyValue[];
  onChange: (text: string) => void;
  notice?: string;
}) {
  const [text, setText] = useState(() => keyValuesToBulkText(rows));
  // Rows changed from elsewhere (the URL, another view) replace the text; the
  // user's own edits keep it exactly as typed.
  useEffect(() => {
    setText((current) => (bulkTextMatchesRows(current, rows) ? current : keyValuesToBulkText(rows)));
  }, [rows]);
  return (
    <div className="tv-kv-bulk">
      {notice && <p className="tv-kv-notice">{notice}</p>}
      <CodeEditor
        value={text}
        onChange={(next) => {
          setText(next);
          onChange(next);
        }}
        language="text"
        wrap
        height="auto"
        placeholderText={BULK_PLACEHOLDER}
        extraExtensions={bulkExtensions}
        testId="kv-bulk-editor"
      />
    </div>
  );
}

function KeyValueEditorInner({ tabId, type, typeLabel, rows, readOnlyKeys = false, lookups }: KeyValueEditorProps) {
  const actions = useRowActions(tabId, type);
  const [bulk, setBulk] = useState(false);
  const [columns, setColumns] = useState<ColumnChoice>({ value: true, description: false });
  const [columnsOpen, setColumnsOpen] = useState(false);
  const columnsButton = useRef<HTMLButtonElement>(null);

  const sendNoCache = useAppSelector((s) => s.settings.sendNoCacheHeader);
  const sendUuid = useAppSelector((s) => s.settings.sendUuidTokenHeader);
  const [autoHidden, setAutoHidden] = useState(false);
  const isHeaders = type === 'headers';
  const autoOn = isHeaders && (sendNoCache || sendUuid);
  const autoRows = useMemo(
    () => (autoOn ? autoHeaderRows(rows, { sendNoCacheHeader: sendNoCache, sendUuidTokenHeader: sendUuid }) : []),
    [autoOn, rows, sendNoCache, sendUuid],
  );

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: DRAG_ACTIVATION_DISTANCE_PX } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const sortable = type !== 'pathParams' && !readOnlyKeys;
  const ids = useMemo(() => rows.map((row) => row.id), [rows]);

  const onDragEnd = useCallback(
    (event: DragEndEvent) => {
      const { active, over } = event;
      if (!over || active.id === over.id) return;
      actions.reorder(String(active.id), String(over.id));
    },
    [actions],
  );

  // "Add" puts the caret in the new row's Key, ready for typing.
  const tableRef = useRef<HTMLDivElement>(null);
  const focusNewRow = useRef(false);
  const rowCount = rows.length;
  useEffect(() => {
    if (!focusNewRow.current) return;
    focusNewRow.current = false;
    const rowsShown = tableRef.current?.querySelectorAll<HTMLElement>('[data-testid="kv-row"]');
    const last = rowsShown?.[rowsShown.length - 1];
    last?.querySelector<HTMLInputElement>('input[aria-label="Key"]')?.focus();
  }, [rowCount]);
  const addRow = () => {
    focusNewRow.current = true;
    actions.add();
  };

  const title = keyValueEditorTitle(type, typeLabel);
  const canBulk = !readOnlyKeys;
  const canAdd = type !== 'pathParams';

  let autoButton = null;
  if (isHeaders) {
    if (!autoOn) {
      autoButton = (
        <button type="button" className="tv-link-button" disabled title="Enable auto-generated headers in Settings to use this" data-testid="kv-auto-toggle">
          Auto headers off
        </button>
      );
    } else if (!autoHidden) {
      autoButton = (
        <button type="button" className="tv-link-button" title="Hide auto-generated headers" data-testid="kv-auto-toggle" onClick={() => setAutoHidden(true)}>
          Hide auto headers
        </button>
      );
    } else {
      const label = `${autoRows.length} hidden`;
      autoButton = (
        <button
          type="button"
          className="tv-link-button"
          title={label}
          disabled={autoRows.length === 0}
          data-testid="kv-auto-toggle"
          onClick={() => setAutoHidden(false)}
        >
          {label}
        </button>
      );
    }
  }

  const rowList = rows.map((row, index) =>
    sortable ? (
      <SortableKeyValueRow
        key={row.id}
        row={row}
        index={index}
        type={type}
        readOnlyKeys={readOnlyKeys}
        columns={columns}
        lookups={lookups}
        onUpdate={actions.update}
        onRemove={actions.remove}
      />
    ) : (
      <KeyValueRow
        key={row.id}
        row={row}
        index={index}
        type={type}
        readOnlyKeys={readOnlyKeys}
        columns={columns}
        lookups={lookups}
        onUpdate={actions.update}
        onRemove={actions.remove}
      />
    ),
  );

  return (
    <section className="tv-kv-editor" data-testid={`kv-editor-${type}`} aria-label={title}>
      <header className="tv-kv-header">
        <span className="tv-kv-title">{title}</span>
        <span className="tv-kv-fill" />
        {autoButton}
        {canBulk && (
          <button type="button" className="tv-link-button" data-testid="kv-bulk-toggle" onClick={() => setBulk((b) => !b)}>
            {bulk ? 'Key-Value Edit' : 'Bulk Edit'}
          </button>
        )}
      </header>
      {bulk && canBulk ? (
        <BulkEditor rows={rows} notice={isHeaders ? HEADERS_BULK_NOTICE : undefined} onChange={(text) => actions.bulk(bulkTextToKeyValues(text))} />
      ) : (
        <div ref={tableRef} className="tv-kv-table" role="table" aria-label={title}>
          <div className="tv-kv-row tv-kv-head" role="row">
            <span className="tv-kv-cell tv-kv-cell-tools" />
            <span className="tv-kv-cell tv-kv-cell-key" role="columnheader">
              Key
            </span>
            {columns.value && (
              <span className="tv-kv-cell tv-kv-cell-value" role="columnheader">
                Value
              </span>
            )}
            {columns.description && (
              <span className="tv-kv-cell tv-kv-cell-description" role="columnheader">
                Description
              </span>
            )}
            <span className="tv-kv-cell tv-kv-cell-actions tv-kv-columns-anchor">
              <button
                ref={columnsButton}
                type="button"
                className="tv-icon-button tv-kv-columns-button"
                aria-label="Show / hide columns"
                title="Show / hide columns"
                data-testid="kv-columns"
                onClick={() => setColumnsOpen((o) => !o)}
              >
                ⋯
              </button>
              {columnsOpen && (
                <ColumnTogglePopover columns={columns} onChange={setColumns} onClose={() => setColumnsOpen(false)} anchorRef={columnsButton} />
              )}
            </span>
          </div>
          {!autoHidden && autoRows.map((header) => <AutoHeaderRow key={header.name} header={header} columns={columns} />)}
          {sortable ? (
            <DndContext sensors={sensors} collisionDetection={closestCenter} modifiers={[restrictToVerticalAxis]} onDragEnd={onDragEnd}>
              <SortableContext items={ids} strategy={verticalListSortingStrategy}>
                {rowList}
              </SortableContext>
            </DndContext>
          ) : (
            rowList
          )}
          {canAdd && (
            <button type="button" className="tv-kv-add" data-testid="kv-add" onClick={addRow}>
              Add {typeLabel ?? title}
            </button>
          )}
        </div>
      )}
    </section>
  );
}

/** One key-value table: query parameters, path variables, headers or form fields. */
export const KeyValueEditor = memo(KeyValueEditorInner);
