// The shared body of the two worker programs: lock the scope down, take one
// message, run the script, post one reply.
import { lockDownScope } from './isolation';
import type { WorkerRuntime } from './workerCore';
import type { ScriptWorkerMessage } from './types';

type Post = (reply: unknown) => void;

// A value a script set that cannot be cloned travels as its text.
function cloneable(map: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(map)) {
    let value: unknown;
    try {
      value = structuredClone(map[key]);
    } catch {
      value = String(map[key]);
    }
    Object.defineProperty(out, key, { value, enumerable: true, writable: true, configurable: true });
  }
  return out;
}

/** A practice run reports no rejections: none of its own can happen, and the real run watches its own. */
const unwatched: WorkerRuntime = { watchUnhandledRejections: () => () => undefined };

/**
 * `practice`, when given, is run once while the worker waits for its message:
 * the engine compiles a function the first time it is called, so the code the
 * common scripts call is compiled here, before the user's script is timed.
 * It runs on its own maps and reaches nothing the script's run sees.
 */
export function serveOneScript(
  run: (message: ScriptWorkerMessage, runtime: WorkerRuntime) => Promise<Record<string, unknown>>,
  practice?: ScriptWorkerMessage,
): void {
  const scope = self as unknown as DedicatedWorkerGlobalScope;
  const post: Post = scope.postMessage.bind(scope);
  let report: ((reason: unknown) => void) | null = null;
  scope.addEventListener('unhandledrejection', (event) => {
    event.preventDefault();
    report?.(event.reason);
  });
  const runtime: WorkerRuntime = {
    watchUnhandledRejections(onReason) {
      report = onReason;
      return () => {
        report = null;
      };
    },
  };
  let taken = false;
  // A listener, not onmessage: the lock-down below removes onmessage itself.
  scope.addEventListener('message', (event: MessageEvent<ScriptWorkerMessage>) => {
    if (taken) return;
    taken = true;
    void run(event.data, runtime).then((reply) => {
      try {
        post(reply);
      } catch {
        post({
          ...reply,
          environment: cloneable(reply.environment as Record<string, unknown>),
          collectionVariables: cloneable(reply.collectionVariables as Record<string, unknown>),
          ...(reply.tests ? { tests: structuredClone(reply.tests) } : {}),
        });
      }
    });
  });
  // Locked down while the worker waits, not once its message is in: the
  // script's run no longer waits for it, and no script runs before it.
  lockDownScope(scope);
  if (practice) {
    try {
      void run(practice, unwatched).catch(() => undefined);
    } catch {
      // the real run reports its own failures
    }
  }
}
