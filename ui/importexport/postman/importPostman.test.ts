// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { importPostman } from './importPostman';

const collection = {
  info: { name: 'Shop', description: { content: 'All of **it**', type: 'text/markdown' }, schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' },
  auth: { type: 'bearer', bearer: [{ key: 'token', value: '{{token}}' }] },
  variable: [{ key: 'base', value: 'https://api.test' }, { key: 'secret', value: 's', type: 'secret', disabled: true }],
  item: [
    {
      name: 'Admin',
      description: { content: 'Admin only' },
      auth: { type: 'basic', basic: { username: 'root', password: 'pw' } },
      item: [
        { name: 'Inherits basic', request: { method: 'get', url: 'https://x/a' } },
        { name: 'Digest asks for something else', request: { url: 'https://x/b', auth: { type: 'digest', digest: [] } } },
      ],
    },
    {
      name: 'Raw-less URL',
      request: {
        method: 'POST',
        description: { content: 'Makes a user' },
        header: [
          { key: 'X-Off', value: '1', disabled: true },
          { key: 'Content-Type', value: 'application/vnd.api+json' },
        ],
        url: { protocol: 'https', host: ['api', 'test'], port: '8443', path: ['v1', '', 'users'], query: [{ key: 'q', value: 'a b', disabled: true }] },
        body: { mode: 'raw', raw: '{"a":1}' },
        auth: { type: 'apikey', apikey: [{ key: 'key', value: 'X-Key' }, { key: 'value', value: 'k' }, { key: 'in', value: 'query' }] },
      },
      event: [{ listen: 'test', script: { exec: ['pm.test("x", () => {});', ''] } }],
    },
    { name: 'Text request', request: 'https://x/plain' },
  ],
};

describe('importPostman', () => {
  const imported = importPostman(JSON.stringify(collection));
  const [admin] = imported.folders;
  const [rawless, plain] = imported.requests;

  it('reads descriptions given as objects', () => {
    expect(imported.description).toBe('All of **it**');
    expect(admin.description).toBe('Admin only');
    expect(rawless.description).toBe('Makes a user');
  });

  it('gives folder auth to requests that inherit, and "none" to an unconvertible type', () => {
    expect(admin.requests[0].auth).toEqual({ type: 'basic', basic: { username: 'root', password: 'pw' } });
    expect(admin.requests[1].auth).toEqual({ type: 'none' });
    expect(imported.auth).toEqual({ type: 'bearer', bearer: { token: '{{token}}' } });
  });

  it('converts apikey auth', () => {
    expect(rawless.auth).toEqual({ type: 'apikey', apikey: { key: 'X-Key', value: 'k', addTo: 'query' } });
  });

  it('builds a raw-less URL from protocol, host, port and path; keeps disabled rows disabled', () => {
    expect(rawless.url).toBe('https://api.test:8443/v1/users?q=a%20b');
    expect(rawless.params).toMatchObject([{ key: 'q', value: 'a b', enabled: false }]);
    expect(rawless.headers).toMatchObject([
      { key: 'X-Off', enabled: false },
      { key: 'Content-Type', enabled: true },
    ]);
    expect(rawless.body).toEqual({ type: 'raw', subType: 'json', content: '{"a":1}' });
    expect(rawless.testScript).toBe('pm.test("x", () => {});');
  });

  it('a request given as text is a GET of that URL', () => {
    expect(plain).toMatchObject({ name: 'Text request', method: 'GET', url: 'https://x/plain' });
  });

  it('reads variables', () => {
    expect(imported.variables).toMatchObject([
      { key: 'base', value: 'https://api.test', enabled: true, type: 'default' },
      { key: 'secret', enabled: false, type: 'secret' },
    ]);
  });

  it('needs info', () => {
    expect(() => importPostman('{"item": []}')).toThrow('Not a valid Postman collection');
  });
});
