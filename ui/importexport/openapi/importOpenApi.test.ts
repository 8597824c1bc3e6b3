// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Collection, Request } from '../../store/types';
import { exampleFromSchema } from './exampleFromSchema';
import { importOpenApi } from './importOpenApi';

const rows = (list: { key: string; value: string }[] | undefined) => (list ?? []).map((r) => [r.key, r.value]);
const only = (c: Collection): Request => {
  expect(c.requests).toHaveLength(1);
  return c.requests[0];
};
const doc3 = (paths: unknown, extra: Record<string, unknown> = {}) =>
  JSON.stringify({ openapi: '3.0.3', info: { title: 'T' }, servers: [{ url: 'https://api.example.com/v1/' }], paths, ...extra });

describe('importOpenApi', () => {
  it('Swagger 2 without schemes is https on host and base path; {id} becomes :id with a row', () => {
    const text = JSON.stringify({
      swagger: '2.0',
      host: 'api.example.com',
      basePath: '/v1',
      paths: { '/users/{id}': { get: { parameters: [{ name: 'id', in: 'path', type: 'integer', description: 'The id' }] } } },
    });
    const request = only(importOpenApi(text));
    expect(request.url).toBe('https://api.example.com/v1/users/:id');
    expect(request.pathParams).toMatchObject([{ key: 'id', value: '0', description: 'The id' }]);
  });

  it('names a path parameter so the ":name" form can hold it', () => {
    const request = only(importOpenApi(doc3({ '/files/{file-id}/{1st}': { get: {} } })));
    expect(request.url).toBe('https://api.example.com/v1/files/:file_id/:_1st');
  });

  it('merges path item and operation parameters, resolving references, with the query in the URL', () => {
    const text = doc3(
      {
        '/items': {
          parameters: [
            { name: 'limit', in: 'query', example: 5 },
            { $ref: '#/components/parameters/page~1size' },
          ],
          get: { parameters: [{ name: 'limit', in: 'query', example: 10 }, { name: 'q', in: 'query', schema: { type: 'string' } }] },
        },
      },
      { components: { parameters: { 'page/size': { name: 'size', in: 'query', schema: { default: 20 } } } } },
    );
    const request = only(importOpenApi(text));
    expect(rows(request.params)).toEqual([
      ['limit', '10'],
      ['size', '20'],
      ['q', 'string'],
    ]);
    expect(request.url).toBe('https://api.example.com/v1/items?limit=10&size=20&q=string');
  });

  it('a referenced path item imports like an inline one', () => {
    const text = doc3(
      { '/a': { $ref: '#/x-items/a' } },
      { 'x-items': { a: { post: { summary: 'Make' } } } },
    );
    expect(importOpenApi(text, { requestNaming: 'fallback', folderOrganization: 'flat' }).requests[0]).toMatchObject({
      method: 'POST',
      name: 'Make',
    });
  });

  it('xml listed before json: the content type is xml, the example comes from json', () => {
    const text = doc3({
      '/x': {
        post: {
          requestBody: {
            content: {
              'application/xml': { schema: { type: 'object' } },
              'application/json': { example: { big: 12345678901234567890 } },
            },
          },
        },
      },
    }).replace('"big":12345678901234567000', '"big":12345678901234567890');
    const request = only(importOpenApi(text));
    expect(rows(request.headers)).toEqual([['content-type', 'application/xml']]);
    expect(request.body).toEqual({ type: 'raw', subType: 'text', content: '{\n  "big": 12345678901234567890\n}' });
  });

  it('joins cookie parameters and cookie keys into one header; lower-cases header names', () => {
    const text = doc3(
      {
        '/c': {
          get: {
            parameters: [
              { name: 'a', in: 'cookie', example: '1' },
              { name: 'b', in: 'cookie', example: '2' },
              { name: 'X-Trace', in: 'header', example: 't' },
            ],
            responses: { 200: { content: { 'text/plain': {}, 'application/json': {} } } },
            security: [{ session: [], bearer: [] }],
          },
        },
      },
      {
        components: {
          securitySchemes: {
            session: { type: 'apiKey', in: 'cookie', name: 'sid' },
            bearer: { type: 'http', scheme: 'bearer' },
          },
        },
      },
    );
    expect(rows(only(importOpenApi(text)).headers)).toEqual([
      ['accept', 'application/json'],
      ['x-trace', 't'],
      ['authorization', 'Bearer <token>'],
      ['cookie', 'a=1; b=2; sid=<session-value>'],
    ]);
  });

  it('server variables take their defaults', () => {
    const text = JSON.stringify({
      openapi: '3.1.0',
      servers: [{ url: 'https://{region}.example.com/{v}', variables: { region: { default: 'eu' }, v: { default: 'v2' } } }],
      paths: { '/p': { get: {} } },
    });
    expect(only(importOpenApi(text)).url).toBe('https://eu.example.com/v2/p');
  });

  it('form media types and Swagger 2 formData give form bodies without a fixed multipart type', () => {
    const multipart = doc3({
      '/up': {
        post: {
          requestBody: {
            content: { 'multipart/form-data': { schema: { type: 'object', properties: { name: { example: 'n' }, n: { type: 'integer' } } } } },
          },
        },
      },
    });
    const request = only(importOpenApi(multipart));
    expect(request.body.type).toBe('form-data');
    expect(request.body.type === 'form-data' && rows(request.body.pairs)).toEqual([
      ['name', 'n'],
      ['n', '0'],
    ]);
    expect(request.headers).toEqual([]);

    const swagger = JSON.stringify({
      swagger: '2.0',
      host: 'h',
      paths: { '/f': { post: { consumes: ['application/x-www-form-urlencoded'], parameters: [{ name: 'a', in: 'formData', type: 'string', default: 'x' }] } } },
    });
    const form = only(importOpenApi(swagger));
    expect(form.body.type === 'x-www-form-urlencoded' && rows(form.body.pairs)).toEqual([['a', 'x']]);
  });

  it('keeps a 20-digit example in rows and bodies, from YAML too', () => {
    const yaml = [
      'openapi: 3.0.0',
      'paths:',
      '  /n:',
      '    post:',
      '      parameters:',
      '        - {name: id, in: query, example: 12345678901234567890}',
      '      requestBody:',
      '        content:',
      '          application/json:',
      '            schema: {type: object, properties: {n: {type: integer, example: 12345678901234567890}}}',
    ].join('\n');
    const request = only(importOpenApi(yaml));
    expect(rows(request.params)).toEqual([['id', '12345678901234567890']]);
    expect(request.body).toMatchObject({ content: '{\n  "n": 12345678901234567890\n}' });
  });

  it('organises folders by tags or by path segments', () => {
    const text = doc3({ '/a/x': { get: { tags: ['one'] } }, '/b': { get: { tags: ['two'] }, post: {} } });
    expect(importOpenApi(text, { requestNaming: 'url', folderOrganization: 'tags' })).toMatchObject({
      requests: [{ method: 'POST' }],
      folders: [{ name: 'one' }, { name: 'two' }],
    });
    expect(importOpenApi(text, { requestNaming: 'url', folderOrganization: 'paths' }).folders.map((f) => f.name)).toEqual(['a', 'b']);
  });

  it.each([['null'], ['{}'], ['{"info": {}}']])('%s is not a document', (text) => {
    expect(() => importOpenApi(text)).toThrow('Not a valid openapi/Swagger document');
  });
});

