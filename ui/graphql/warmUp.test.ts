import { buildClientSchema, validateSchema } from 'graphql';
import { describe, expect, it } from 'vitest';
import { warmIntrospection } from './warmUp';

describe('warmIntrospection', () => {
  it('builds into a valid schema with every kind of type a fetched one has', () => {
    const schema = buildClientSchema(warmIntrospection(3));
    expect(validateSchema(schema)).toEqual([]);
    const kinds = new Set(Object.values(schema.getTypeMap()).filter((type) => !type.name.startsWith('__')).map((type) => type.constructor.name));
    expect([...kinds].sort()).toEqual(['GraphQLEnumType', 'GraphQLInputObjectType', 'GraphQLInterfaceType', 'GraphQLObjectType', 'GraphQLScalarType', 'GraphQLUnionType']);
  });
});
