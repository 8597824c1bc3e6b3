// The current collection run and its controller, kept outside any component:
// a runner page that unmounts mid-run finds Stop again when it comes back.
// One run at a time.
import { toast } from 'sonner';
import { newId } from '../store/ids';
import { forEachCollectionRequest } from '../store/tree';
import type { Collection, Environment } from '../store/types';
import { RunController } from './controller';
import { warmScriptWorkers, type SpareDepth } from '../scripts/launchers';
import { defaultEngineDeps, hasScript, runCollection, type EngineDeps } from './engine';
import {
  NO_ENVIRONMENT,
  type CollectionRun,
  type DataFileInfo,
  type RunOptions,
  type RunResult,
  type RunSequenceItem,
  type RunStatus,
  type RunSummary,
} from './types';
import { summarizeRun } from './results';
import { afterNextPaint, frameAfter } from '../store/nextFrame';

export interface RunStorage {
  addRun(run: CollectionRun): unknown;
  /** `index` is the result's position in its run. */
  persistRunResult(runId: string, result: RunResult, index: number): unknown;
  /** Keeps the final status and summary, so a stopped run reads back stopped. */
  finishRun?(runId: string, status: RunStatus, summary: RunSummary): unknown;
}

export interface StartRunInput {
  collectionId: string | null | undefined;
  environmentId: string | null | undefined;
  sequence: readonly RunSequenceItem[];
  options: Partial<Omit<RunOptions, 'requestIds' | 'dataRows'>>;
  /** Rows passed by the caller; else those of the loaded data file. */
  dataRows?: Record<string, string>[];
  dataFileRows?: Record<string, string>[];
  dataFileInfo?: DataFileInfo;
  storage: RunStorage;
  /** Called when the sequence panel should close. */
  onStarted?: () => void;
}

export interface RunServiceState {
  running: boolean;
  /** The run being made or the last one made in this page session. */
  run: CollectionRun | null;
}

/** Script workers of each kind kept loading ahead during a run: a worker takes longer to load than one request's turn. */
const RUN_SPARE_WORKERS = 3;

/**
 * The spares a run keeps loading: several only of the kinds of script its
 * requests hold. Each worker has its own heap, and one made and ended for
 * nothing leaves the page's process with more, smaller mappings (about 40 a
 * worker), which WebKit's periodic memory check then reads through on the
 * page's thread.
 */
function runSpareDepth(collection: Collection, requestIds: readonly string[]): SpareDepth {
  const ids = new Set(requestIds);
  const depth = { preRequest: 1, test: 1 };
  forEachCollectionRequest(collection, (request) => {
    if (!ids.has(request.id)) return;
    if (hasScript(request.preRequestScript)) depth.preRequest = RUN_SPARE_WORKERS;
    if (hasScript(request.testScript)) depth.test = RUN_SPARE_WORKERS;
  });
  return depth;
}

/**
 * The shortest time between two joins of results to the live run's list.
 * Each join draws the page again, and where the page paints in software that
 * holds its thread for about 25-40 ms whatever the number of results joined:
 * at 100 ms apart, about a quarter of the thread's time during a fast run.
 */
export const RESULTS_JOIN_INTERVAL_MS = 250;

let state: RunServiceState = { running: false, run: null };
let controller: RunController | null = null;
/** Shows the current run's start toast if it is not shown yet. */
let announceStart: (() => void) | null = null;
const listeners = new Set<() => void>();

function publish(next: Partial<RunServiceState>): void {
  state = { ...state, ...next };
  for (const listener of [...listeners]) listener();
}

export function getRunServiceState(): RunServiceState {
  return state;
}

