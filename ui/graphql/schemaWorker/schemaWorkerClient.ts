// The page side of the schema worker: made on first use, one for the page's
// lifetime. The worker builds its own copy of every schema the page loads, at
// the same time as the page builds its own, and checks queries against it, so
// validating a big schema and every query never holds up typing.
import type { GraphQLSchema } from 'graphql';
import type { SchemaFormat, SchemaWorkReply, SchemaWorkRequest, WireDiagnostic } from './protocol';
import { diagnoseQuery } from './schemaWork';
import { pause } from '../../response/turn';
import { afterNextPaint } from '../../store/nextFrame';
import { LazyWorker, type WorkerFactory, type WorkerLike } from '../../shell/lazyWorker';

export type SchemaWorkerLike = WorkerLike;
export type SchemaWorkerFactory = WorkerFactory;

type Request = SchemaWorkRequest extends infer R ? (R extends unknown ? Omit<R, 'id'> : never) : never;

let nextId = 1;
let nextSchemaId = 1;
const pending = new Map<number, (reply: SchemaWorkReply) => void>();
// The worker's id of each schema the page built beside it.
const schemaIds = new WeakMap<GraphQLSchema, number>();
// Schemas whose text is not yet all posted to the worker: what posts the rest at once.
const unposted = new WeakMap<GraphQLSchema, () => void>();

const schemaWorker = new LazyWorker<SchemaWorkReply>(
  () => (typeof Worker === 'undefined' ? null : new Worker(new URL('./schema.worker.ts', import.meta.url), { type: 'module' })),
  {
    onReply(reply) {
      const resolve = reply && typeof reply === 'object' ? pending.get(reply.id) : undefined;
      if (!reply || !resolve) return;
      pending.delete(reply.id);
      resolve(reply);
    },
    onFailure: (message) => dropWorker(message),
    failedText: 'Schema worker failed',
    unreadableText: 'Schema worker could not read a message',
  },
);

/** Ends the worker; its calls answer as if it held nothing, and the next call makes a new one. */
function dropWorker(error: string): void {
  schemaWorker.drop();
  const waiting = [...pending.entries()];
  pending.clear();
  for (const [id, resolve] of waiting) resolve({ id, ok: false, error, missing: true });
}

/** Makes the worker ahead of its first request, where it is not yet made. */
export function startSchemaWorker(): void {
  schemaWorker.get();
}

/** Posts a request; null where there is no worker or the post fails. */
function call(request: Request): Promise<SchemaWorkReply> | null {
  const target = schemaWorker.get();
  if (!target) return null;
  const id = nextId++;
  return new Promise<SchemaWorkReply>((resolve) => {
    pending.set(id, resolve);
    try {
      target.postMessage({ ...request, id });
    } catch (error) {
      pending.delete(id);
      resolve({ id, ok: false, error: error instanceof Error ? error.message : String(error), missing: true });
    }
  });
}

/** The text goes to the worker in pieces of this many characters, one a turn: a copy of 19 MB at once held the page 130 ms. */
export const POST_PIECE_CHARS = 2 * 1024 * 1024;

/**
 * Builds a schema in the page with `build`; the worker builds its own copy
 * from the same text. The page's copy is not validated here: the worker
 * validates its own, and the page validates its copy only if it ever has to
 * check a query itself. The text goes to the worker once the page has drawn
 * its next frame (its copy and the worker's making held back the frame that
 * shows the schema), a piece a turn; a query checked before it is all there
 * sends the rest at once.
 */
export function buildBesideWorker(format: SchemaFormat, text: string, build: () => GraphQLSchema, pieceChars = POST_PIECE_CHARS): GraphQLSchema {
  const schema = build();
  const schemaId = nextSchemaId++;
  schemaIds.set(schema, schemaId);
  let at = 0;
  /** Posts the next piece; answers whether posting is over. */
  const postPiece = (): boolean => {
    const end = Math.min(text.length, at + Math.max(1, pieceChars));
    const last = end >= text.length;
    const piece = text.slice(at, end);
    at = end;
    const posted = call(last ? { type: 'load', schemaId, format, text: piece } : { type: 'part', schemaId, text: piece });
    if (!posted) schemaIds.delete(schema);
    if (last || !posted) unposted.delete(schema);
    return last || !posted;
  };
  const flush = () => {
    while (unposted.get(schema) === flush && !postPiece());
  };
  const step = () => {
    if (unposted.get(schema) === flush && !postPiece()) void pause().then(step);
  };
  unposted.set(schema, flush);
  afterNextPaint(step);
  return schema;
}

/** The query's problems against the schema: in the worker when it holds the schema, else in the page. */
export async function lintQuery(schema: GraphQLSchema, query: string): Promise<WireDiagnostic[]> {
  unposted.get(schema)?.();
  const schemaId = schemaIds.get(schema);
  const asked = schemaId === undefined ? null : call({ type: 'lint', schemaId, query });
  if (asked) {
    const reply = await asked;
    if (reply.ok) return reply.diagnostics ?? [];
    if (!reply.missing) return [];
    schemaIds.delete(schema);
  }
  return diagnoseQuery(schema, query);
}

/** Test seam: swaps the worker factory and drops the current worker. */
export function setSchemaWorkerFactory(next: SchemaWorkerFactory | null): void {
  dropWorker('Schema worker replaced');
  schemaWorker.setFactory(next);
}
