// @vitest-environment node
import SwaggerParser from '@apidevtools/swagger-parser';
import { createConfig, lintFromString } from '@redocly/openapi-core';
import { parse as parseYaml } from 'yaml';
import { describe, expect, it, vi } from 'vitest';

// Real validators, interpreters and editors: slow on a loaded machine, not a hang.
vi.setConfig({ testTimeout: 60_000 });
import type { Collection, KeyValue, Request } from '../../store/types';
import { parseJsonOrYaml } from '../parseDocument';
import {
  generateOpenApiJson,
  generateOpenApiSpec,
  generateOpenApiYaml,
  inferJsonSchema,
  makeOperationId,
  type SpecVersion,
} from './openApiGenerator';

let n = 0;
const row = (key: string, value: string, extra: Partial<KeyValue> = {}): KeyValue => ({ id: `k${n++}`, key, value, enabled: true, ...extra });
const req = (name: string, method: Request['method'], url: string, fields: Partial<Request> = {}): Request => ({
  id: `r${n++}`,
  name,
  method,
  url,
  params: [],
  headers: [],
  body: { type: 'none' },
  ...fields,
});

const deep = '{"a":{"b":{"c":{"d":{"e":{"big":12345678901234567890}}}}},"flag":true,"none":null,"list":[1.5]}';

/** One collection using every feature the generator has to get right. */
const fixture: Collection = {
  id: 'c',
  name: 'Every Feature',
  description: 'All of it',
  workspaceId: 'ws',
  variables: [{ id: 'v', key: 'baseUrl', value: 'https://api.example.com/v1' }],
  requests: [
    req('List users', 'GET', 'https://one.example.com/users?page=1&page=2#top', {
      params: [row('page', '1'), row('page', '2')],
      headers: [row('Accept', 'application/json'), row('X-Trace', 'abc'), row('Api-Key', 'secret-value')],
    }),
    req('Get user', 'GET', 'https://one.example.com/users/:id', {
      pathParams: [row('id', '42', { description: 'The user' })],
      auth: { type: 'bearer', bearer: { token: 't' } },
    }),
    req('Get user', 'DELETE', 'https://one.example.com/users/{{userId}}', { auth: { type: 'basic', basic: { username: 'u', password: 'p' } } }),
    req('Other host', 'GET', 'https://two.example.com/status', {
      headers: [row('Authorization', 'Bearer abc')],
      auth: { type: 'inherit' },
    }),
    req('Other again', 'POST', 'https://two.example.com/status', {
      body: { type: 'raw', subType: 'json', content: deep },
      auth: { type: 'apikey', apikey: { key: 'X-Key', value: 'v', addTo: 'header' } },
    }),
    req('Placeholder host', 'PUT', '{{baseUrl}}/users/:id', {
      body: { type: 'x-www-form-urlencoded', pairs: [row('name', 'Ann'), row('password', 'hunter2')] },
      auth: { type: 'oauth2', oauth2: { accessToken: '' }, oauth2Config: { grantType: 'client_credentials', clientId: 'x', tokenUrl: 'https://auth.example.com/token' } },
    }),
    req('Upload', 'POST', 'https://one.example.com/files', { body: { type: 'form-data', pairs: [row('file', 'a.txt')] } }),
    req('Raw xml', 'PATCH', 'https://one.example.com/doc', { body: { type: 'raw', subType: 'xml', content: '<a/>' } }),
    req('Binary', 'PUT', 'https://one.example.com/blob', { body: { type: 'binary' } }),
    req('Graph', 'POST', 'https://one.example.com/graphql', { body: { type: 'graphql', query: '{ a }', variables: '{}', operationName: 'A' } }),
  ],
  folders: [
    {
      id: 'f',
      name: 'Admin',
      folders: [{ id: 'g', name: 'Deep', folders: [], requests: [req('Get user', 'HEAD', 'https://one.example.com/users/:userId')] }],
      requests: [],
    },
  ],
};

const RULES = {
  struct: 'error',
  'operation-operationId-unique': 'error',
  'operation-parameters-unique': 'error',
  'path-parameters-defined': 'error',
  'no-identical-paths': 'error',
} as const;

async function problemsOf(text: string) {
  const config = await createConfig({ rules: RULES } as never);
  const problems = await lintFromString({ source: text, absoluteRef: 'spec.yaml', config });
  return problems.map((p) => `${p.ruleId}: ${p.message} at ${p.location[0]?.pointer}`);
}