/** For useSyncExternalStore: called on every change of the run or its results. */
export function subscribeRunService(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function findEnvironment(environments: Environment[], id: string | null | undefined): Environment | null {
  return id ? (environments.find((e) => e.id === id) ?? null) : null;
}

/** Starts a run; answers the finished run, or null when none started. */
export async function startRun(input: StartRunInput, deps: EngineDeps = defaultEngineDeps): Promise<CollectionRun | null> {
  if (state.running) return null;
  const rows = input.dataRows && input.dataRows.length > 0 ? input.dataRows : (input.dataFileRows ?? []);
  if (!input.collectionId) {
    toast.error('Please select a collection to run.');
    return null;
  }
  const root = deps.store().getState();
  const collection: Collection | undefined = root.collections.collections.find((c) => c.id === input.collectionId);
  if (!collection) {
    toast.error('Selected collection not found.');
    return null;
  }
  const requestIds = input.sequence.filter((item) => item.enabled).map((item) => item.request.id);
  if (requestIds.length === 0) {
    toast.error('Please select at least one request to run.');
    return null;
  }
  const environment = findEnvironment(root.environments.environments, input.environmentId);
  const options: RunOptions = {
    delayMs: 0,
    retryCount: 0,
    retryDelayMs: 1000,
    stopOnFailure: false,
    ...input.options,
    requestIds,
    dataRows: rows,
  };

  const runController = new RunController();
  controller = runController;
  input.onStarted?.();
  // The click's first frame shows the running page alone: the start toast and
  // the extra spare workers (each holds the page's thread for a few
  // milliseconds) come once it is painted. The run's first scripts take the
  // spares kept at rest. Any later toast shows this one first.
  const startedText = `Running ${requestIds.length} request(s) from: ${collection.name}`;
  const cancelAnnounce = afterNextPaint(() => announceStart?.());
  announceStart = () => {
    cancelAnnounce();
    announceStart = null;
    toast(startedText);
  };
  let cancelWarm: (() => void) | null = afterNextPaint(() => {
    cancelWarm = null;
    warmScriptWorkers(runSpareDepth(collection, requestIds));
  });
  const run: CollectionRun = {
    id: newId(),
    timestamp: new Date(),
    collectionName: collection.name,
    environmentName: environment?.name ?? NO_ENVIRONMENT,
    results: [],
    options,
    status: 'running',
    iterationCount: Math.max(1, rows.length),
  };
  if (input.dataFileInfo) run.dataFileInfo = input.dataFileInfo;
  publish({ running: true, run });

  // Results join the page's list at most once per frame, and a frame at
  // least RESULTS_JOIN_INTERVAL_MS after the last join: a fast run would
  // otherwise spend most of the page's time drawing the page.
  const batch = { pending: [] as RunResult[], cancelFrame: null as (() => void) | null, joinedAt: -Infinity };
  const flush = () => {
    batch.cancelFrame?.();
    batch.cancelFrame = null;
    const current = state.run;
    if (batch.pending.length === 0 || !current || current.id !== run.id) return;
    const joined = batch.pending;
    batch.pending = [];
    batch.joinedAt = performance.now();
    publish({ run: { ...current, results: [...current.results, ...joined] } });
  };
  const scheduleFlush = () => frameAfter(batch.joinedAt + RESULTS_JOIN_INTERVAL_MS - performance.now(), flush);
  const onResult = (result: RunResult) => {
    const current = state.run;
    if (!current || current.id !== run.id) return;
    const index = current.results.length + batch.pending.length;
    batch.pending.push(result);
    batch.cancelFrame ??= scheduleFlush();
    return input.storage.persistRunResult(run.id, result, index);
  };

  let status: CollectionRun['status'] = 'completed';
  try {
    await input.storage.addRun(run);
    const outcome = await runCollection(collection, environment, onResult, options, runController, deps);
    status = outcome.stoppedByUser ? 'stopped' : 'completed';
    announceStart?.();
    if (outcome.stoppedByUser) toast.warning(`Collection run stopped: ${collection.name}`);
    else toast.success(`Finished running collection: ${collection.name}`);
  } catch (error) {
    console.error('Failed to run collection:', error);
    announceStart?.();
    toast.error(`Failed to run collection: ${collection.name}`);
    // A run that broke off did not complete.
    status = 'stopped';
  } finally {
    controller = null;
    cancelWarm?.();
    warmScriptWorkers();
    flush();
    const finished = { ...(state.run?.id === run.id ? state.run : run), status };
    publish({ running: false, run: finished });
    try {
      await input.storage.finishRun?.(run.id, status, summarizeRun(finished.results));
    } catch (error) {
      console.error('Failed to store the run status', error);
    }
  }
  return state.run;
}

export function stopRun(): void {
  if (!controller) return;
  controller.stop();
  announceStart?.();
  toast('Stopping collection run...');
}

/** Forgets the current run; tests only. */
export function resetRunServiceForTests(): void {
  controller?.stop();
  controller = null;
  announceStart = null;
  state = { running: false, run: null };
  listeners.clear();
}

