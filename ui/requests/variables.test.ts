import { afterEach, describe, expect, it } from 'vitest';
import type { Environment, KeyValue, Variable } from '../store/types';
import { bindStateReader } from './stateAccess';
import {
  createVariableResolver,
  displayNameFromUrl,
  extractPathParamNames,
  globalVariablesToMap,
  listScopedVariables,
  reconcilePathParams,
  resolveVariables,
  variablesToMap,
  type VariableScopes,
} from './variables';

const v = (key: string, value: string, enabled?: boolean): Variable => ({ id: key, key, value, enabled });
const env = (...variables: Variable[]): Environment => ({ id: 'e', name: 'E', variables });

afterEach(() => bindStateReader(null));

describe('scope precedence', () => {
  const all: VariableScopes = {
    global: { x: 'global', g: 'G' },
    collection: { x: 'collection', c: 'C' },
    environment: { x: 'environment' },
    data: { x: 'data' },
    local: { y: 'local' },
  };

  it.each<[string, VariableScopes, string]>([
    ['data beats environment and global', all, 'data'],
    ['environment beats global without data', { ...all, data: undefined }, 'environment'],
    ['collection beats global', { global: all.global, collection: all.collection }, 'collection'],
    ['local beats data', { ...all, local: { x: 'local' } }, 'local'],
    ['global alone', { global: all.global }, 'global'],
  ])('%s', (_label, scopes, expected) => {
    expect(createVariableResolver(scopes).replaceIn('{{x}}')).toBe(expected);
  });

  it('resolveVariables takes the five scopes from its arguments', () => {
    const text = resolveVariables('{{g}}|{{c}}|{{e}}|{{d}}|{{l}}|{{all}}', env(v('e', 'E'), v('all', 'env')), [v('c', 'C'), v('all', 'coll')], {
      globalVariables: [v('g', 'G'), v('all', 'glob')],
      dataVariables: { d: 'D', all: 'data' },
      localVariables: { l: 'L', all: 'local' },
    });
    expect(text).toBe('G|C|E|D|L|local');
  });

  it('ignores disabled rows, so a weaker scope applies', () => {
    const text = resolveVariables('{{x}}', env(v('x', 'env', false)), [v('x', 'coll')], { globalVariables: [] });
    expect(text).toBe('coll');
  });

  it('converts data and local values to text', () => {
    const r = createVariableResolver({ data: { n: 5, z: null, b: false }, local: { t: true } });
    expect(r.replaceIn('{{n}} {{z}} {{b}} {{t}}')).toBe('5 null false true');
  });

  it('answers stored texts from resolveValue and snapshot without expanding', () => {
    const r = createVariableResolver({ global: { a: '{{b}}', b: 'B' }, local: { $guid: 'fixed' } });
    expect(r.resolveValue('a')).toBe('{{b}}');
    expect(r.resolveValue('missing')).toBeUndefined();
    expect(r.resolveValue('$timestamp')).toBeUndefined();
    expect(r.snapshot()).toEqual({ a: '{{b}}', b: 'B', $guid: 'fixed' });
  });

  it('never answers inherited object members for undefined names', () => {
    const r = createVariableResolver({ global: {} });
    expect(r.replaceIn('{{constructor}} {{toString}} {{__proto__}}')).toBe('{{constructor}} {{toString}} {{__proto__}}');
    expect(resolveVariables('{{__proto__}}', env(v('__proto__', 'P')))).toBe('P');
  });
});

