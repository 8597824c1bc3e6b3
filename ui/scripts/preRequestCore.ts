// The pre-request worker's program. Only its API resolves variables, so the
// resolver and its dynamic values stay out of the test worker's bundle.
import { createVariableResolver } from '../requests/variables';
import { commonMembers, type PreRequestScriptApi, type ScriptMaps, type ScriptRecorder } from './scriptApi';
import type { PreRequestWorkerReply, ScriptWorkerMessage } from './types';
import { runScriptMessage, type WorkerRuntime } from './workerCore';

export function createPreRequestScriptApi(maps: ScriptMaps, recorder: ScriptRecorder): PreRequestScriptApi {
  return {
    ...commonMembers(maps, recorder),
    variables: {
      // Over copies: resolving never changes what the script set.
      replaceIn: (text) =>
        createVariableResolver(
          {
            collection: { ...maps.collectionVariables },
            environment: { ...maps.environment },
            data: { ...maps.iterationData },
          },
          { resolveDynamic: true },
        ).replaceIn(text),
    },
  };
}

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
