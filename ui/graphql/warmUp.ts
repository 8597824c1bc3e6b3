// The first schema a page builds runs graphql's building code cold: the engine
// interprets it before it compiles it (a thousand-type build took 40-60 ms
// cold, 27-36 ms after this). A small schema built while the page is idle,
// before any is fetched, compiles that code; the schema worker is made then too.
import { buildClientSchema, type IntrospectionQuery, type IntrospectionTypeRef } from 'graphql';
import { whenIdle } from '../shell/app/whenIdle';
import { startSchemaWorker } from './schemaWorker/schemaWorkerClient';

/** Enough types that the build's per-field code runs often enough to be compiled. */
export const WARM_TYPES = 300;

const named = (kind: string, name: string): IntrospectionTypeRef => ({ kind, name, ofType: null }) as unknown as IntrospectionTypeRef;
const required = (of: IntrospectionTypeRef): IntrospectionTypeRef => ({ kind: 'NON_NULL', name: null, ofType: of }) as unknown as IntrospectionTypeRef;
const list = (of: IntrospectionTypeRef): IntrospectionTypeRef => ({ kind: 'LIST', name: null, ofType: of }) as unknown as IntrospectionTypeRef;

const field = (name: string, type: IntrospectionTypeRef, args: unknown[] = []) => ({
  name,
  description: `${name} of the type`,
  args,
  type,
  isDeprecated: false,
  deprecationReason: null,
});

/** An introspection result of `count` object types with the kinds of members real ones have. */
export function warmIntrospection(count: number): IntrospectionQuery {
  const id = required(named('SCALAR', 'ID'));
  const types: unknown[] = [
    ...['ID', 'String', 'Int', 'Boolean'].map((name) => ({ kind: 'SCALAR', name, description: null, specifiedByURL: null })),
    { kind: 'ENUM', name: 'Order', description: 'Sort order', enumValues: ['ASC', 'DESC'].map((name) => ({ name, description: null, isDeprecated: false, deprecationReason: null })) },
    { kind: 'INPUT_OBJECT', name: 'Filter', description: null, inputFields: [{ name: 'text', description: null, type: named('SCALAR', 'String'), defaultValue: '""' }] },
    { kind: 'INTERFACE', name: 'Node', description: null, fields: [field('id', id)], interfaces: [], possibleTypes: [named('OBJECT', 'T0')] },
    { kind: 'UNION', name: 'Any', description: null, possibleTypes: [named('OBJECT', 'T0'), named('OBJECT', 'T1')] },
  ];
  const roots = [];
  for (let i = 0; i < count; i++) {
    const next = named('OBJECT', `T${(i + 1) % count}`);
    const arg = { name: 'order', description: null, type: named('ENUM', 'Order'), defaultValue: 'ASC' };
    types.push({
      kind: 'OBJECT',
      name: `T${i}`,
      description: `Type ${i}`,
      fields: [field('id', id), field('label', named('SCALAR', 'String')), field('size', named('SCALAR', 'Int')), field('next', required(list(required(next))), [arg])],
      interfaces: [named('INTERFACE', 'Node')],
    });
    roots.push(field(`t${i}`, named('OBJECT', `T${i}`), [{ name: 'where', description: null, type: named('INPUT_OBJECT', 'Filter'), defaultValue: null }]));
  }
  roots.push(field('any', named('UNION', 'Any')));
  types.push({ kind: 'OBJECT', name: 'Query', description: null, fields: roots, interfaces: [] });
  return { __schema: { queryType: { name: 'Query' }, mutationType: null, subscriptionType: null, types, directives: [] } } as unknown as IntrospectionQuery;
}

/** The latest the warm-up waits for an idle moment after the view has painted: before a likely first fetch. */
const WARM_WITHIN_MS = 100;

let warmed = false;

/** Once a page, when it is idle: a small build thrown away, and the schema worker started. */
export function warmSchemaBuilding(): void {
  if (warmed) return;
  warmed = true;
  whenIdle(() => {
    try {
      buildClientSchema(warmIntrospection(WARM_TYPES));
    } catch (error) {
      console.error('schema warm-up failed', error);
    }
    whenIdle(startSchemaWorker, WARM_WITHIN_MS);
  }, WARM_WITHIN_MS);
}
