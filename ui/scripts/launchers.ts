// runPreRequestScript and runTestScript: one fresh module worker per script
// run, ended after its reply or after the time limit. They never reject.
// Spares of each kind are started ahead (one, or more while a collection
// runs); a run takes the oldest, and a new one starts at once, so a worker's
// load overlaps the work before it.
import { copyEntriesInto } from './maps';
import {
  PRE_REQUEST_SCRIPT_TIMEOUT_MS,
  TEST_SCRIPT_TIMEOUT_MS,
  type PreRequestScriptResult,
  type ScriptContext,
  type TestScriptResult,
} from './types';

export type WorkerFactory = () => Worker;

type Kind = 'preRequest' | 'test';

interface KindTraits {
  timeoutMs: number;
  timedOut: string;
  initFailed: string;
  unavailable: string;
  empty(): PreRequestScriptResult | TestScriptResult;
}

const WORKER_KINDS: Record<Kind, KindTraits> = {
  preRequest: {
    timeoutMs: PRE_REQUEST_SCRIPT_TIMEOUT_MS,
    timedOut: `Pre-request script timed out after ${PRE_REQUEST_SCRIPT_TIMEOUT_MS / 1000} seconds.`,
    initFailed: 'Failed to initialize pre-request script worker.',
    unavailable: 'Web Workers are not available. Pre-request scripts require Worker support.',
    empty: () => ({ logs: [] }),
  },
  test: {
    timeoutMs: TEST_SCRIPT_TIMEOUT_MS,
    timedOut: `Test script timed out after ${TEST_SCRIPT_TIMEOUT_MS / 1000} seconds.`,
    initFailed: 'Failed to initialize test script worker.',
    unavailable: 'Web Workers are not available. Test scripts require Worker support.',
    empty: () => ({ logs: [], tests: [] }),
  },
};

const defaultFactories: Record<Kind, WorkerFactory> = {
  preRequest: () => new Worker(new URL('./preRequest.worker.ts', import.meta.url), { type: 'module' }),
  test: () => new Worker(new URL('./testScript.worker.ts', import.meta.url), { type: 'module' }),
};

let factories: Record<Kind, WorkerFactory> = { ...defaultFactories };

/** A worker started ahead of its run; an error it met while loading is kept for that run. */
interface SpareWorker {
  worker: Worker;
  loadError?: string;
  onEarlyError: (event: ErrorEvent) => void;
}

const spares: Record<Kind, SpareWorker[]> = { preRequest: [], test: [] };

/** How many spares of each kind are kept loading. */
const spareDepth: Record<Kind, number> = { preRequest: 1, test: 1 };

function failureText(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message !== '' ? message : String(error);
}

function errorText(event: ErrorEvent | Event, fallback: string): string {
  const message = (event as ErrorEvent).message;
  return typeof message === 'string' && message !== '' ? message : fallback;
}

function startSpare(kind: Kind): void {
  if (typeof Worker === 'undefined') return;
  let worker: Worker;
  try {
    worker = factories[kind]();
  } catch {
    return;
  }
  const spare: SpareWorker = {
    worker,
    onEarlyError: (event) => {
      event.preventDefault?.();
      spare.loadError = errorText(event, WORKER_KINDS[kind].initFailed);
    },
  };
  worker.addEventListener('error', spare.onEarlyError);
  spares[kind].push(spare);
}

function fillSpares(kind: Kind): void {
  while (spares[kind].length < spareDepth[kind]) {
    const before = spares[kind].length;
    startSpare(kind);
    if (spares[kind].length === before) return;
  }
}

export type SpareDepth = number | Partial<Record<Kind, number>>;

/**
 * Keeps `depth` workers of each kind loading ahead (a number for both kinds,
 * or one per kind, 1 for a kind not named), so the next runs skip loading
 * the program. A collection run asks for several of the kinds its requests
 * use: each worker then has several requests' time to load. Spares over the
 * depth are ended.
 */
export function warmScriptWorkers(depth: SpareDepth = 1): void {
  for (const kind of Object.keys(spares) as Kind[]) {
    const asked = typeof depth === 'number' ? depth : (depth[kind] ?? 1);
    spareDepth[kind] = Math.max(1, Math.floor(asked) || 1);
    while (spares[kind].length > spareDepth[kind]) spares[kind].pop()!.worker.terminate();
    fillSpares(kind);
  }
}

