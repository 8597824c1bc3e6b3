// The one long-lived formatter worker: formats large bodies, collects JSONPath
// suggestions and runs JSONPath queries off the page's thread.
import { createFormatterHandler, type FormatterRequest } from './formatterProtocol';
import { pause } from './turn';

const scope = self as unknown as DedicatedWorkerGlobalScope;
const handle = createFormatterHandler();

// Work no answer waits for runs a step at a time, each in a turn queued
// behind the messages already there.
let idleQueued = false;
const queueIdle = () => {
  if (idleQueued) return;
  idleQueued = true;
  void pause().then(() => {
    idleQueued = false;
    if (handle.idle()) queueIdle();
  });
};

scope.onmessage = (event: MessageEvent<FormatterRequest>) => {
  const answer = handle(event.data);
  if (answer) {
    const { transfer, ...reply } = answer;
    scope.postMessage(reply, transfer ?? []);
  }
  queueIdle();
};
