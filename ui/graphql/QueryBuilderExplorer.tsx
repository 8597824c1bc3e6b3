// Point-and-click query building: root fields by section, their arguments and
// sub-fields. Every change rewrites the query from the selection.
import type { GraphQLField, GraphQLObjectType, GraphQLSchema } from 'graphql';
import { memo, useMemo, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { IconChevronDown, IconChevronRight, IconClose } from '../shell/icons';
import {
  argKey,
  buildQueryFromSelection,
  fieldKey,
  hasSubFields,
  isLeafType,
  OPERATION_TYPES,
  rootTypeOf,
  subKey,
  toggleKey,
  toggleRootField,
  typeToString,
  unwrapType,
  type OperationType,
  type Selection,
} from './queryBuilder';

type AnyField = GraphQLField<unknown, unknown>;

const SECTION_TITLES: Record<OperationType, string> = { query: 'Queries', mutation: 'Mutations', subscription: 'Subscriptions' };

export interface FieldCheckboxProps {
  checked: boolean;
  onChange: () => void;
  label: string;
  accent?: 'primary' | 'orange';
}

export function FieldCheckbox({ checked, onChange, label, accent = 'primary' }: FieldCheckboxProps) {
  const toggle = (event: MouseEvent | KeyboardEvent) => {
    event.stopPropagation();
    event.preventDefault();
    onChange();
  };
  return (
    <span
      role="checkbox"
      tabIndex={0}
      aria-checked={checked}
      aria-label={label}
      className={`tv-gql-check tv-gql-check-${accent}${checked ? ' tv-gql-check-on' : ''}`}
      onClick={toggle}
      onKeyDown={(event) => {
        if (event.key === ' ' || event.key === 'Enter') toggle(event);
      }}
    />
  );
}

interface FieldProps {
  op: OperationType;
  field: AnyField;
  selection: Selection;
  open: boolean;
  onToggleRoot: (op: OperationType, field: AnyField) => void;
  onToggleKey: (key: string) => void;
  onToggleOpen: (key: string) => void;
}

function QueryBuilderField({ op, field, selection, open, onToggleRoot, onToggleKey, onToggleOpen }: FieldProps) {
  const key = fieldKey(op, field.name);
  const expandable = field.args.length > 0 || hasSubFields(field.type);
  const named = unwrapType(field.type);
  const subFields = hasSubFields(field.type) ? Object.values((named as GraphQLObjectType).getFields()) : [];
  return (
    <div className="tv-gql-field" data-testid={`builder-field-${op}-${field.name}`}>
      <div className="tv-gql-field-row" onClick={() => onToggleRoot(op, field)}>
        <button
          type="button"
          className="tv-gql-chevron"
          aria-label={open ? 'Collapse' : 'Expand'}
          style={{ visibility: expandable ? 'visible' : 'hidden' }}
          onClick={(event) => {
            event.stopPropagation();
            onToggleOpen(key);
          }}
        >
          {open ? <IconChevronDown size={12} /> : <IconChevronRight size={12} />}
        </button>
        <FieldCheckbox checked={selection.has(key)} onChange={() => onToggleRoot(op, field)} label={`Select field ${field.name}`} />
        <span className="tv-gql-field-name">{field.name}</span>
        {field.args.length > 0 && <span className="tv-gql-badge tv-gql-badge-args">ARGS</span>}
        <span className="tv-gql-type">{typeToString(field.type)}</span>
      </div>
      {open && (
        <div className="tv-gql-field-children">
          {field.args.map((arg) => {
            const k = argKey(op, field.name, arg.name);
            return (
              <div key={`@${arg.name}`} className="tv-gql-field-row" onClick={() => onToggleKey(k)}>
                <FieldCheckbox checked={selection.has(k)} onChange={() => onToggleKey(k)} label={`Select argument ${arg.name}`} accent="orange" />
                <span className="tv-gql-field-name tv-gql-arg-name">{arg.name}</span>
                <span className="tv-gql-badge tv-gql-badge-arg">ARG</span>
                <span className="tv-gql-type">{typeToString(arg.type)}</span>
              </div>
            );
          })}
          {subFields.map((sub) => {
            const k = subKey(op, field.name, sub.name);
            return (
              <div key={sub.name} className="tv-gql-field-row" onClick={() => onToggleKey(k)}>
                <FieldCheckbox checked={selection.has(k)} onChange={() => onToggleKey(k)} label={`Select field ${sub.name}`} />
                <span className="tv-gql-field-name">{sub.name}</span>
                {!isLeafType(sub.type) && <span className="tv-gql-badge tv-gql-badge-obj">OBJ</span>}
                <span className="tv-gql-type">{typeToString(sub.type)}</span>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}

interface SectionProps extends Omit<FieldProps, 'field' | 'open'> {
  title: string;
  rootType: GraphQLObjectType;
  filter: string;
  openRows: ReadonlySet<string>;
}

function QueryBuilderSection({ title, rootType, op, filter, selection, openRows, ...handlers }: SectionProps) {
  const [collapsed, setCollapsed] = useState(false);
  const needle = filter.trim().toLowerCase();
  const fields = Object.values(rootType.getFields()).filter((field) => !needle || field.name.toLowerCase().includes(needle));
  if (fields.length === 0) return null;
  return (
    <section className="tv-gql-section" data-testid={`builder-section-${op}`}>
      <button type="button" className="tv-gql-section-head" onClick={() => setCollapsed((c) => !c)}>
        {collapsed ? <IconChevronRight size={12} /> : <IconChevronDown size={12} />}
        <span>{title}</span>
        <span className="tv-gql-count">{fields.length}</span>
      </button>
      {!collapsed &&
        fields.map((field) => (
          <QueryBuilderField
            key={field.name}
            op={op}
            field={field}
            selection={selection}
            open={openRows.has(fieldKey(op, field.name))}
            {...handlers}
          />
        ))}
    </section>
  );
}

export interface QueryBuilderExplorerProps {
  schema: GraphQLSchema;
  onQueryChange: (query: string) => void;
}

function QueryBuilderExplorerInner({ schema, onQueryChange }: QueryBuilderExplorerProps) {
  const [selection, setSelection] = useState<Selection>(() => new Set());
  const [openRows, setOpenRows] = useState<ReadonlySet<string>>(() => new Set());
  const [filter, setFilter] = useState('');
  const roots = useMemo(
    () => OPERATION_TYPES.map((op) => ({ op, rootType: rootTypeOf(schema, op) })).filter((r): r is { op: OperationType; rootType: GraphQLObjectType } => !!r.rootType),
    [schema],
  );

  const apply = (next: Selection) => {
    setSelection(next);
    onQueryChange(buildQueryFromSelection(schema, next));
  };
  const onToggleRoot = (op: OperationType, field: AnyField) => {
    const { selection: next, opened } = toggleRootField(selection, op, field);
    if (opened) setOpenRows((rows) => new Set(rows).add(fieldKey(op, field.name)));
    apply(next);
  };
  const onToggleKey = (key: string) => apply(toggleKey(selection, key));
  const onToggleOpen = (key: string) => setOpenRows((rows) => toggleKey(rows, key));

  return (
    <div className="tv-gql-explorer" data-testid="query-builder">
      <div className="tv-gql-explorer-bar">
        <input
          className="tv-input tv-gql-filter"
          placeholder="Filter fields…"
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
        />
        {filter !== '' && (
          <button type="button" className="tv-icon-button" title="Clear filter" aria-label="Clear filter" onClick={() => setFilter('')}>
            <IconClose size={12} />
          </button>
        )}
      </div>
      {selection.size > 0 && (
        <button
          type="button"
          className="tv-link-button tv-gql-clear"
          onClick={() => {
            setOpenRows(new Set());
            apply(new Set());
          }}
        >
          Clear selection
        </button>
      )}
      <div className="tv-gql-explorer-list">
        {roots.length === 0 && <p className="tv-muted">No operations found in schema</p>}
        {roots.map(({ op, rootType }) => (
          <QueryBuilderSection
            key={op}
            title={SECTION_TITLES[op]}
            rootType={rootType}
            op={op}
            filter={filter}
            selection={selection}
            openRows={openRows}
            onToggleRoot={onToggleRoot}
            onToggleKey={onToggleKey}
            onToggleOpen={onToggleOpen}
          />
        ))}
      </div>
    </div>
  );
}

export const QueryBuilderExplorer = memo(QueryBuilderExplorerInner);
