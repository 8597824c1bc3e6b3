// runCollection: sends the chosen requests of a collection once per data row
// through the one request pipeline, with delays, retries, scripts and their
// directives, and reports each result as it comes.
import { cancelRequestById, sendRequest as pipelineSend } from '../requests/pipeline';
import { resolveVariables } from '../requests/variables';
import { runPreRequestScript as launchPreRequest, runTestScript as launchTest } from '../scripts/launchers';
import { bareMap, copyToBareMap, defineEntry, type BareMap } from '../scripts/maps';
import type { ScriptContext } from '../scripts/types';
import { deepCopy } from '../store/clone';
import { getStore } from '../store/store';
import { listCollectionRequests, resolveInheritedAuth } from '../store/tree';
import type {
  Collection,
  Environment,
  PreRequestScriptResult,
  Request,
  ResponseRecord,
  TestScriptResult,
  Variable,
} from '../store/types';
import type { RunController } from './controller';
import {
  abortedResponse,
  categorizeError,
  collectSecretValues,
  isSuccessStatus,
  maskScriptResult,
  maskSecrets,
} from './results';
import { DEFAULT_RUN_OPTIONS, type RunOptions, type RunResult } from './types';
import { batchedWriteBack, watchScriptMaps, type ScriptChanges, type StoreAccess } from '../scripts/writeBack';

export const ABORTED_BY_PRE_REQUEST = 'Aborted by pre-request script';

/** How long the scripts' variable changes gather before they reach the store; the run's end stores the rest. */
export const WRITE_BACK_INTERVAL_MS = 250;

export interface EngineDeps {
  sendRequest: (
    request: Request,
    environment: Environment | null,
    requestId: string,
    context: { collectionVariables: Variable[]; dataVariables: Record<string, string> },
  ) => Promise<{ response: ResponseRecord }>;
  runPreRequestScript: (script: string, context: ScriptContext) => Promise<PreRequestScriptResult>;
  runTestScript: (script: string, context: ScriptContext) => Promise<TestScriptResult>;
  store: () => StoreAccess;
  /** Cancels the host request sent under that id (Stop during a send). */
  cancelRequest?: (requestId: string) => Promise<unknown>;
}

export const defaultEngineDeps: EngineDeps = {
  sendRequest: pipelineSend,
  runPreRequestScript: launchPreRequest,
  runTestScript: launchTest,
  store: getStore,
  cancelRequest: cancelRequestById,
};

export const STOPPED_BY_USER = 'Stopped by user';

/**
 * The send, or undefined as soon as Stop is pressed: a peer that holds its
 * answer back must not hold the run. The host request is cancelled too.
 */
async function sendUnlessStopped(
  send: () => Promise<{ response: ResponseRecord }>,
  requestId: string,
  controller: RunController,
  cancel: EngineDeps['cancelRequest'],
): Promise<ResponseRecord | undefined> {
  let unsubscribe = () => {};
  const stopped = new Promise<undefined>((resolve) => {
    unsubscribe = controller.onStop(() => {
      void cancel?.(requestId)?.catch?.(() => undefined);
      resolve(undefined);
    });
  });
  const sent = send().then((answer) => answer.response);
  // A send that fails after Stop has nowhere to go.
  sent.catch(() => undefined);
  try {
    return await Promise.race([sent, stopped]);
  } finally {
    unsubscribe();
  }
}

export interface RunOutcome {
  completed: boolean;
  stoppedByUser: boolean;
}

export function hasScript(script: unknown): script is string {
  return typeof script === 'string' && script.trim() !== '';
}

function enabledMap(variables: readonly Variable[] | null | undefined): Record<string, unknown> {
  const map = bareMap();
  for (const variable of variables ?? []) {
    if (variable && variable.enabled !== false) defineEntry(map, String(variable.key), variable.value);
  }
  return map;
}

const asText = (value: unknown) => (value == null ? '' : String(value));

/** The run's environment with the map's values; keys only the map has join as enabled variables. */
function environmentForSend(environment: Environment | null, map: Record<string, unknown>): Environment | null {
  const keys = Object.keys(map);
  if (!environment && keys.length === 0) return null;
  const base: Environment = environment ?? { id: '', name: '', variables: [] };
  const seen = new Set<string>();
  const variables: Variable[] = (base.variables ?? []).map((variable) => {
    seen.add(variable.key);
    return Object.prototype.hasOwnProperty.call(map, variable.key)
      ? { ...variable, value: asText(map[variable.key]), enabled: true }
      : variable;
  });
  for (const key of keys) {
    if (!seen.has(key)) variables.push({ id: key, key, value: asText(map[key]), enabled: true });
  }
  return { ...base, variables };
}

