// The query builder's text: operations written from a set of selection keys.
// Keys carry their section ("query:user", "query:user.@id", "query:user.name"),
// so a name that the query and subscription roots share stays two selections.
import {
  isEnumType,
  isInterfaceType,
  isListType,
  isNonNullType,
  isObjectType,
  isScalarType,
  isUnionType,
  type GraphQLField,
  type GraphQLNamedType,
  type GraphQLObjectType,
  type GraphQLSchema,
  type GraphQLType,
} from 'graphql';

export type OperationType = 'query' | 'mutation' | 'subscription';
export const OPERATION_TYPES: readonly OperationType[] = ['query', 'mutation', 'subscription'];

export type Selection = ReadonlySet<string>;

export function unwrapType(type: GraphQLType): GraphQLNamedType {
  return isNonNullType(type) || isListType(type) ? unwrapType(type.ofType) : type;
}

export function typeToString(type: GraphQLType): string {
  if (isNonNullType(type)) return `${typeToString(type.ofType)}!`;
  if (isListType(type)) return `[${typeToString(type.ofType)}]`;
  return type.name;
}

export function isLeafType(type: GraphQLType): boolean {
  const named = unwrapType(type);
  return isScalarType(named) || isEnumType(named);
}

/** Object and interface types have fields to pick; unions do not. */
export function hasSubFields(type: GraphQLType): boolean {
  const named = unwrapType(type);
  return isObjectType(named) || isInterfaceType(named);
}

/** Any composite type: written with a selection set of its own. */
function needsSelection(type: GraphQLType): boolean {
  return hasSubFields(type) || isUnionType(unwrapType(type));
}

export function rootTypeOf(schema: GraphQLSchema, operation: OperationType): GraphQLObjectType | null | undefined {
  if (operation === 'query') return schema.getQueryType();
  if (operation === 'mutation') return schema.getMutationType();
  return schema.getSubscriptionType();
}

export const fieldKey = (op: OperationType, field: string) => `${op}:${field}`;
export const argKey = (op: OperationType, field: string, arg: string) => `${op}:${field}.@${arg}`;
export const subKey = (op: OperationType, field: string, sub: string) => `${op}:${field}.${sub}`;

function subFieldsOf(type: GraphQLType): GraphQLField<unknown, unknown>[] {
  const named = unwrapType(type);
  return isObjectType(named) || isInterfaceType(named) ? Object.values(named.getFields()) : [];
}

/** The leaf fields of a composite type, else just "__typename". */
function leafLines(type: GraphQLType, indent: string): string[] {
  const leaves = subFieldsOf(type).filter((field) => isLeafType(field.type));
  return (leaves.length > 0 ? leaves.map((field) => field.name) : ['__typename']).map((name) => indent + name);
}

function subSelectionPart(op: OperationType, field: GraphQLField<unknown, unknown>, selection: Selection): string {
  if (!needsSelection(field.type)) return '';
  const lines: string[] = [];
  for (const sub of subFieldsOf(field.type)) {
    if (!selection.has(subKey(op, field.name, sub.name))) continue;
    if (needsSelection(sub.type)) lines.push(`      ${sub.name} {`, ...leafLines(sub.type, '        '), '      }');
    else lines.push(`      ${sub.name}`);
  }
  if (lines.length === 0) lines.push('      __typename');
  return ' {\n' + lines.join('\n') + '\n    }';
}

export function buildOperationText(
  op: OperationType,
  rootType: GraphQLObjectType | null | undefined,
  selection: Selection,
): string {
  if (!rootType) return '';
  const roots = Object.values(rootType.getFields()).filter((field) => selection.has(fieldKey(op, field.name)));
  if (roots.length === 0) return '';
  const definitions: string[] = [];
  const lines = roots.map((field) => {
    const args = field.args.filter((arg) => selection.has(argKey(op, field.name, arg.name)));
    let argPart = '';
    if (args.length > 0) {
      argPart = '(' + args.map((arg) => `${arg.name}: $${field.name}_${arg.name}`).join(', ') + ')';
      for (const arg of args) definitions.push(`$${field.name}_${arg.name}: ${typeToString(arg.type)}`);
    }
    return `  ${field.name}${argPart}${subSelectionPart(op, field, selection)}`;
  });
  const head = definitions.length > 0 ? `${op}(${definitions.join(', ')})` : op;
  return `${head} {\n${lines.join('\n')}\n}`;
}

export function buildQueryFromSelection(schema: GraphQLSchema, selection: Selection): string {
  return OPERATION_TYPES.map((op) => buildOperationText(op, rootTypeOf(schema, op), selection))
    .filter((text) => text !== '')
    .join('\n\n');
}

/** Checking a root adds its leaf sub-fields; unchecking drops its arguments and sub-fields too. */
export function toggleRootField(
  selection: Selection,
  op: OperationType,
  field: GraphQLField<unknown, unknown>,
): { selection: Set<string>; opened: boolean } {
  const next = new Set(selection);
  const key = fieldKey(op, field.name);
  if (next.has(key)) {
    next.delete(key);
    for (const other of selection) if (other.startsWith(key + '.')) next.delete(other);
    return { selection: next, opened: false };
  }
  next.add(key);
  if (!hasSubFields(field.type)) return { selection: next, opened: false };
  for (const sub of subFieldsOf(field.type)) if (isLeafType(sub.type)) next.add(subKey(op, field.name, sub.name));
  return { selection: next, opened: true };
}

export function toggleKey(selection: Selection, key: string): Set<string> {
  const next = new Set(selection);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
}