function takeWorker(kind: Kind): { worker: Worker; loadError?: string } {
  const spare = spares[kind].shift();
  if (spare) {
    spare.worker.removeEventListener('error', spare.onEarlyError);
    return spare.loadError === undefined ? { worker: spare.worker } : { worker: spare.worker, loadError: spare.loadError };
  }
  return { worker: factories[kind]() };
}

function withoutMaps(reply: Record<string, unknown>, kind: Kind): PreRequestScriptResult | TestScriptResult {
  const logs = Array.isArray(reply.logs) ? reply.logs.map(String) : [];
  const result: PreRequestScriptResult & { tests?: TestScriptResult['tests'] } = { logs };
  if (reply.scriptError !== undefined) result.scriptError = String(reply.scriptError);
  const directive = reply.executionDirective as PreRequestScriptResult['executionDirective'];
  if (directive && typeof directive === 'object') result.executionDirective = directive;
  if (kind === 'test') result.tests = Array.isArray(reply.tests) ? (reply.tests as TestScriptResult['tests']) : [];
  return result;
}

function launch(kind: Kind, script: unknown, context: ScriptContext): Promise<PreRequestScriptResult | TestScriptResult> {
  const traits = WORKER_KINDS[kind];
  if (typeof script !== 'string' || script.trim() === '') return Promise.resolve(traits.empty());
  if (typeof Worker === 'undefined') return Promise.resolve({ ...traits.empty(), scriptError: traits.unavailable });

  let taken: { worker: Worker; loadError?: string };
  try {
    taken = takeWorker(kind);
  } catch {
    return Promise.resolve({ ...traits.empty(), scriptError: traits.initFailed });
  }
  const { worker } = taken;
  if (taken.loadError !== undefined) {
    worker.terminate();
    fillSpares(kind);
    return Promise.resolve({ ...traits.empty(), scriptError: taken.loadError });
  }

  return new Promise((resolve) => {
    let settled = false;
    const finish = (result: PreRequestScriptResult | TestScriptResult) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
      resolve(result);
    };
    const timer = setTimeout(() => finish({ ...traits.empty(), scriptError: traits.timedOut }), traits.timeoutMs);
    worker.onmessage = (event: MessageEvent) => {
      if (settled) return;
      const reply = event.data && typeof event.data === 'object' ? (event.data as Record<string, unknown>) : {};
      try {
        // Only the first reply counts, and only own keys: the caller sees the
        // script's changes as if it had run on the caller's maps.
        copyEntriesInto(context.environment, reply.environment);
        copyEntriesInto(context.collectionVariables, reply.collectionVariables);
        finish(withoutMaps(reply, kind));
      } catch (error) {
        finish({ ...traits.empty(), scriptError: failureText(error) });
      }
    };
    worker.onerror = (event: ErrorEvent) => {
      event.preventDefault?.();
      finish({ ...traits.empty(), scriptError: errorText(event, traits.initFailed) });
    };
    try {
      worker.postMessage({ script, context });
    } catch (error) {
      finish({ ...traits.empty(), scriptError: failureText(error) });
    }
    // The taken spare's replacement starts loading once the script is on its
    // way: making a worker holds the page's thread for a few milliseconds,
    // which the script's run now overlaps instead of waiting behind.
    fillSpares(kind);
  });
}

export function runPreRequestScript(script: string | undefined, context: ScriptContext): Promise<PreRequestScriptResult> {
  return launch('preRequest', script, context).catch((error: unknown) => ({
    logs: [],
    scriptError: failureText(error),
  }));
}

export function runTestScript(script: string | undefined, context: ScriptContext): Promise<TestScriptResult> {
  return launch('test', script, context).then(
    (result) => result as TestScriptResult,
    (error: unknown) => ({ logs: [], tests: [], scriptError: failureText(error) }),
  );
}

/** Replaces how workers are made, and drops the spares; tests only. */
export function setWorkerFactoriesForTests(next: Partial<Record<Kind, WorkerFactory>> | null): void {
  for (const kind of Object.keys(spares) as Kind[]) {
    for (const spare of spares[kind].splice(0)) spare.worker.terminate();
  }
  spareDepth.preRequest = 1;
  spareDepth.test = 1;
  factories = next ? { ...defaultFactories, ...next } : { ...defaultFactories };
}