function mapAsRows(map: Record<string, unknown>): Variable[] {
  return Object.keys(map).map((key) => ({ id: key, key, value: asText(map[key]), enabled: true }));
}

/** The position a "setNextRequest" directive names, or -1. */
function jumpTarget(sequence: readonly Request[], directive: PreRequestScriptResult['executionDirective']): number {
  if (directive?.type !== 'setNextRequest') return -1;
  return sequence.findIndex((request) => request.name === directive.nextRequestName);
}

function report(onResult: (result: RunResult) => unknown, result: RunResult): void {
  try {
    const started = onResult(result);
    if (started && typeof (started as Promise<unknown>).catch === 'function') {
      (started as Promise<unknown>).catch(() => undefined);
    }
  } catch {
    // storing a result never stops the run
  }
}

type RunMaps = { environment: BareMap; collectionVariables: BareMap };

/**
 * The next request's pre-request script, started while the current request
 * is sent and tested, on copies of the run's maps. It stands for the script's
 * run only if the run comes to that request with the maps as they were when
 * it started: the script then saw exactly what it would have seen.
 */
interface EarlyPreRequest {
  position: number;
  mapsSinceStart: { changes(): ScriptChanges };
  copies: RunMaps;
  madeOnCopies: { changes(): ScriptChanges };
  result: Promise<PreRequestScriptResult>;
}

function startEarlyPreRequest(
  deps: EngineDeps,
  position: number,
  request: Request,
  maps: RunMaps,
  row: Record<string, string>,
): EarlyPreRequest {
  const copies = { environment: copyToBareMap(maps.environment), collectionVariables: copyToBareMap(maps.collectionVariables) };
  const madeOnCopies = watchScriptMaps(copies);
  const result = deps.runPreRequestScript(request.preRequestScript!, { request, ...copies, iterationData: row });
  // One that is not used has nowhere to report a failure.
  result.catch(() => undefined);
  return { position, mapsSinceStart: watchScriptMaps(maps), copies, madeOnCopies, result };
}

const changedNothing = (changes: ScriptChanges) => changes.environment.size === 0 && changes.collection.size === 0;

/** The script's result and changes, now applied to the run's maps. */
async function takeEarlyPreRequest(early: EarlyPreRequest, maps: RunMaps): Promise<{ result: PreRequestScriptResult; changes: ScriptChanges }> {
  const result = await early.result;
  const changes = early.madeOnCopies.changes();
  for (const key of changes.environment.keys()) defineEntry(maps.environment, key, early.copies.environment[key]);
  for (const key of changes.collection.keys()) defineEntry(maps.collectionVariables, key, early.copies.collectionVariables[key]);
  return { result, changes };
}

export async function runCollection(
  collection: Collection,
  environment: Environment | null,
  onResult: (result: RunResult) => unknown,
  options: Partial<RunOptions>,
  controller: RunController,
  deps: EngineDeps = defaultEngineDeps,
): Promise<RunOutcome> {
  const writes = batchedWriteBack(deps.store(), { environmentId: environment?.id || null, collectionId: collection.id }, WRITE_BACK_INTERVAL_MS);
  try {
    return await runSequence(collection, environment, onResult, options, controller, deps, writes);
  } finally {
    // Also when the run stops or breaks off: what the scripts set is kept.
    writes.flush();
  }
}

