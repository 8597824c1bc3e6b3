// The one long-lived formatter worker: formats large bodies, collects JSONPath
// suggestions and runs JSONPath queries off the page's thread.
import { createFormatterHandler, type FormatterRequest } from './formatterProtocol';

const scope = self as unknown as DedicatedWorkerGlobalScope;
const handle = createFormatterHandler();

scope.onmessage = (event: MessageEvent<FormatterRequest>) => {
  const answer = handle(event.data);
  if (!answer) return;
  const { transfer, ...reply } = answer;
  scope.postMessage(reply, transfer ?? []);
};