describe('placeholders', () => {
  const r = createVariableResolver({ global: { name: 'N', 'two words': 'W' } });

  it.each([
    ['{{name}}', 'N'],
    ['{{ name }}', 'N'],
    ['{{\tname\n}}', 'N'],
    ['{{two words}}', 'W'],
    ['{{}}', '{{}}'],
    ['{{ }}', '{{ }}'],
    ['{{unknown}}', '{{unknown}}'],
    ['{{{name}}}', '{{{name}}}'],
    ['{name}', '{name}'],
    ['{{name}', '{{name}'],
    ['}}{{name}}{{', '}}N{{'],
    ['a{{name}}b{{name}}c', 'aNbNc'],
    ['no braces at all', 'no braces at all'],
    ['', ''],
  ])('%j resolves to %j', (text, expected) => {
    expect(r.replaceIn(text)).toBe(expected);
  });

  it('treats a missing text as empty', () => {
    expect(r.replaceIn(undefined)).toBe('');
    expect(r.replaceIn(null)).toBe('');
    expect(resolveVariables(undefined)).toBe('');
  });

  it('keeps vault and keychain references as written', () => {
    expect(r.replaceIn('{{vault:token}} {{keychain:secret-1}}')).toBe('{{vault:token}} {{keychain:secret-1}}');
  });
});

describe('nesting and cycles', () => {
  it.each<[string, Record<string, string>, string, string]>([
    ['a chain of four ends in the plain text', { v1: '{{v2}}', v2: '{{v3}}', v3: '{{v4}}', v4: 'plain' }, '{{v1}}', 'plain'],
    [
      'the fourth level is inserted as stored',
      { v1: '{{v2}}', v2: '{{v3}}', v3: '{{v4}}', v4: '{{v5}}', v5: 'too deep' },
      '{{v1}}',
      '{{v5}}',
    ],
    ['three levels inside texts', { a: 'A[{{b}}]', b: 'B[{{c}}]', c: 'C' }, '{{a}}', 'A[B[C]]'],
    ['a self-reference stays its own placeholder', { me: '{{me}}' }, 'x{{me}}y', 'x{{me}}y'],
    ['mutual references close the cycle once', { a: 'A{{b}}', b: 'B{{a}}' }, '{{a}}', 'ABA{{b}}'],
    ['siblings may both expand the same name', { a: '{{b}}-{{b}}', b: '{{c}}', c: 'C' }, '{{a}}', 'C-C'],
    ['a name used twice in one text expands twice', { a: '{{b}}', b: 'B' }, '{{a}}{{a}}', 'BB'],
    ['unknown inner names stay as written', { a: 'A{{nope}}' }, '{{a}}', 'A{{nope}}'],
    ['white space around inner names', { a: '{{ b }}', b: 'B' }, '{{a}}', 'B'],
  ])('%s', (_label, scope, text, expected) => {
    expect(createVariableResolver({ environment: scope }).replaceIn(text)).toBe(expected);
  });

  it('expands placeholders across scopes', () => {
    const r = createVariableResolver({ global: { host: 'api.test' }, environment: { base: 'https://{{host}}/v1' } });
    expect(r.replaceIn('{{base}}/users')).toBe('https://api.test/v1/users');
  });
});

describe('dynamic values in texts', () => {
  const UUID = /[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}/;

  it('generates each occurrence anew', () => {
    const text = resolveVariables('{{$guid}} {{$guid}}', null, null, { globalVariables: [] });
    const [a, b] = text.split(' ');
    expect(a).toMatch(UUID);
    expect(b).toMatch(UUID);
    expect(a).not.toBe(b);
  });

  it('a variable named "$x" shadows the generator of that name', () => {
    const text = resolveVariables('{{$guid}}|{{$randomInt}}', env(v('$guid', 'mine')), null, { globalVariables: [] });
    const [guid, int] = text.split('|');
    expect(guid).toBe('mine');
    expect(Number(int)).toBeGreaterThanOrEqual(0);
    expect(Number(int)).toBeLessThanOrEqual(1000);
  });

  it('leaves unknown generators as written', () => {
    expect(createVariableResolver({}).replaceIn('{{$nope}}')).toBe('{{$nope}}');
  });

  it('expands generators inside variable values, and never expands a generated text', () => {
    const r = createVariableResolver({ global: { id: 'id-{{$randomInt}}' } });
    expect(r.replaceIn('{{id}}')).toMatch(/^id-\d{1,4}$/);
  });

  it('with resolveDynamic false, "$" names stay as written', () => {
    const r = createVariableResolver({ global: { $own: 'O' } }, { resolveDynamic: false });
    expect(r.replaceIn('{{$guid}} {{$own}}')).toBe('{{$guid}} O');
  });
});

