// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_IMPORT_OPTIONS } from './importOpenApi';
import {
  detectImportFormatOffThread,
  importOpenApiOffThread,
  setImportWorkerFactoryForTests,
  type ImportWorkerLike,
  type OpenApiImportCall,
} from './openApiWorkerClient';

const doc = (title: string) => JSON.stringify({ openapi: '3.0.0', info: { title, version: '1' }, paths: { '/a': { get: {} } } });

/** A worker whose replies the test sends by hand. */
function fakeWorker() {
  const listeners: Record<string, ((event: any) => void)[]> = {};
  const posted: OpenApiImportCall[] = [];
  const transfers: Transferable[][] = [];
  const worker: ImportWorkerLike = {
    postMessage: (call, transfer) => {
      posted.push(call);
      transfers.push(transfer);
    },
    terminate: vi.fn(),
    addEventListener: (type, listener) => void (listeners[type] ??= []).push(listener),
  };
  const emit = (type: string, event: unknown) => listeners[type]?.forEach((l) => l(event));
  return { worker, posted, transfers, emit };
}

afterEach(() => {
  setImportWorkerFactoryForTests(null);
  vi.unstubAllGlobals();
});

describe('importOpenApiOffThread', () => {
  it('makes one worker on first use and matches replies to calls by number', async () => {
    const fake = fakeWorker();
    const factory = vi.fn(() => fake.worker);
    setImportWorkerFactoryForTests(factory);
    expect(factory).not.toHaveBeenCalled();
    const first = importOpenApiOffThread(doc('One'), DEFAULT_IMPORT_OPTIONS);
    const second = importOpenApiOffThread(doc('Two'), DEFAULT_IMPORT_OPTIONS);
    expect(factory).toHaveBeenCalledTimes(1);
    // The text travels as UTF-8 bytes whose buffer is handed over, not copied.
    expect(fake.posted.map((c) => new TextDecoder().decode(c.source as ArrayBuffer))).toEqual([doc('One'), doc('Two')]);
    expect(fake.transfers).toEqual(fake.posted.map((c) => [c.source]));
    // Answered out of order, and a stray reply is ignored.
    fake.emit('message', { data: { id: 999, ok: true, collection: { name: 'Stray' } } });
    fake.emit('message', { data: { id: fake.posted[1].id, ok: false, message: 'Not a valid openapi/Swagger document' } });
    fake.emit('message', { data: { id: fake.posted[0].id, ok: true, collection: { name: 'One' } } });
    await expect(first).resolves.toEqual({ name: 'One' });
    await expect(second).rejects.toThrow('Not a valid openapi/Swagger document');
  });

  it.each([
    ['no worker can be made', () => null],
    ['making the worker throws', () => { throw new Error('no module workers'); }],
  ])('imports on the page when %s', async (_name, factory) => {
    setImportWorkerFactoryForTests(factory);
    await expect(importOpenApiOffThread(doc('Here'), DEFAULT_IMPORT_OPTIONS)).resolves.toMatchObject({ name: 'Here' });
    await expect(detectImportFormatOffThread(doc('Here'), null)).resolves.toBe('openapi');
  });

  it.each(['error', 'messageerror'])('finishes waiting calls on the page after a worker %s, then makes a new worker', async (kind) => {
    const broken = fakeWorker();
    const healthy = fakeWorker();
    const factory = vi.fn().mockReturnValueOnce(broken.worker).mockReturnValueOnce(healthy.worker);
    setImportWorkerFactoryForTests(factory);
    const waiting = importOpenApiOffThread(doc('Rescued'), DEFAULT_IMPORT_OPTIONS);
    broken.emit(kind, { preventDefault: () => {} });
    await expect(waiting).resolves.toMatchObject({ name: 'Rescued' });
    expect(broken.worker.terminate).toHaveBeenCalled();
    void importOpenApiOffThread(doc('Next'), DEFAULT_IMPORT_OPTIONS);
    expect(healthy.posted).toHaveLength(1);
  });

  it('the worker program answers a document with its collection and a bad one with the import error', async () => {
    // The worker's own scope, wired back to the client as a real worker would be.
    const toClient: ((event: unknown) => void)[] = [];
    const toWorker: ((event: unknown) => void)[] = [];
    vi.stubGlobal('self', {
      addEventListener: (_type: string, listener: (event: unknown) => void) => toWorker.push(listener),
      postMessage: (data: unknown) => queueMicrotask(() => toClient.forEach((l) => l({ data }))),
    });
    await import('./importOpenApi.worker');
    setImportWorkerFactoryForTests(() => ({
      postMessage: (call, transfer) => queueMicrotask(() => toWorker.forEach((l) => l({ data: structuredClone(call, { transfer }) }))),
      terminate: () => {},
      addEventListener: (type, listener) => void (type === 'message' && toClient.push(listener)),
    }));
    const collection = await importOpenApiOffThread(doc('Worked'), DEFAULT_IMPORT_OPTIONS);
    expect(collection).toMatchObject({ name: 'Worked', requests: [{ method: 'GET', url: '/a' }] });
    await expect(importOpenApiOffThread('openapi: [unclosed', DEFAULT_IMPORT_OPTIONS)).rejects.toThrow(
      'Failed to parse content as JSON or YAML',
    );
    // Detection answers each format; é and 日本 survive the trip as bytes.
    await expect(detectImportFormatOffThread(doc('Café 日本'), null)).resolves.toBe('openapi');
    await expect(detectImportFormatOffThread(JSON.stringify({ info: {}, item: [] }), null)).resolves.toBe('postman');
    await expect(detectImportFormatOffThread('{"a":1}', 'my-openapi.json')).resolves.toBe('openapi');
    await expect(detectImportFormatOffThread('{"a":1}', null)).resolves.toBeNull();
    await expect(importOpenApiOffThread(doc('Café 日本'), DEFAULT_IMPORT_OPTIONS)).resolves.toMatchObject({ name: 'Café 日本' });
    // An uploaded file is read in the worker, not on the page.
    const file = new Blob([doc('From file')]);
    await expect(detectImportFormatOffThread('', 'x.json', file)).resolves.toBe('openapi');
    await expect(importOpenApiOffThread('', DEFAULT_IMPORT_OPTIONS, file)).resolves.toMatchObject({ name: 'From file' });
  });
});
