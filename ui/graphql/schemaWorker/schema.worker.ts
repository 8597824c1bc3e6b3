// The schema worker: builds big schemas and checks queries off the page's thread.
import type { SchemaWorkRequest } from './protocol';
import { createSchemaWork } from './schemaWork';

const scope = self as unknown as DedicatedWorkerGlobalScope;
const handle = createSchemaWork();

scope.onmessage = (event: MessageEvent<SchemaWorkRequest>) => {
  scope.postMessage(handle(event.data));
};