async function runSequence(
  collection: Collection,
  environment: Environment | null,
  onResult: (result: RunResult) => unknown,
  options: Partial<RunOptions>,
  controller: RunController,
  deps: EngineDeps,
  writes: ReturnType<typeof batchedWriteBack>,
): Promise<RunOutcome> {
  const opts: RunOptions = { ...DEFAULT_RUN_OPTIONS, ...options };
  const byId = new Map(listCollectionRequests(collection).map((request) => [request.id, request]));
  const sequence = (opts.requestIds ?? []).map((id) => byId.get(id)).filter((r): r is Request => r !== undefined);
  const secrets = collectSecretValues(environment?.variables, collection.variables);
  const environmentMap = enabledMap(environment?.variables);
  const collectionMap = enabledMap(collection.variables);
  const rows = opts.dataRows && opts.dataRows.length > 0 ? opts.dataRows : [{}];
  const maps = { environment: environmentMap, collectionVariables: collectionMap };
  const budget = sequence.length * 2;
  let firstOfRun = true;

  const ended = (stopped: boolean): RunOutcome => ({ completed: !stopped, stoppedByUser: stopped });

  for (let iterationIndex = 0; iterationIndex < rows.length; iterationIndex += 1) {
    if (controller.isStopped()) return ended(true);
    const row = rows[iterationIndex] ?? {};
    let position = 0;
    let jumps = 0;
    let early: EarlyPreRequest | null = null;
    while (position < sequence.length) {
      if (controller.isStopped()) return ended(true);
      if (!firstOfRun && opts.delayMs > 0) {
        await controller.wait(opts.delayMs);
        if (controller.isStopped()) return ended(true);
      }
      firstOfRun = false;
      const request = sequence[position]!;

      const started: EarlyPreRequest | null = early?.position === position && changedNothing(early.mapsSinceStart.changes()) ? early : null;
      early = null;
      let preRequestScriptResult: PreRequestScriptResult | undefined;
      if (hasScript(request.preRequestScript)) {
        let result: PreRequestScriptResult;
        let changes: ScriptChanges;
        if (started) {
          ({ result, changes } = await takeEarlyPreRequest(started, maps));
        } else {
          const watch = watchScriptMaps(maps);
          result = await deps.runPreRequestScript(request.preRequestScript, {
            request,
            environment: environmentMap,
            collectionVariables: collectionMap,
            iterationData: row,
          });
          changes = watch.changes();
        }
        preRequestScriptResult = maskScriptResult(result, secrets);
        writes.add(changes);
        const directive = preRequestScriptResult.executionDirective;
        if (directive?.type === 'abort') {
          report(onResult, {
            requestId: request.id,
            request: deepCopy(request),
            response: abortedResponse(ABORTED_BY_PRE_REQUEST),
            retryCount: 0,
            preRequestScriptResult,
            iterationIndex,
            skipped: true,
            errorCategory: 'script_error',
          });
          return ended(true);
        }
        if (directive?.type === 'skipRequest') {
          position += 1;
          continue;
        }
        const target = jumpTarget(sequence, directive);
        if (target >= 0) {
          jumps += 1;
          // Over the budget the current request is sent as usual.
          if (jumps <= budget) {
            position = target;
            continue;
          }
        }
      }

      // The next script's worker runs while this request is out; with a delay between requests nothing is gained.
      const next = sequence[position + 1];
      if (next && hasScript(next.preRequestScript) && !(opts.delayMs > 0)) {
        early = startEarlyPreRequest(deps, position + 1, next, maps, row);
      }

      const sendEnvironment = environmentForSend(environment, environmentMap);
      const collectionRows = mapAsRows(collectionMap);
      const sendContext = { collectionVariables: collectionRows, dataVariables: row };
      const toSend = resolveInheritedAuth(request, [collection]);
      let response: ResponseRecord | undefined;
      let retryCount = 0;
      for (let attempt = 0; attempt <= opts.retryCount; attempt += 1) {
        if (controller.isStopped()) return ended(true);
        response = await sendUnlessStopped(
          () => deps.sendRequest(toSend, sendEnvironment, request.id, sendContext),
          request.id,
          controller,
          deps.cancelRequest,
        );
        if (!response) break;
        retryCount = attempt;
        if (isSuccessStatus(response.status) || attempt === opts.retryCount) break;
        if (opts.retryDelayMs > 0) await controller.wait(opts.retryDelayMs);
      }
      // A request in flight when Stop was pressed is shown as stopped, not as a failure.
      if (!response) {
        report(onResult, {
          requestId: request.id,
          request: deepCopy(request),
          response: abortedResponse(STOPPED_BY_USER),
          retryCount,
          iterationIndex,
          skipped: true,
          errorCategory: 'none',
          ...(preRequestScriptResult ? { preRequestScriptResult } : {}),
        });
        return ended(true);
      }
      if (controller.isStopped()) return ended(true);

      const reported = deepCopy(request);
      reported.url = maskSecrets(resolveVariables(request.url, sendEnvironment, collectionRows, { dataVariables: row }), secrets);

      let testResults: TestScriptResult | undefined;
      if (hasScript(request.testScript)) {
        const changes = watchScriptMaps(maps);
        const result = await deps.runTestScript(request.testScript, {
          request,
          response,
          environment: environmentMap,
          collectionVariables: collectionMap,
          iterationData: row,
        });
        testResults = maskScriptResult(result, secrets);
        writes.add(changes.changes());
      }

      const result: RunResult = {
        requestId: request.id,
        request: reported,
        response,
        retryCount,
        iterationIndex,
        errorCategory: categorizeError(response, testResults),
      };
      if (testResults) result.testResults = testResults;
      if (preRequestScriptResult) result.preRequestScriptResult = preRequestScriptResult;
      report(onResult, result);

      const directive = testResults?.executionDirective;
      if (directive?.type === 'abort') return ended(true);
      if (directive?.type === 'skipRequest') {
        position += 1;
        continue;
      }
      const target = jumpTarget(sequence, directive);
      if (target >= 0) {
        jumps += 1;
        if (jumps > budget) return ended(true);
        position = target;
        continue;
      }
      if (opts.stopOnFailure && !isSuccessStatus(response.status)) return ended(true);
      position += 1;
    }
  }
  return ended(false);
}