describe('row maps', () => {
  it('variablesToMap keeps enabled rows, later keys winning, nulls as empty', () => {
    const rows = [
      { key: 'a', value: '1' },
      { key: 'a', value: '2', enabled: true },
      { key: 'off', value: 'x', enabled: false },
      { key: 'n', value: null },
      { key: 5, value: 6 },
    ];
    expect(variablesToMap(rows)).toEqual({ a: '2', n: '', 5: '6' });
    expect(variablesToMap('not a list')).toEqual({});
  });

  it('globalVariablesToMap reads the store without an override', () => {
    bindStateReader(() => ({ environments: { globalVariables: [v('g', 'from store'), v('off', 'x', false)] } }));
    expect(globalVariablesToMap()).toEqual({ g: 'from store' });
    expect(resolveVariables('{{g}}')).toBe('from store');
    expect(globalVariablesToMap([v('o', 'list')])).toEqual({ o: 'list' });
    expect(globalVariablesToMap({ o: 1, z: null })).toEqual({ o: '1', z: '' });
  });

  it('gives empty globals when the store cannot be read', () => {
    bindStateReader(() => {
      throw new Error('Store not initialized. Call initStore first.');
    });
    expect(globalVariablesToMap()).toEqual({});
    expect(resolveVariables('{{g}}')).toBe('{{g}}');
  });

  it('listScopedVariables lists global, collection, environment; a later source replaces in place', () => {
    bindStateReader(() => ({
      environments: { globalVariables: [v('shared', 'g'), v('onlyGlobal', 'g'), v('off', 'g', false)] },
    }));
    const list = listScopedVariables(env(v('shared', 'e'), v('onlyEnv', 'e')), [v('onlyColl', 'c'), v('shared', 'c')]);
    expect(list.map((e) => [e.key, e.value, e.source])).toEqual([
      ['shared', 'e', 'environment'],
      ['onlyGlobal', 'g', 'global'],
      ['onlyColl', 'c', 'collection'],
      ['onlyEnv', 'e', 'environment'],
    ]);
  });
});

describe('path parameters', () => {
  it.each<[string, string[]]>([
    ['{{base}}/u/:id/:id?x=:q#:f', ['id']],
    ['https://api.example.com:8080/users/:userId/posts/:postId', ['userId', 'postId']],
    ['localhost:3000/items/:item_id', ['item_id']],
    ['http://h/:_private/:9bad/:ok1', ['_private', 'ok1']],
    ['HTTP+X.Y-z://host:1/:a', ['a']],
    ['/plain/path', []],
    ['https://h/a#:frag', []],
    ['', []],
  ])('%s yields %j', (url, names) => {
    expect(extractPathParamNames(url)).toEqual(names);
  });

  it('reconcilePathParams keeps existing rows, adds new empty ones and drops the rest', () => {
    const rows: KeyValue[] = [
      { id: '1', key: 'old', value: 'gone', enabled: true },
      { id: '2', key: 'id', value: '42', enabled: false, description: 'kept' },
    ];
    const next = reconcilePathParams(rows, ['fresh', 'id']);
    expect(next).toHaveLength(2);
    expect(next[0]).toMatchObject({ key: 'fresh', value: '', enabled: true });
    expect(next[0].id).toMatch(/^[0-9a-f-]{36}$/);
    expect(next[1]).toBe(rows[1]);
  });
});

describe('displayNameFromUrl', () => {
  it.each([
    ['{{base}}/users/:id?x=1#top', '/{{base}}/users/:id'],
    ['https://{{host}}/users?x=1', '/users'],
    ['HTTPS://api.test/{{v}}/items', '/{{v}}/items'],
    ['{{base}}', '/{{base}}'],
    ['https://api.example.com/users/', 'users'],
    ['https://api.example.com/a/b/c?q=1', 'c'],
    ['https://api.example.com', 'api.example.com'],
    ['not a url', 'not a url'],
    ['', ''],
  ])('%s gives %j', (url, expected) => {
    expect(displayNameFromUrl(url)).toBe(expected);
  });
});
