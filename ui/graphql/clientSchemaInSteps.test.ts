import { buildClientSchema, buildSchema, GraphQLString, introspectionFromSchema, printSchema, validateSchema, type IntrospectionQuery } from 'graphql';
import { describe, expect, it } from 'vitest';
import { buildClientSchemaInSteps } from './clientSchemaInSteps';
import { TEST_SDL } from './testFixtures';

const RICH_SDL = `${TEST_SDL}
"Marks a field" directive @tagged(name: String = "t", many: [Int!] = [1, 2]) repeatable on FIELD_DEFINITION | OBJECT
scalar Date @specifiedBy(url: "https://example.test/date")
interface Named implements Node { id: ID! name(upper: Boolean = false): String @deprecated(reason: "use label") }
type Tagged implements Named & Node @tagged { id: ID! name(upper: Boolean = false): String @deprecated(reason: "use label") at: Date }
enum Mood { HAPPY SAD @deprecated(reason: "gone") }
input Filter { mood: Mood = HAPPY, after: Date, old: Int @deprecated }
extend type Query { tagged(filter: Filter): [Tagged!]! }
`;

const full = (sdl: string) =>
  introspectionFromSchema(buildSchema(sdl), { specifiedByUrl: true, directiveIsRepeatable: true, schemaDescription: true, inputValueDeprecation: true });

function stepsOf(sliceMs: number) {
  let clock = 0;
  let pauses = 0;
  return {
    options: {
      now: () => (clock += 1),
      pause: async () => void pauses++,
      sliceMs,
    },
    pauses: () => pauses,
  };
}

describe('buildClientSchemaInSteps', () => {
  it.each([
    ['the test schema', TEST_SDL],
    ['directives, defaults, deprecations, interfaces of interfaces, a specified scalar', RICH_SDL],
  ])('builds %s as graphql does', async (_, sdl) => {
    const introspection = full(sdl);
    const schema = await buildClientSchemaInSteps(introspection);
    expect(printSchema(schema)).toBe(printSchema(buildClientSchema(introspection)));
    expect(validateSchema(schema)).toEqual([]);
    expect(schema.getType('String')).toBe(GraphQLString);
  });

  it('takes a turn each time a slice runs out, and builds the same schema', async () => {
    const introspection = full(RICH_SDL);
    const sliced = stepsOf(0);
    const whole = stepsOf(1e9);
    const schema = await buildClientSchemaInSteps(introspection, sliced.options);
    await buildClientSchemaInSteps(introspection, whole.options);
    expect(sliced.pauses()).toBeGreaterThan(1);
    expect(whole.pauses()).toBe(0);
    expect(printSchema(schema)).toBe(printSchema(buildClientSchema(introspection)));
  });

  const withQueryFields = (change: (fields: any[]) => void): IntrospectionQuery => {
    const introspection = structuredClone(full(TEST_SDL)) as any;
    change(introspection.__schema.types.find((t: { name: string }) => t.name === 'Query').fields);
    return introspection;
  };

  it.each<[string, unknown]>([
    ['no __schema', {}],
    ['a type of no kind', { __schema: { queryType: { name: 'Query' }, types: [{ name: 'Query' }], directives: [] } }],
    ['a reference to a type it lacks', withQueryFields((fields) => (fields[0].type = { kind: 'OBJECT', name: 'Ghost', ofType: null }))],
    ['a field without args', withQueryFields((fields) => delete fields[0].args)],
    ['an input type as a field type', withQueryFields((fields) => (fields[0].type = { kind: 'INPUT_OBJECT', name: 'PostInput', ofType: null }))],
  ])('refuses %s with the message of graphql', async (_, introspection) => {
    let expected = '';
    try {
      buildClientSchema(introspection as IntrospectionQuery);
    } catch (error) {
      expected = (error as Error).message;
    }
    expect(expected).not.toBe('');
    await expect(buildClientSchemaInSteps(introspection as IntrospectionQuery)).rejects.toThrow(expected);
  });
});
