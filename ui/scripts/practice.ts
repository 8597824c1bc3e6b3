// What a script worker runs while it waits for its message (serveOneScript):
// the calls common scripts make, on a made-up request and response.
import type { ScriptWorkerMessage } from './types';

const VARIABLES = 'pm.environment.set("p", pm.environment.get("p") ?? "1"); pm.collectionVariables.set("q", pm.iterationData.get("q") ?? "2"); console.log("practice", { n: 1 });';

export function practiceMessage(kind: 'preRequest' | 'test'): ScriptWorkerMessage {
  const test = [
    'pm.test("status", () => pm.response.to.have.status(200));',
    'pm.test("body", () => { pm.expect(pm.response.text()).to.include("ok"); pm.expect(pm.response.json()).to.have.property("ok", true); pm.expect(pm.response.code).to.equal(200).and.be.a("number"); });',
    'pm.test("header", () => pm.response.to.have.header("Content-Type"));',
    'pm.test("fails", () => pm.expect([1]).to.eql([2]));',
  ].join('\n');
  return {
    script: kind === 'test' ? `${VARIABLES}\n${test}` : `${VARIABLES}\npm.variables.replaceIn("{{p}}");`,
    context: {
      request: { id: 'practice', name: 'practice', method: 'GET', url: 'http://127.0.0.1/', params: [], headers: [], body: { type: 'none' } },
      ...(kind === 'test'
        ? { response: { status: 200, statusText: 'OK', headers: { 'Content-Type': 'application/json' }, body: '{"ok":true}', size: 11, time: 1 } }
        : {}),
      environment: {},
      collectionVariables: {},
      iterationData: {},
    },
  };
}
