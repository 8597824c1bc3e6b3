// Detects the format of large import texts and reads OpenAPI or Swagger
// documents off the page's main thread: a large description takes seconds to
// parse and convert, and the dialog must keep answering meanwhile. Detection
// keeps its parsed value, so the import of the same text does not parse again.
import { detectImportFormat } from '../detectFormat';
import { importOpenApi } from './importOpenApi';
import type { OpenApiImportCall, OpenApiImportReply } from './openApiWorkerClient';

const decoder = new TextDecoder();

async function textOf(source: unknown): Promise<string> {
  if (typeof Blob !== 'undefined' && source instanceof Blob) return source.text();
  return decoder.decode(source as ArrayBuffer);
}

self.addEventListener('message', async (event: MessageEvent<OpenApiImportCall>) => {
  const call = event.data ?? ({} as OpenApiImportCall);
  const { id } = call;
  let reply: OpenApiImportReply;
  try {
    const text = await textOf(call.source);
    reply =
      call.kind === 'detect'
        ? { id, ok: true, format: detectImportFormat(text, call.fileName) }
        : { id, ok: true, collection: importOpenApi(text, call.options) };
  } catch (error) {
    reply = { id, ok: false, message: error instanceof Error ? error.message : String(error) };
  }
  (self as unknown as Worker).postMessage(reply);
});
