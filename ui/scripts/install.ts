// Puts the script sandbox into the request pipeline: a tab's send runs its
// test script and keeps the results on the response.
import { installPipelineHooks } from '../requests/pipeline';
import { runTestScript } from './launchers';

export function installScriptHooks(): () => void {
  return installPipelineHooks({
    runTestScript: (input) =>
      runTestScript(input.request.testScript, {
        request: input.request,
        response: input.response,
        environment: input.environment,
        collectionVariables: input.collectionVariables,
      }),
  });
}
