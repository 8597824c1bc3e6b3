// The one long-lived formatter worker: formats large bodies, collects JSONPath
// suggestions and runs JSONPath queries off the page's thread.
import { createFormatterHandler, type FormatterRequest } from './formatterProtocol';
import { pause } from './turn';

const scope = self as unknown as DedicatedWorkerGlobalScope;
const handle = createFormatterHandler();

/**
 * Work no answer waits for (see the handler's `idle`) starts once no message
 * came for this long. While slices keep coming, the next is usually queued
 * already, and a step between two would hold it up: only a quiet worker is idle.
 */
const QUIET_MS = 4;
let messages = 0;
let quiet: ReturnType<typeof setTimeout> | undefined;
/** Steps, each in a turn of its own, until a message comes or nothing is left. */
const whileQuiet = (seen: number) => {
  if (seen === messages && handle.idle()) void pause().then(() => whileQuiet(seen));
};

scope.onmessage = (event: MessageEvent<FormatterRequest>) => {
  messages++;
  clearTimeout(quiet);
  const answer = handle(event.data);
  if (answer) {
    const { transfer, ...reply } = answer;
    scope.postMessage(reply, transfer ?? []);
  }
  quiet = setTimeout(() => whileQuiet(messages), QUIET_MS);
};
