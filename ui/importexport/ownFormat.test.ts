// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { importOwnCollection, parseOwnExport, detectOwnExportKind } from './ownFormat';
import { runImport } from './runImport';
import { DEFAULT_IMPORT_OPTIONS } from './openapi/importOpenApi';

const exportedRequest = {
  id: 'r1',
  name: 'Get user',
  method: 'patch',
  url: 'https://api.example.com/users/:id?x=1',
  params: [{ id: 'p', key: 'x', value: 1, enabled: true }],
  pathParams: [{ id: 'pp', key: 'id', value: '42', enabled: true, description: 'user id' }],
  headers: 'not a list',
  body: { type: 'raw', subType: 'json', content: '{"a":1}' },
  auth: { type: 'bearer', bearer: { token: '{{token}}' } },
  requestType: 'rest',
  preRequestScript: 'pm.variables.set("a", 1)',
  testScript: 'pm.test("ok", () => {})',
  description: 'Reads one user',
  examples: [{ id: 'e1', name: 'OK', response: { status: 200, statusText: 'OK', time: 1, size: 2, headers: {}, body: '{}' } }],
};

const file = (value: unknown) => JSON.stringify(value);

describe('own export reading', () => {
  it.each([
    ['', 'Empty content'],
    ['{', 'Invalid JSON'],
    ['[]', 'Unsupported Tivoro export format or version'],
    [file({ version: '1', type: 'request' }), 'Unsupported Tivoro export format or version'],
    [file({ version: 1, type: 'x' }), 'Unknown Tivoro export type'],
  ])('%s fails with "%s"', (text, message) => {
    expect(() => parseOwnExport(text)).toThrow(message);
  });

  it('keeps what the writer wrote, with new ids and sane defaults', () => {
    const parsed = parseOwnExport(file({ version: 1, type: 'request', request: exportedRequest }));
    if (parsed.kind !== 'request') throw new Error('kind');
    const { request } = parsed;
    expect(request.id).not.toBe('r1');
    expect(request).toMatchObject({
      method: 'PATCH',
      params: [{ key: 'x', value: '1', enabled: true }],
      pathParams: [{ key: 'id', value: '42', description: 'user id' }],
      headers: [],
      requestType: 'rest',
      preRequestScript: exportedRequest.preRequestScript,
      testScript: exportedRequest.testScript,
      description: 'Reads one user',
      examples: [{ name: 'OK' }],
    });
    expect(request.examples?.[0].id).not.toBe('e1');
  });

  it.each([
    [{ method: 'TRACE' }, 'GET'],
    [{ method: 7 }, 'GET'],
  ])('method %j reads as %s', (fields, method) => {
    const parsed = parseOwnExport(file({ version: 1, type: 'request', request: fields }));
    expect(parsed.kind === 'request' && parsed.request.method).toBe(method);
  });

  it('a body of unknown type reads as none', () => {
    const parsed = parseOwnExport(file({ version: 1, type: 'request', request: { body: { type: 'soap' } } }));
    expect(parsed.kind === 'request' && parsed.request.body).toEqual({ type: 'none' });
  });

  it('keeps folder descriptions and nesting', () => {
    const folder = { name: 'F', description: 'About F', folders: [{ name: 'Inner', requests: [{}] }], requests: [] };
    const parsed = parseOwnExport(file({ version: 1, type: 'folder', folder }));
    expect(parsed.kind === 'folder' && parsed.folder).toMatchObject({
      name: 'F',
      description: 'About F',
      folders: [{ name: 'Inner', requests: [{ name: 'Imported Request', method: 'GET', url: '' }] }],
    });
    expect(detectOwnExportKind(file({ version: 1, type: 'folder', folder }))).toBe('folder');
  });

  it('a request export without a target makes a collection with the export variables; a target drops them', () => {
    const text = file({
      version: 1,
      type: 'request',
      request: exportedRequest,
      collectionVariables: [{ key: 'token', value: '', type: 'secret', enabled: false }],
    });
    const wrapped = importOwnCollection(text);
    expect(wrapped.name).toBe('Imported - Get user');
    expect(wrapped.variables).toMatchObject([{ key: 'token', value: '', type: 'secret', enabled: false }]);
    const base = { text, format: 'tivoro' as const, options: DEFAULT_IMPORT_OPTIONS, workspaceId: 'ws', curlName: '' };
    expect(runImport({ ...base, targetCollectionId: '' })).toMatchObject({
      kind: 'collection',
      collection: { workspaceId: 'ws', name: 'Imported - Get user' },
    });
    const targeted = runImport({ ...base, targetCollectionId: 'c1' });
    expect(targeted).toMatchObject({ kind: 'request', collectionId: 'c1', request: { name: 'Get user' } });
  });
});