describe('generateOpenApiSpec', () => {
  const versions: SpecVersion[] = ['3.1', '3.0', '2.0'];
  const cases = versions.flatMap((version) => [
    [version, 'json', generateOpenApiJson(fixture, version)],
    [version, 'yaml', generateOpenApiYaml(fixture, version)],
  ]);

  it.each(cases)('%s as %s validates and lints clean', async (_version, _format, text) => {
    const document = parseJsonOrYaml(text) as object;
    await expect(SwaggerParser.validate(structuredClone(JSON.parse(JSON.stringify(document))))).resolves.toBeTruthy();
    expect(await problemsOf(text)).toEqual([]);
  });

  it.each(cases)('%s as %s keeps every digit of a body example', (_version, _format, text) => {
    expect(text).toContain('12345678901234567890');
    expect(text).not.toContain('12345678901234567000');
  });

  it('writes the {{baseUrl}} host as a server variable defaulting to the collection value', () => {
    const spec = generateOpenApiSpec({ ...fixture, requests: [fixture.requests[5]], folders: [] }, '3.0') as never as {
      servers: unknown;
      paths: Record<string, unknown>;
    };
    expect(spec.servers).toEqual([{ url: '{baseUrl}', variables: { baseUrl: { default: 'https://api.example.com/v1' } } }]);
    expect(Object.keys(spec.paths)).toEqual(['/users/{id}']);
    const v2 = generateOpenApiSpec({ ...fixture, requests: [fixture.requests[5]], folders: [] }, '2.0');
    expect(v2).toMatchObject({ host: 'api.example.com', basePath: '/v1', schemes: ['https'] });
  });

  it('gives a request on another base its own server and never a "/https://" path', () => {
    const spec = generateOpenApiSpec(fixture, '3.1') as { paths: Record<string, Record<string, { servers?: unknown }>> };
    expect(Object.keys(spec.paths).some((p) => p.includes('://'))).toBe(false);
    expect(spec.paths['/status'].get.servers).toEqual([{ url: 'https://two.example.com' }]);
  });

  it('merges paths that differ only in parameter names, keeps unique ids and one parameter per name', () => {
    const spec = generateOpenApiSpec(fixture, '3.0') as { paths: Record<string, Record<string, Record<string, unknown>>> };
    const user = spec.paths['/users/{id}'];
    expect(Object.keys(user)).toEqual(['get', 'delete', 'put', 'head']);
    expect([user.get.operationId, user.delete.operationId, user.head.operationId]).toEqual(['Get_user', 'Get_user_2', 'Get_user_3']);
    expect(user.get.parameters).toEqual([
      { name: 'id', in: 'path', required: true, description: 'The user', schema: { type: 'string', example: '42' } },
    ]);
    expect(user.head.tags).toEqual(['Admin/Deep']);
    const list = spec.paths['/users'].get.parameters as { name: string; in: string; schema?: { example?: string } }[];
    expect(list.map((p) => `${p.in}:${p.name}`)).toEqual(['query:page', 'header:X-Trace', 'header:Api-Key']);
    expect(list[2].schema).toEqual({ type: 'string' });
  });

  it('uses each version\'s null', () => {
    const nulls = (version: SpecVersion) => inferJsonSchema(null, version);
    expect([nulls('3.1'), nulls('3.0'), nulls('2.0')]).toEqual([{ type: 'null' }, { nullable: true }, { 'x-nullable': true }]);
  });

  it('names operations', () => {
    expect(makeOperationId('  Get (all) users!  ', 'get', '/users')).toBe('Get_all_users');
    expect(makeOperationId('', 'get', '/')).toBe('get_root');
  });

  it('stops inferring at depth 5 and keeps the later of two same-path operations', () => {
    expect(inferJsonSchema({ a: { b: { c: { d: { e: 1 } } } } })).toMatchObject({
      properties: { a: { properties: { b: { properties: { c: { properties: { d: { properties: { e: {} } } } } } } } } },
    });
    const twice = { ...fixture, requests: [req('First', 'GET', 'https://h/x'), req('Second', 'GET', 'https://h/x')], folders: [] };
    const spec = generateOpenApiSpec(twice) as { paths: Record<string, Record<string, { summary: string; operationId: string }>> };
    expect(spec.paths['/x'].get).toMatchObject({ summary: 'Second', operationId: 'Second' });
  });

  describe('keeps secrets out of body examples', () => {
    const secretVars = [{ id: 's', key: 'apiSecret', value: 'sk-live-9f8e7d', type: 'secret' as const }];
    const bodyDoc = (content: string, version: SpecVersion) =>
      generateOpenApiJson(
        {
          ...fixture,
          variables: secretVars,
          requests: [req('Login', 'POST', 'https://h.example.com/login', { body: { type: 'raw', subType: 'json', content } })],
          folders: [],
        },
        version,
      );
    const exampleOf = (text: string) => {
      const spec = JSON.parse(text);
      return spec.swagger
        ? spec.paths['/login'].post.parameters[0].schema.example
        : spec.paths['/login'].post.requestBody.content['application/json'].example;
    };
    it.each([
      ['a top-level member', '{"user":"ann","password":"hunter2"}', { user: 'ann', password: '' }, 'hunter2'],
      ['nested members, any case and dash', '{"a":{"b":{"Client-Secret":"cs-1","keep":1}}}', { a: { b: { 'Client-Secret': '', keep: 1 } } }, 'cs-1'],
      ['members inside arrays', '{"list":[{"token":"t-abc"},{"token":"t-def"}]}', { list: [{ token: '' }, { token: '' }] }, 't-abc'],
      ['everything under a secret member', '{"secret":{"v":"inner-x","n":[4242]}}', { secret: { v: '', n: [''] } }, 'inner-x'],
      ['a secret number keeping no digits', '{"api_key":12345678901234567890}', { api_key: '' }, '1234567890123'],
      ['a secret variable\'s value under any name', '{"note":"Bearer sk-live-9f8e7d"}', { note: '' }, 'sk-live-9f8e7d'],
      ['a whole {{var}} reference', '{"password":"{{password}}"}', { password: '{{password}}' }, null],
      ['text that is not JSON', '{"password": "hunter2",', '{"password": "hunter2",', null],
    ])('%s', (_name, content, expected, hidden) => {
      for (const version of ['3.1', '3.0', '2.0'] as SpecVersion[]) {
        const text = bodyDoc(content, version);
        expect(exampleOf(text)).toEqual(expected);
        if (hidden) expect(text).not.toContain(hidden);
      }
    });
  });

  it('writes YAML without anchors or aliases', () => {
    const text = generateOpenApiYaml(fixture, '3.0');
    expect(text).not.toMatch(/[&*]\w+\s*$/m);
    expect(parseYaml(text)).toBeTruthy();
  });
});
