// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Collection } from '../../store/types';
import { parseOwnExport } from '../ownFormat';
import {
  buildCollectionExport,
  buildRequestExport,
  exportFileName,
  exportRequestToFile,
  saveJsonExport,
} from './exportFile';

const saveFile = vi.fn();
vi.mock('../../bridge/desktopAPI', () => ({ desktopAPI: () => ({ saveFile }) }));
beforeEach(() => saveFile.mockReset());

const request = {
  id: 'r1',
  name: 'Get',
  method: 'GET' as const,
  url: 'https://h/users/:id',
  params: [],
  pathParams: [{ id: 'p', key: 'id', value: '7', enabled: true }],
  headers: [],
  body: { type: 'none' as const },
  preRequestScript: 'a()',
  testScript: 'b()',
  examples: [{ id: 'e', name: 'Ok', response: { status: 200, statusText: 'OK', time: 1, size: 1, headers: {}, body: '' } }],
};
const collection: Collection = {
  id: 'c1',
  name: 'My API (v2)',
  workspaceId: 'ws1',
  requests: [request],
  folders: [{ id: 'f', name: 'F', description: 'About', folders: [], requests: [] }],
  variables: [
    { id: 'v1', key: 'token', value: 'abc', initialValue: 'abc', type: 'secret' },
    { id: 'v2', key: 'base', value: 'https://h' },
  ],
};

describe('own export', () => {
  it('blanks secret variables only, with keys in order', () => {
    const record = buildCollectionExport(collection, [{ id: 'ws1', name: 'Work' }]);
    expect(Object.keys(record)).toEqual(['type', 'version', 'workspace', 'collection']);
    expect(record.workspace).toEqual({ id: 'ws1', name: 'Work' });
    const { variables } = (record as { collection: Collection }).collection;
    expect(variables).toMatchObject([{ value: '', initialValue: '' }, { value: 'https://h' }]);
    expect(collection.variables?.[0].value).toBe('abc');
  });

  it('a request export without variables carries []; no workspace list gives null', () => {
    const record = buildRequestExport({ ...collection, variables: undefined }, request);
    expect(Object.keys(record)).toEqual(['type', 'version', 'workspace', 'collectionId', 'request', 'collectionVariables']);
    expect(record).toMatchObject({ workspace: null, collectionVariables: [] });
  });

  it('names files after the kind, the safe name and the time', () => {
    expect(exportFileName('collection', 'My API (v2)', new Date('2025-01-02T03:04:05.678Z'))).toBe(
      'collection-my_api__v2_-2025-01-02T03-04-05-678Z.json',
    );
  });

  it.each([
    [{ success: true, filePath: '/tmp/x.json' }, { success: true, filePath: '/tmp/x.json' }],
    [{ success: false, error: 'disk full' }, { success: false, error: 'disk full' }],
    [{}, { success: false, canceled: true }],
  ])('maps the host answer %j', async (answer, expected) => {
    saveFile.mockResolvedValue(answer);
    expect(await saveJsonExport(buildCollectionExport(collection), 'x.json')).toEqual(expected);
  });

  it('a thrown Error gives its message, anything else "Export failed"', async () => {
    const failWith = (thrown: unknown) =>
      saveFile.mockImplementation(() => {
        throw thrown;
      });
    failWith(new Error('x'));
    const fromError = await saveJsonExport(buildCollectionExport(collection), 'x.json');
    failWith('not an error');
    const fromText = await saveJsonExport(buildCollectionExport(collection), 'x.json');
    saveFile.mockReset();
    expect([fromError, fromText]).toEqual([
      { success: false, error: 'x' },
      { success: false, error: 'Export failed' },
    ]);
  });

  it('writes 2-space JSON that the importer reads back with scripts, examples and path parameters', async () => {
    saveFile.mockResolvedValue({ success: true, filePath: '/tmp/r.json' });
    await exportRequestToFile(collection, request);
    const [{ content, defaultPath, filters }] = saveFile.mock.calls[0];
    expect(content.startsWith('{\n  "type": "request"')).toBe(true);
    expect(defaultPath).toMatch(/^request-get-.*\.json$/);
    expect(filters).toEqual([{ name: 'JSON', extensions: ['json'] }]);
    const back = parseOwnExport(content);
    expect(back.kind === 'request' && back.request).toMatchObject({
      pathParams: [{ key: 'id', value: '7' }],
      preRequestScript: 'a()',
      testScript: 'b()',
      examples: [{ name: 'Ok' }],
    });
  });
});