describe('exampleFromSchema', () => {
  it('stops a recursive schema with null at depth 6', () => {
    const doc = { components: { schemas: { Node: { type: 'object', properties: { child: { $ref: '#/components/schemas/Node' } } } } } };
    let value = exampleFromSchema({ $ref: '#/components/schemas/Node' }, doc) as Record<string, unknown> | null;
    let depth = 0;
    while (value && typeof value === 'object') {
      value = value.child as Record<string, unknown> | null;
      depth += 1;
    }
    expect(value).toBeNull();
    expect(depth).toBe(3);
  });

  it('bounds a wide schema instead of expanding it exponentially', () => {
    const properties: Record<string, unknown> = {};
    for (let i = 0; i < 30; i++) properties['p' + i] = { $ref: '#/s' };
    const doc = { s: { type: 'object', properties } };
    const started = JSON.stringify(exampleFromSchema({ $ref: '#/s' }, doc));
    expect(started.length).toBeLessThan(1_000_000);
  });

  it.each([
    [{ enum: ['a', 'b'] }, 'a'],
    [{ oneOf: [{ type: 'boolean' }] }, false],
    [{ allOf: [{ properties: { a: { type: 'integer' } } }, { properties: { b: { type: 'string' } } }] }, { a: 0, b: 'string' }],
    [{ type: 'array', items: { type: 'number' } }, [0]],
    [{ type: 'string', format: 'email' }, 'user@example.com'],
    [{ type: ['null', 'string'] }, 'string'],
  ])('%j gives %j', (schema, expected) => {
    expect(exampleFromSchema(schema, {})).toEqual(expected);
  });
});
