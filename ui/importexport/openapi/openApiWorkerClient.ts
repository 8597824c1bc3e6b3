// The page side of the import worker, which detects the format of large texts
// and reads OpenAPI documents off the main thread: made on first use and kept
// for the page's lifetime, calls matched to replies by number. An uploaded
// file goes to the worker as itself, which reads it there; pasted text as
// UTF-8 bytes whose buffer is transferred. Cloning, even encoding, a 13 MB
// string blocked the page for about a second each. Where no worker can be made
// (or it fails to load) the call runs on the page instead.
import type { Collection } from '../../store/types';
import { detectImportFormat, type ImportFormat } from '../detectFormat';
import { importOpenApi, type ImportOptions } from './importOpenApi';
import { LazyWorker, type WorkerLike } from '../../shell/lazyWorker';

/** The text as UTF-8 bytes, or the file it was read from. */
export type ImportSource = ArrayBuffer | Blob;

export type OpenApiImportCall =
  | { id: number; kind: 'import'; source: ImportSource; options: ImportOptions }
  | { id: number; kind: 'detect'; source: ImportSource; fileName: string | null };

export type OpenApiImportReply =
  | { id: number; ok: true; collection: Collection }
  | { id: number; ok: true; format: ImportFormat | null }
  | { id: number; ok: false; message: string };

/** What the client needs of a worker; tests hand in their own. */
export interface ImportWorkerLike extends WorkerLike {
  postMessage(message: OpenApiImportCall, transfer: Transferable[]): void;
}

export type ImportWorkerFactory = () => ImportWorkerLike | null;

interface Pending {
  /** The same work on the page, for when the worker breaks. */
  onPage: () => unknown;
  resolve: (value: any) => void;
  reject: (error: Error) => void;
}

let nextId = 1;
const pending = new Map<number, Pending>();

const importWorker = new LazyWorker<OpenApiImportReply>(
  () => (typeof Worker === 'undefined' ? null : new Worker(new URL('./importOpenApi.worker.ts', import.meta.url), { type: 'module' })),
  {
    onReply(reply) {
      const entry = reply && pending.get(reply.id);
      if (!reply || !entry) return;
      pending.delete(reply.id);
      if (!reply.ok) entry.reject(new Error(reply.message));
      else entry.resolve('collection' in reply ? reply.collection : reply.format);
    },
    onFailure: () => dropWorker(),
    failedText: 'Import worker failed',
    unreadableText: 'Import worker could not read a message',
  },
);

function runOnPage<T>(work: () => T): Promise<T> {
  return new Promise((resolve, reject) => {
    try {
      resolve(work());
    } catch (error) {
      reject(error instanceof Error ? error : new Error(String(error)));
    }
  });
}

/** A worker that broke (failed to load, or sent what cannot be read) is dropped; its calls finish on the page. */
function dropWorker(): void {
  importWorker.drop();
  const waiting = [...pending.values()];
  pending.clear();
  for (const entry of waiting) runOnPage(entry.onPage).then(entry.resolve, entry.reject);
}

/** `file`, when given, is where `text` was read from. */
function call<T>(
  text: string,
  file: Blob | null | undefined,
  make: (id: number, source: ImportSource) => OpenApiImportCall,
  onPage: () => T,
): Promise<T> {
  const target = importWorker.get();
  if (!target) return runOnPage(onPage);
  const source = file ?? (new TextEncoder().encode(text).buffer as ArrayBuffer);
  const message = make(nextId++, source);
  return new Promise((resolve, reject) => {
    pending.set(message.id, { onPage, resolve, reject });
    try {
      target.postMessage(message, source instanceof ArrayBuffer ? [source] : []);
    } catch {
      pending.delete(message.id);
      runOnPage(onPage).then(resolve, reject);
    }
  });
}

/** The collection an OpenAPI or Swagger text describes, worked out in the worker. */
export function importOpenApiOffThread(text: string, options: ImportOptions, file?: Blob | null): Promise<Collection> {
  return call(text, file, (id, source) => ({ id, kind: 'import', source, options }), () => importOpenApi(text, options));
}

/** `detectImportFormat` in the worker, which keeps the parsed value for the import that follows. */
export function detectImportFormatOffThread(text: string, fileName: string | null, file?: Blob | null): Promise<ImportFormat | null> {
  return call(text, file, (id, source) => ({ id, kind: 'detect', source, fileName }), () => detectImportFormat(text, fileName));
}

/** Tests only: the factory the next worker comes from (null gives the real one); drops the current worker. */
export function setImportWorkerFactoryForTests(next: ImportWorkerFactory | null): void {
  pending.clear();
  importWorker.setFactory(next);
}
