// The test script's API: the shared members plus tests, expect and the response.
import { expect } from 'chai';
import { commonMembers, thrownMessage, type PreRequestScriptApi, type ScriptMaps, type ScriptRecorder } from './scriptApi';
import { createResponseApi, type ResponseApi } from './responseApi';
import type { ScriptContext } from './types';

export interface TestScriptApi extends Omit<PreRequestScriptApi, 'variables'> {
  test(name: string, fn: () => unknown): void;
  expect: typeof expect;
  response: ResponseApi;
}

function isThenable(value: unknown): value is PromiseLike<unknown> {
  return (
    value !== null &&
    (typeof value === 'object' || typeof value === 'function') &&
    typeof (value as { then?: unknown }).then === 'function'
  );
}

function recordTest(recorder: ScriptRecorder, name: string, fn: () => unknown): void {
  const slot = recorder.tests.length;
  const passed = () => {
    recorder.tests[slot] = { name, passed: true };
  };
  const failed = (thrown: unknown) => {
    recorder.tests[slot] = { name, passed: false, error: thrownMessage(thrown) };
  };
  passed();
  try {
    const outcome = typeof fn === 'function' ? fn() : undefined;
    // An async test counts when it settles; a failed expect inside it must not pass.
    if (isThenable(outcome)) recorder.pending.push(Promise.resolve(outcome).then(passed, failed));
  } catch (thrown) {
    failed(thrown);
  }
}

export function createTestScriptApi(context: ScriptContext, maps: ScriptMaps, recorder: ScriptRecorder): TestScriptApi {
  const response = createResponseApi(context.response);
  return {
    ...commonMembers(maps, recorder),
    test: (name, fn) => recordTest(recorder, String(name), fn),
    expect,
    response,
  };
}
