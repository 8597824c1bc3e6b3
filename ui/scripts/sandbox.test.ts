import { describe, expect, it } from 'vitest';
import { req } from '../store/testFixtures';
import type { ResponseRecord } from '../store/types';
import { practiceMessage } from './practice';
import { runPreRequestMessage } from './preRequestCore';
import { runTestMessage } from './testScriptCore';
import type { ScriptContext } from './types';
import type { WorkerRuntime } from './workerCore';

// Unhandled rejections reach the core through the runtime; here through the
// process, with the test runner's own reporters set aside meanwhile.
const processRuntime: WorkerRuntime = {
  watchUnhandledRejections(onReason) {
    const saved = process.listeners('unhandledRejection');
    process.removeAllListeners('unhandledRejection');
    const listener = (reason: unknown) => onReason(reason);
    process.on('unhandledRejection', listener);
    return () => {
      process.off('unhandledRejection', listener);
      for (const other of saved) process.on('unhandledRejection', other);
    };
  },
};

function response(fields: Partial<ResponseRecord> = {}): ResponseRecord {
  return { status: 200, statusText: 'OK', headers: {}, body: '', size: 0, time: 12, ...fields };
}

function context(fields: Partial<ScriptContext> = {}): ScriptContext {
  return { request: req('r1'), environment: {}, collectionVariables: {}, ...fields };
}

const runTest = (script: string, fields: Partial<ScriptContext> = {}) =>
  runTestMessage({ script, context: context({ response: response(), ...fields }) }, processRuntime);
const runPre = (script: string, fields: Partial<ScriptContext> = {}) =>
  runPreRequestMessage({ script, context: context(fields) }, processRuntime);

describe('test scripts', () => {
  const jsonBody = response({ body: JSON.stringify({ a: 0, b: { c: 5 } }), headers: { 'Content-Type': 'application/json' } });
  const cases: Array<{ name: string; script: string; res?: ResponseRecord; tests?: unknown; error?: string; logs?: string[] }> = [
    {
      name: 'a throwing test fails with its message and the script goes on',
      script: 'vk.test("a", () => { throw new Error("boom"); }); vk.test("b", () => {});',
      tests: [{ name: 'a', passed: false, error: 'boom' }, { name: 'b', passed: true }],
    },
    {
      name: 'an async test whose expect fails is a failure',
      script: 'vk.test("a", async () => vk.expect(1).to.equal(2));',
      tests: [{ name: 'a', passed: false, error: 'expected 1 to equal 2' }],
    },
    {
      name: 'an async test that resolves passes; order is call order',
      script: 'vk.test("slow", () => new Promise((r) => setTimeout(r, 5))); vk.test("fast", () => {});',
      tests: [{ name: 'slow', passed: true }, { name: 'fast', passed: true }],
    },
    {
      name: 'a top-level unhandled rejection is the script error',
      script: 'Promise.reject(new Error("x"));',
      tests: [],
      error: 'x',
    },
    { name: 'a thrown text is the script error', script: 'throw "plain";', error: 'plain' },
    {
      name: 'tests before a throw are kept',
      script: 'pm.test("kept", () => {}); throw new Error("late");',
      tests: [{ name: 'kept', passed: true }],
      error: 'late',
    },
    {
      name: 'status with text compares the status text',
      script: 'vk.test("t", () => vk.response.to.have.status("OK")); vk.test("n", () => vk.response.to.have.status(201));',
      tests: [{ name: 't', passed: true }, { name: 'n', passed: false, error: 'expected 200 to equal 201' }],
    },
    {
      name: 'be.ok passes on 204',
      script: 'vk.test("ok", () => { vk.response.to.be.ok; });',
      res: response({ status: 204 }),
      tests: [{ name: 'ok', passed: true }],
    },
    {
      name: 'be.ok fails on 300, be.serverError on 300 too',
      script: 'vk.test("ok", () => { vk.response.to.be.ok; }); vk.test("se", () => { vk.response.to.be.serverError; });',
      res: response({ status: 300 }),
      tests: [
        { name: 'ok', passed: false, error: 'expected 300 to be within 200..299' },
        { name: 'se', passed: false, error: 'expected 300 to be within 500..599' },
      ],
    },
    {
      name: 'jsonBody walks a path and stops at zero',
      script:
        'vk.test("zero", () => vk.response.to.have.jsonBody("a.b").to.equal(0)); vk.test("five", () => vk.response.to.have.jsonBody("b.c").to.equal(5));',
      res: jsonBody,
      tests: [{ name: 'zero', passed: true }, { name: 'five', passed: true }],
    },
    {
      name: 'header getter is case-insensitive, the later name wins',
      script: 'console.log(vk.response.headers.get("content-type"), vk.response.headers.get("X-A"));',
      res: response({ headers: { 'Content-Type': 'text/plain', 'x-a': '1', 'X-A': '2' } }),
      logs: ['"text/plain" "2"'],
    },
    {
      name: 'json() on a body that is not JSON fails the test',
      script: 'vk.test("j", () => vk.response.json());',
      res: response({ body: 'not json' }),
      tests: [{ name: 'j', passed: false, error: 'Response body is not valid JSON' }],
    },
    {
      name: 'a large-body reference is tested as that object',
      script: 'vk.test("ref", () => vk.expect(vk.response.json().artifactId).to.equal("ab")); console.log(responseBody);',
      res: response({ body: { truncated: true, artifactId: 'ab', fullSize: 9, preview: 'x' } }),
      tests: [{ name: 'ref', passed: true }],
      logs: [JSON.stringify(JSON.stringify({ truncated: true, artifactId: 'ab', fullSize: 9, preview: 'x' }))],
    },
    {
      name: 'an absent body is two quotes as text',
      script: 'console.log(vk.response.text());',
      res: response({ body: undefined }),
      logs: ['"\\"\\""'],
    },
    {
      name: 'jsonSchema lists every error with its path',
      script: 'vk.response.to.have.jsonSchema({type:"object",properties:{a:{type:"string"}}});',
      res: response({ body: '{"a":1}' }),
      error: 'JSON Schema validation failed:\n/a: must be string',
    },
    {
      name: 'jsonSchema: annotations are no error, formats are known',
      script:
        'vk.test("example", () => vk.response.to.have.jsonSchema({type:"object",example:{a:"x"},properties:{a:{type:"string"}}}));' +
        'vk.test("email", () => vk.response.to.have.jsonSchema({type:"object",properties:{a:{type:"string",format:"email"}}}));',
      res: response({ body: '{"a":"x"}' }),
      tests: [
        { name: 'example', passed: true },
        { name: 'email', passed: false, error: 'JSON Schema validation failed:\n/a: must match format "email"' },
      ],
    },
    {
      name: 'console lines are JSON texts with their prefixes; cyclic and BigInt do not throw',
      script:
        'console.log("a", 1); console.info(undefined, () => 1); console.warn({x:1}); console.error("e");' +
        'const c = {}; c.self = c; console.log(c, 10n);',
      logs: ['"a" 1', '[INFO]  ', '[WARN] {"x":1}', '[ERROR] "e"', '{"self":"[Circular]"} "10"'],
    },
  ];

  it.each(cases)('$name', async ({ script, res, tests, error, logs }) => {
    const result = await runTest(script, res ? { response: res } : {});
    if (tests !== undefined) expect(result.tests).toEqual(tests);
    if (logs !== undefined) expect(result.logs).toEqual(logs);
    if (error !== undefined) expect(result.scriptError).toBe(error);
  });

  it('records directives, and a syntax error is reported', async () => {
    expect((await runTest('vk.execution.skipRequest(); pm.execution.abort();')).executionDirective).toEqual({ type: 'abort' });
    expect((await runTest('vk.execution.setNextRequest("B")')).executionDirective).toEqual({
      type: 'setNextRequest',
      nextRequestName: 'B',
    });
    expect((await runTest('vk.test(')).scriptError).toMatch(/./);
    expect((await runTest('vk.test("x", () => {})')).scriptError).toBeUndefined();
  });
});

