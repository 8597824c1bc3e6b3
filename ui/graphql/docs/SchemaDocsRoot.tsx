// The documentation explorer's home page: root operations, then every other
// named type by kind, as one windowed list.
import {
  isEnumType,
  isInputObjectType,
  isInterfaceType,
  isObjectType,
  isUnionType,
  type GraphQLField,
  type GraphQLNamedType,
  type GraphQLObjectType,
  type GraphQLSchema,
} from 'graphql';
import { useMemo } from 'react';
import { IconChevronRight } from '../../shell/icons';
import { VirtualRows } from '../../shell/primitives/VirtualRows';
import { descriptionLine } from './Description';
import { printTypeRef, scalarDescription, typeKindColor } from './docsModel';
import { KindBadge, type Navigate } from './TypeDocsView';

type Row =
  | { kind: 'heading'; key: string; title: string }
  | { kind: 'root'; key: string; root: GraphQLObjectType; field: GraphQLField<unknown, unknown> }
  | { kind: 'type'; key: string; type: GraphQLNamedType };

const GROUPS: Array<[string, (type: GraphQLNamedType) => boolean]> = [
  ['Object Types', isObjectType],
  ['Interfaces', isInterfaceType],
  ['Unions', isUnionType],
  ['Enums', isEnumType],
  ['Input Types', isInputObjectType],
];

export function docsRootRows(schema: GraphQLSchema): Row[] {
  const rows: Row[] = [];
  const roots: Array<[string, GraphQLObjectType | null | undefined]> = [
    ['Queries', schema.getQueryType()],
    ['Mutations', schema.getMutationType()],
    ['Subscriptions', schema.getSubscriptionType()],
  ];
  const rootNames = new Set<string>();
  for (const [title, root] of roots) {
    if (!root) continue;
    rootNames.add(root.name);
    rows.push({ kind: 'heading', key: `h:${title}`, title });
    for (const field of Object.values(root.getFields())) rows.push({ kind: 'root', key: `r:${root.name}.${field.name}`, root, field });
  }
  const others = Object.values(schema.getTypeMap()).filter((type) => !type.name.startsWith('__') && !rootNames.has(type.name));
  for (const [title, test] of GROUPS) {
    const members = others.filter(test);
    if (members.length === 0) continue;
    rows.push({ kind: 'heading', key: `h:${title}`, title });
    for (const type of members) rows.push({ kind: 'type', key: `t:${type.name}`, type });
  }
  return rows;
}

function RowView({ row, navigate }: { row: Row; navigate: Navigate }) {
  if (row.kind === 'heading') return <h4 className="tv-gql-doc-group">{row.title}</h4>;
  if (row.kind === 'root') {
    const { root, field } = row;
    return (
      <button type="button" className="tv-gql-doc-row" onClick={() => navigate(`${root.name}.${field.name}`)} data-testid={`docs-root-${field.name}`}>
        <span className="tv-gql-field-name">{field.name}</span>
        <span className="tv-gql-doc-line">{descriptionLine(field.description)}</span>
        <span className="tv-gql-type">{printTypeRef(field.type)}</span>
        <IconChevronRight size={12} />
      </button>
    );
  }
  const { type } = row;
  return (
    <button type="button" className="tv-gql-doc-row tv-gql-doc-row-type" onClick={() => navigate(type.name)} data-testid={`docs-type-${type.name}`}>
      <span className={typeKindColor(type)}>{type.name}</span>
      <span className="tv-gql-doc-line tv-gql-doc-line-2">{descriptionLine(scalarDescription(type))}</span>
      <KindBadge type={type} />
      <IconChevronRight size={12} />
    </button>
  );
}

export function SchemaDocsRoot({ schema, navigate }: { schema: GraphQLSchema; navigate: Navigate }) {
  const rows = useMemo(() => docsRootRows(schema), [schema]);
  return (
    <VirtualRows
      className="tv-gql-doc-list"
      testId="docs-root"
      count={rows.length}
      estimateSize={30}
      rowKey={(index) => rows[index].key}
      renderRow={(index) => <RowView row={rows[index]} navigate={navigate} />}
    />
  );
}
