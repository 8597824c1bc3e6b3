import { bodyText, provideSchemaValidator } from './responseApi';
import { createTestScriptApi } from './testApi';
import type { ScriptWorkerMessage, TestWorkerReply } from './types';
import { runScriptMessage, type WorkerRuntime } from './workerCore';

// Scripts name the assertion to use it; loading the validator for every
// script would slow each worker's start several times over.
const USES_SCHEMA = /jsonSchema/;

export async function runTestMessage(message: ScriptWorkerMessage, runtime: WorkerRuntime): Promise<TestWorkerReply> {
  if (USES_SCHEMA.test(String(message?.script ?? ''))) {
    try {
      provideSchemaValidator((await import('./jsonSchema')).validateJsonSchema);
    } catch {
      // the assertion then fails with its own message
    }
  }
  return runScriptMessage(message, runtime, (context, maps, recorder, console) => {
    const api = createTestScriptApi(context, maps, recorder);
    return [
      ['vk', 'pm', 'console', 'responseBody'],
      [api, api, console, bodyText(context.response?.body)],
    ];
  });
}
