// What the documentation explorer shows of a schema: navigation targets,
// kind labels and colours, and the standard texts of the built-in scalars.
import {
  GraphQLBoolean,
  GraphQLFloat,
  GraphQLID,
  GraphQLInt,
  GraphQLString,
  isEnumType,
  isInputObjectType,
  isInterfaceType,
  isListType,
  isNonNullType,
  isObjectType,
  isScalarType,
  isUnionType,
  type GraphQLField,
  type GraphQLNamedType,
  type GraphQLSchema,
  type GraphQLType,
} from 'graphql';

export interface DocsTarget {
  type: GraphQLNamedType | null;
  field: GraphQLField<unknown, unknown> | null;
  label: string;
}

export function resolveDocsTarget(target: string, schema: GraphQLSchema): DocsTarget {
  const dot = target.indexOf('.');
  if (dot >= 0) {
    const typeName = target.slice(0, dot);
    const fieldName = target.slice(dot + 1);
    const type = schema.getType(typeName);
    if (type && (isObjectType(type) || isInterfaceType(type))) {
      return { type, field: type.getFields()[fieldName] ?? null, label: `${typeName}.${fieldName}` };
    }
  }
  return { type: schema.getType(target) ?? null, field: null, label: target };
}

export function printTypeRef(type: GraphQLType): string {
  if (isNonNullType(type)) return `${printTypeRef(type.ofType)}!`;
  if (isListType(type)) return `[${printTypeRef(type.ofType)}]`;
  return type.name;
}

export function namedType(type: GraphQLType): GraphQLNamedType {
  return isNonNullType(type) || isListType(type) ? namedType(type.ofType) : type;
}

export type TypeKind = 'object' | 'interface' | 'union' | 'enum' | 'input' | 'scalar' | 'other';

export function typeKindOf(type: GraphQLNamedType): TypeKind {
  if (isObjectType(type)) return 'object';
  if (isInterfaceType(type)) return 'interface';
  if (isUnionType(type)) return 'union';
  if (isEnumType(type)) return 'enum';
  if (isInputObjectType(type)) return 'input';
  if (isScalarType(type)) return 'scalar';
  return 'other';
}

const KIND_LABELS: Record<TypeKind, string> = {
  object: 'Object',
  interface: 'Interface',
  union: 'Union',
  enum: 'Enum',
  input: 'Input Object',
  scalar: 'Scalar',
  other: 'Type',
};

export const typeKindLabel = (type: GraphQLNamedType) => KIND_LABELS[typeKindOf(type)];

/** The kind's colour class; the theme picks the shade. */
export const typeKindColor = (type: GraphQLNamedType) => `tv-gql-kind-${typeKindOf(type)}`;

/** The built-in scalars' texts, as graphql itself words them. */
export const builtInScalarDescriptions: Readonly<Record<string, string>> = Object.fromEntries(
  [GraphQLString, GraphQLBoolean, GraphQLInt, GraphQLFloat, GraphQLID].map((scalar) => [scalar.name, scalar.description ?? '']),
);

/** A scalar's own description, else the built-in one of its name, else none. */
export function scalarDescription(type: GraphQLNamedType): string | null {
  if (type.description) return type.description;
  return isScalarType(type) ? (builtInScalarDescriptions[type.name] ?? null) : null;
}
