// What a script worker does with its one message, as plain functions so the
// same code runs under test without a Worker. Each worker program brings its
// own API builder, so the pre-request bundle carries no assertion libraries.
import { createConsoleCapture, type ScriptConsole } from './consoleCapture';
import { newRecorder, scriptMapsOf, thrownMessage, type ScriptMaps, type ScriptRecorder } from './scriptApi';
import type { PreRequestWorkerReply, ScriptContext, ScriptWorkerMessage } from './types';

export interface WorkerRuntime {
  /** Reports each promise rejection no handler took; answers a function that stops reporting. */
  watchUnhandledRejections(onReason: (reason: unknown) => void): () => void;
}

/** The script's parameter names and their values. */
export type ScriptParameters = (
  context: ScriptContext,
  maps: ScriptMaps,
  recorder: ScriptRecorder,
  console: ScriptConsole,
) => [names: string[], values: unknown[]];

// Unhandled rejections are reported a task after the microtasks ran.
function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

export async function runScriptMessage(
  message: ScriptWorkerMessage,
  runtime: WorkerRuntime,
  parameters: ScriptParameters,
): Promise<PreRequestWorkerReply & { tests: ScriptRecorder['tests'] }> {
  const logs: string[] = [];
  const recorder = newRecorder();
  const context = message?.context ?? ({} as ScriptContext);
  const maps = scriptMapsOf(context);
  let scriptError: string | undefined;
  const stopWatching = runtime.watchUnhandledRejections((reason) => {
    scriptError ??= thrownMessage(reason);
  });
  try {
    const [names, values] = parameters(context, maps, recorder, createConsoleCapture(logs));
    // Running the user's script is the point of this worker.
    const fn = new Function(...names, `"use strict";\n${String(message?.script ?? '')}`) as (...args: unknown[]) => unknown;
    fn(...values);
  } catch (thrown) {
    scriptError = thrownMessage(thrown);
  }
  await Promise.all(recorder.pending);
  await nextTask();
  await nextTask();
  stopWatching();
  const reply: PreRequestWorkerReply & { tests: ScriptRecorder['tests'] } = {
    logs,
    environment: maps.environment,
    collectionVariables: maps.collectionVariables,
    tests: recorder.tests,
  };
  if (recorder.directive) reply.executionDirective = recorder.directive;
  if (scriptError !== undefined) reply.scriptError = scriptError;
  return reply;
}
