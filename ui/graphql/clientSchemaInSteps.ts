// A schema from an introspection result, built a slice at a time with turns
// of the event loop between: graphql's buildClientSchema does it in one go,
// which for a big schema holds the page for longer than a frame gap may last.
// The types and their thunks are those buildClientSchema makes; where the
// result is malformed, buildClientSchema itself runs, for its own message.
import {
  buildClientSchema,
  GraphQLDirective,
  GraphQLEnumType,
  GraphQLInputObjectType,
  GraphQLInterfaceType,
  GraphQLList,
  GraphQLNonNull,
  GraphQLObjectType,
  GraphQLScalarType,
  GraphQLSchema,
  GraphQLUnionType,
  assertInterfaceType,
  assertNullableType,
  assertObjectType,
  introspectionTypes,
  isInputObjectType,
  isInputType,
  isInterfaceType,
  isObjectType,
  isOutputType,
  isUnionType,
  parseValue,
  specifiedScalarTypes,
  valueFromAST,
  type GraphQLFieldConfigArgumentMap,
  type GraphQLFieldConfigMap,
  type GraphQLNamedType,
  type GraphQLType,
  type IntrospectionDirective,
  type IntrospectionField,
  type IntrospectionInputValue,
  type IntrospectionQuery,
  type IntrospectionType,
  type IntrospectionTypeRef,
} from 'graphql';
import { afterTimers } from '../response/turn';

/** The longest stretch of building between two turns. */
export const BUILD_SLICE_MS = 30;

export interface StepOptions {
  /** Waits for a turn of the event loop. */
  pause?: () => Promise<void>;
  now?: () => number;
  sliceMs?: number;
}

class Malformed extends Error {}

function forceThunks(type: GraphQLNamedType): void {
  if (isObjectType(type) || isInterfaceType(type)) {
    type.getInterfaces();
    type.getFields();
  } else if (isUnionType(type)) type.getTypes();
  else if (isInputObjectType(type)) type.getFields();
}

function need<T>(value: T | null | undefined): T {
  if (value == null) throw new Malformed();
  return value;
}

function mapOf<T, V>(list: readonly T[], key: (item: T) => string, value: (item: T) => V): Record<string, V> {
  const out: Record<string, V> = Object.create(null);
  for (const item of list) out[key(item)] = value(item);
  return out;
}

/** Runs `each` over the items a slice at a time, with a turn between slices; plain loops, so they stay fast. */
async function inSlices<T>(items: readonly T[], each: (item: T) => void, { pause = afterTimers, now = () => performance.now(), sliceMs = BUILD_SLICE_MS }: StepOptions) {
  let at = 0;
  const run = () => {
    const end = now() + sliceMs;
    // The clock is read every few items only: reading it costs more than one small type.
    while (at < items.length) {
      each(items[at++]);
      if (at % 16 === 0 && now() >= end) return;
    }
  };
  for (;;) {
    run();
    if (at >= items.length) return;
    await pause();
  }
}

async function buildInSteps(data: IntrospectionQuery, options: StepOptions) {
  const root = need(data?.__schema);
  const typeMap: Record<string, GraphQLNamedType> = Object.create(null);

  const named = (ref: { name?: string | null }): GraphQLNamedType => need(typeMap[need(ref.name)]);
  const typeOf = (ref: IntrospectionTypeRef): GraphQLType => {
    if (ref.kind === 'LIST') return new GraphQLList(typeOf(need(ref.ofType)));
    if (ref.kind === 'NON_NULL') return new GraphQLNonNull(assertNullableType(typeOf(need(ref.ofType))));
    return named(ref as { name: string });
  };
  const inputValues = (list: readonly IntrospectionInputValue[]): GraphQLFieldConfigArgumentMap =>
    mapOf(list, (v) => v.name, (v) => {
      const type = typeOf(v.type);
      if (!isInputType(type)) throw new Malformed();
      return {
        description: v.description,
        type,
        defaultValue: v.defaultValue != null ? valueFromAST(parseValue(v.defaultValue), type) : undefined,
        deprecationReason: (v as { deprecationReason?: string | null }).deprecationReason,
      };
    });
  const fields = (list: readonly IntrospectionField[] | null | undefined): GraphQLFieldConfigMap<unknown, unknown> =>
    mapOf(need(list), (f) => f.name, (f) => {
      const type = typeOf(f.type);
      if (!isOutputType(type)) throw new Malformed();
      return { description: f.description, deprecationReason: f.deprecationReason, type, args: inputValues(need(f.args)) };
    });
  const interfaces = (t: { kind: string; interfaces?: readonly { name: string }[] | null }) =>
    t.interfaces === null && t.kind === 'INTERFACE' ? [] : need(t.interfaces).map((ref) => assertInterfaceType(named(ref)));

  const build = (t: IntrospectionType): GraphQLNamedType => {
    const base = { name: need(t?.name), description: t.description };
    switch (t.kind) {
      case 'SCALAR':
        return new GraphQLScalarType({ ...base, specifiedByURL: (t as { specifiedByURL?: string | null }).specifiedByURL });
      case 'OBJECT':
        return new GraphQLObjectType({ ...base, interfaces: () => interfaces(t), fields: () => fields(t.fields) });
      case 'INTERFACE':
        return new GraphQLInterfaceType({ ...base, interfaces: () => interfaces(t), fields: () => fields(t.fields) });
      case 'UNION': {
        const members = need(t.possibleTypes);
        return new GraphQLUnionType({ ...base, types: () => members.map((ref) => assertObjectType(named(ref))) });
      }
      case 'ENUM':
        return new GraphQLEnumType({
          ...base,
          values: mapOf(need(t.enumValues), (v) => v.name, (v) => ({ description: v.description, deprecationReason: v.deprecationReason })),
        });
      case 'INPUT_OBJECT': {
        const list = need(t.inputFields);
        return new GraphQLInputObjectType({ ...base, fields: () => inputValues(list) });
      }
      default:
        throw new Malformed();
    }
  };

  await inSlices(need(root.types), (t) => (typeMap[need(t?.name)] = build(t)), options);
  for (const standard of [...specifiedScalarTypes, ...introspectionTypes]) if (typeMap[standard.name]) typeMap[standard.name] = standard;
  // The thunks run here, a slice at a time, instead of all at once in the schema's constructor.
  await inSlices(Object.values(typeMap), forceThunks, options);
  const directive = (d: IntrospectionDirective) =>
    new GraphQLDirective({
      name: d.name,
      description: d.description,
      isRepeatable: d.isRepeatable,
      locations: need(d.locations).slice(),
      args: inputValues(need(d.args)),
    });
  const rootType = (ref: { name: string } | null | undefined) => (ref ? assertObjectType(named(ref)) : null);
  return new GraphQLSchema({
    description: (root as { description?: string | null }).description,
    query: rootType(root.queryType),
    mutation: rootType(root.mutationType),
    subscription: rootType(root.subscriptionType),
    types: Object.values(typeMap),
    directives: root.directives ? root.directives.map(directive) : [],
  });
}

/** The schema buildClientSchema gives for `data`, built with turns between slices; throws its errors. */
export async function buildClientSchemaInSteps(data: IntrospectionQuery, options: StepOptions = {}): Promise<GraphQLSchema> {
  try {
    return await buildInSteps(data, options);
  } catch {
    // Whatever went wrong, graphql's own build says it in its words.
    return buildClientSchema(data);
  }
}