describe('maps', () => {
  it('have no prototype and keep what the script set', async () => {
    const result = await runPre(
      'console.log(vk.environment.get("constructor") === undefined, vk.environment.get("toString") === undefined);' +
        'vk.environment.set("__proto__", "v"); vk.collectionVariables.set("n", 5);' +
        'console.log(vk.environment.get("__proto__"), vk.iterationData.get("col"), vk.iterationData.toObject());',
      { environment: { a: '1' }, iterationData: { col: 'c' } },
    );
    expect(result.logs).toEqual(['true true', '"v" "c" {"col":"c"}']);
    expect(Object.prototype.hasOwnProperty.call(result.environment, '__proto__')).toBe(true);
    expect(result.environment.a).toBe('1');
    expect(result.collectionVariables.n).toBe(5);
  });

  it('replaceIn resolves data over environment over collection, dynamic values, depth 3', async () => {
    const result = await runPre(
      'console.log(vk.variables.replaceIn("{{x}} {{y}} {{deep}} {{missing}}"), /^[0-9a-f-]{36}$/.test(vk.variables.replaceIn("{{$guid}}")));',
      {
        environment: { x: 'env', y: 'env', deep: '{{d1}}', d1: '{{d2}}', d2: '{{d3}}', d3: '{{d4}}', d4: 'end' },
        collectionVariables: { x: 'col', y: 'col' },
        iterationData: { x: 'data' },
      },
    );
    expect(result.logs).toEqual(['"data env {{d4}} {{missing}}" true']);
  });

  it('the pre-request API has no test members and the test API no replaceIn', async () => {
    expect((await runPre('console.log(typeof vk.test, typeof vk.variables.replaceIn, vk === pm)')).logs).toEqual([
      '"undefined" "function" true',
    ]);
    expect((await runTest('console.log(typeof vk.test, typeof vk.variables, vk === pm)')).logs).toEqual([
      '"function" "undefined" true',
    ]);
  });
});

describe('practice runs', () => {
  // A practice script the API no longer fits would throw early and warm nothing.
  it('run through to their end: every test but the failing one passes and nothing is thrown', async () => {
    const test = await runTestMessage(practiceMessage('test'), processRuntime);
    expect(test.scriptError).toBeUndefined();
    expect(test.tests.map((t) => `${t.name}:${t.passed}`)).toEqual(['status:true', 'body:true', 'header:true', 'fails:false']);
    const pre = await runPreRequestMessage(practiceMessage('preRequest'), processRuntime);
    expect(pre.scriptError).toBeUndefined();
    expect(pre).toMatchObject({ environment: { p: '1' }, collectionVariables: { q: '2' }, logs: ['"practice" {"n":1}'] });
  });
});
