import { describe, expect, it } from 'vitest';
import { argKey, buildQueryFromSelection, fieldKey, subKey, toggleRootField, type OperationType } from './queryBuilder';
import { testSchema } from './testFixtures';

const schema = testSchema();

function check(op: OperationType, field: string, selection: Set<string> = new Set()) {
  const root = op === 'query' ? schema.getQueryType() : op === 'mutation' ? schema.getMutationType() : schema.getSubscriptionType();
  return toggleRootField(selection, op, root!.getFields()[field]).selection;
}

describe('buildQueryFromSelection', () => {
  it.each<[string, string[], string]>([
    [
      'a root with an argument and two leaf sub-fields',
      ['query:user', 'query:user.@id', 'query:user.name', 'query:user.email'],
      'query($user_id: ID!) {\n  user(id: $user_id) {\n      name\n      email\n    }\n}',
    ],
    ['a scalar root', ['query:version'], 'query {\n  version\n}'],
    ['an argument of an unselected root', ['query:user.@id'], ''],
    ['a root without checked sub-fields', ['query:user'], 'query {\n  user {\n      __typename\n    }\n}'],
    ['a union root', ['query:search'], 'query {\n  search {\n      __typename\n    }\n}'],
    [
      'an object sub-field',
      ['query:user', 'query:user.posts'],
      'query {\n  user {\n      posts {\n        id\n        title\n      }\n    }\n}',
    ],
    [
      'two sections',
      ['query:version', 'mutation:createPost', 'mutation:createPost.title'],
      'query {\n  version\n}\n\nmutation {\n  createPost {\n      title\n    }\n}',
    ],
    ['a shared root name in one section only', ['query:users', 'query:users.id'], 'query {\n  users {\n      id\n    }\n}'],
    ['nothing', [], ''],
  ])('%s', (_, keys, expected) => {
    expect(buildQueryFromSelection(schema, new Set(keys))).toBe(expected);
  });
});

describe('toggleRootField', () => {
  it('checks the leaf sub-fields, and unchecking drops arguments and sub-fields', () => {
    let selection = check('query', 'user');
    expect([...selection].sort()).toEqual(['query:user', 'query:user.email', 'query:user.id', 'query:user.name', 'query:user.role']);
    selection.add(argKey('query', 'user', 'id'));
    selection = check('query', 'user', selection);
    expect([...selection]).toEqual([]);
    selection = check('query', 'user', selection);
    expect(selection.has(argKey('query', 'user', 'id'))).toBe(false);
    expect(selection.has(subKey('query', 'user', 'name'))).toBe(true);
  });

  it('keeps the sections apart where root names are shared', () => {
    const selection = check('query', 'users');
    expect(selection.has(fieldKey('subscription', 'users'))).toBe(false);
    expect(buildQueryFromSelection(schema, selection)).not.toContain('subscription');
  });
});
