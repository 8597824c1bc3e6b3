import { createPreRequestScriptApi } from './scriptApi';
import type { PreRequestWorkerReply, ScriptWorkerMessage } from './types';
import { runScriptMessage, type WorkerRuntime } from './workerCore';

export async function runPreRequestMessage(
  message: ScriptWorkerMessage,
  runtime: WorkerRuntime,
): Promise<PreRequestWorkerReply> {
  const { tests: _tests, ...reply } = await runScriptMessage(message, runtime, (_context, maps, recorder, console) => {
    const api = createPreRequestScriptApi(maps, recorder);
    return [['vk', 'pm', 'console'], [api, api, console]];
  });
  return reply;
}
