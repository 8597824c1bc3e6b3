import { configureStore } from '@reduxjs/toolkit';
import { describe, expect, it, vi } from 'vitest';
import { copyEntriesInto } from '../scripts/maps';
import { runPreRequestMessage } from '../scripts/preRequestCore';
import { runTestMessage } from '../scripts/testScriptCore';
import type { ScriptContext } from '../scripts/types';
import type { WorkerRuntime } from '../scripts/workerCore';
import { rootReducer, type RootState } from '../store/rootReducer';
import { updateCollection } from '../store/slices/collectionsSlice';
import { coll, req } from '../store/testFixtures';
import type { Collection, Environment, Request, ResponseRecord, Variable } from '../store/types';
import { RunController } from './controller';
import { runCollection, type EngineDeps } from './engine';
import { categorizeError, collectSecretValues, maskSecrets } from './results';
import type { RunOptions, RunResult } from './types';

const quietRuntime: WorkerRuntime = { watchUnhandledRejections: () => () => {} };

// The worker programs' own code, run in-process, with the launcher's copy of the maps.
async function inProcess<T extends { environment: object; collectionVariables: object }>(
  run: (message: { script: string; context: ScriptContext }, runtime: WorkerRuntime) => Promise<T>,
  script: string,
  context: ScriptContext,
) {
  const { environment, collectionVariables, ...result } = await run(
    { script, context: structuredClone(context) },
    quietRuntime,
  );
  copyEntriesInto(context.environment, environment);
  copyEntriesInto(context.collectionVariables, collectionVariables);
  return result;
}

const variable = (key: string, value: string, fields: Partial<Variable> = {}): Variable => ({
  id: `v-${key}`,
  key,
  value,
  enabled: true,
  ...fields,
});
const env = (id: string, name: string, variables: Variable[]): Environment => ({ id, name, variables });
const ok = (status = 200, fields: Partial<ResponseRecord> = {}): ResponseRecord => ({
  status,
  statusText: status === 200 ? 'OK' : 'Status',
  headers: {},
  body: '',
  size: 10,
  time: 5,
  ...fields,
});

interface Sent {
  name: string;
  url: string;
  env: Record<string, string>;
  collection: Record<string, string>;
}

function setup(collection: Collection, environments: Environment[] = [], activeEnvironmentId: string | null = null) {
  const store = configureStore({
    reducer: rootReducer,
    preloadedState: {
      collections: { collections: [collection] },
      environments: { environments, activeEnvironmentId, globalVariables: [] },
    } as Partial<RootState> as RootState,
    middleware: (getDefault) => getDefault({ immutableCheck: false, serializableCheck: false }),
  });
  const sent: Sent[] = [];
  const preRuns: string[] = [];
  let answer: (request: Request, attempt: number) => ResponseRecord = () => ok();
  let onSend: (request: Request) => void = () => {};
  const deps: EngineDeps = {
    sendRequest: async (request, environment, _id, context) => {
      const toMap = (rows: Variable[] = []) => Object.fromEntries(rows.filter((r) => r.enabled !== false).map((r) => [r.key, r.value]));
      sent.push({ name: request.name, url: request.url, env: toMap(environment?.variables), collection: toMap(context.collectionVariables) });
      onSend(request);
      return { response: answer(request, sent.filter((s) => s.name === request.name).length - 1) };
    },
    runPreRequestScript: (script, context) => {
      preRuns.push(context.request.name);
      return inProcess(runPreRequestMessage, script, context);
    },
    runTestScript: (script, context) => inProcess(runTestMessage, script, context) as never,
    store: () => store,
  };
  const results: RunResult[] = [];
  const run = (options: Partial<RunOptions>, environment: Environment | null = null, controller = new RunController()) =>
    runCollection(
      store.getState().collections.collections[0]!,
      environment,
      (result) => results.push(result),
      { requestIds: listIds(collection), ...options },
      controller,
      deps,
    );
  return {
    store,
    sent,
    preRuns,
    results,
    run,
    answer: (fn: typeof answer) => (answer = fn),
    onSend: (fn: typeof onSend) => (onSend = fn),
  };
}

function listIds(collection: Collection): string[] {
  return collection.requests.map((r) => r.id);
}

function spyWaits() {
  const waits: number[] = [];
  const spy = vi.spyOn(RunController.prototype, 'wait').mockImplementation(async (ms: number) => {
    waits.push(ms);
  });
  return { waits, restore: () => spy.mockRestore() };
}

describe('runCollection', () => {
  it('runs the sequence once per row; the delay skips only the first request of the run', async () => {
    const t = setup(coll('c', [req('a'), req('b')]));
    const { waits, restore } = spyWaits();
    const outcome = await t.run({ delayMs: 100, dataRows: [{ n: '1' }, { n: '2' }, { n: '3' }] });
    restore();
    expect(outcome).toEqual({ completed: true, stoppedByUser: false });
    expect(t.results.map((r) => `${r.iterationIndex}${r.requestId}`)).toEqual(['0a', '0b', '1a', '1b', '2a', '2b']);
    expect(waits).toEqual([100, 100, 100, 100, 100]);
  });

  it('retries while the status is not 2xx, waiting between attempts', async () => {
    const t = setup(coll('c', [req('a')]));
    t.answer(() => ok(500));
    const { waits, restore } = spyWaits();
    await t.run({ retryCount: 2, retryDelayMs: 250 });
    restore();
    expect(t.sent).toHaveLength(3);
    expect(t.results).toHaveLength(1);
    expect(t.results[0]!.retryCount).toBe(2);
    expect(waits).toEqual([250, 250]);
  });

  const directiveCases: Array<{
    name: string;
    requests: Request[];
    options?: Partial<RunOptions>;
    status?: number;
    sent: string[];
    results: number;
    stopped: boolean;
  }> = [
    {
      name: 'a pre-request jump to itself spends the budget, then sends once and goes on',
      requests: [req('a', { preRequestScript: 'vk.execution.setNextRequest("a")' }), req('b')],
      sent: ['a', 'b'],
      results: 2,
      stopped: false,
    },
    {
      name: 'a test jump to itself stops the run once over the budget',
      requests: [req('a', { testScript: 'vk.execution.setNextRequest("a")' })],
      sent: ['a', 'a', 'a'],
      results: 3,
      stopped: true,
    },
    {
      name: 'a pre-request jump to an unknown name sends the request',
      requests: [req('a', { preRequestScript: 'vk.execution.setNextRequest("zz")' }), req('b')],
      sent: ['a', 'b'],
      results: 2,
      stopped: false,
    },
    {
      name: 'a test jump to an unknown name goes on',
      requests: [req('a', { testScript: 'vk.execution.setNextRequest("zz")' }), req('b')],
      sent: ['a', 'b'],
      results: 2,
      stopped: false,
    },
    {
      name: 'a test jump goes to the named request',
      requests: [req('a', { testScript: 'vk.execution.setNextRequest("c")' }), req('b'), req('c')],
      sent: ['a', 'c'],
      results: 2,
      stopped: false,
    },
    {
      name: 'a pre-request skip sends nothing and reports nothing',
      requests: [req('a', { preRequestScript: 'vk.execution.skipRequest()' }), req('b')],
      sent: ['b'],
      results: 1,
      stopped: false,
    },
    {
      name: 'a test skip after a 500 passes over stop on failure',
      requests: [req('a', { testScript: 'vk.execution.skipRequest()' }), req('b')],
      options: { stopOnFailure: true },
      status: 500,
      // b fails without a skip and ends the run
      sent: ['a', 'b'],
      results: 2,
      stopped: true,
    },
    {
      name: 'stop on failure ends the run after a 500',
      requests: [req('a'), req('b')],
      options: { stopOnFailure: true },
      status: 500,
      sent: ['a'],
      results: 1,
      stopped: true,
    },
    {
      name: 'a test abort stops after its result',
      requests: [req('a', { testScript: 'pm.execution.abort()' }), req('b')],
      sent: ['a'],
      results: 1,
      stopped: true,
    },
    {
      name: 'ids no longer in the collection are dropped',
      requests: [req('a')],
      options: { requestIds: ['gone', 'a'] },
      sent: ['a'],
      results: 1,
      stopped: false,
    },
  ];

  it.each(directiveCases)('$name', async ({ requests, options, status, sent, results, stopped }) => {
    const t = setup(coll('c', requests));
    if (status) t.answer(() => ok(status));
    const outcome = await t.run(options ?? {});
    expect(t.sent.map((s) => s.name)).toEqual(sent);
    expect(t.results).toHaveLength(results);
    expect(outcome.stoppedByUser).toBe(stopped);
    expect(outcome.completed).toBe(!stopped);
  });

  it('a pre-request abort reports one skipped placeholder and stops', async () => {
    const t = setup(coll('c', [req('a', { preRequestScript: 'vk.execution.abort()', url: '{{u}}' }), req('b')]));
    const outcome = await t.run({});
    expect(outcome.stoppedByUser).toBe(true);
    expect(t.sent).toHaveLength(0);
    expect(t.results).toHaveLength(1);
    expect(t.results[0]).toMatchObject({
      response: { status: 0, statusText: 'Aborted by pre-request script', body: null },
      skipped: true,
      errorCategory: 'script_error',
      request: { url: '{{u}}' },
    });
  });

  it('new keys set by scripts resolve in later sends and the reported URL', async () => {
    const requests = [
      req('a', { preRequestScript: 'vk.environment.set("token", "t-1"); vk.collectionVariables.set("path", "p")' }),
      req('b', { url: 'http://h/{{path}}?t={{token}}', testScript: 'console.log(vk.environment.get("token"))' }),
    ];
    const t = setup(coll('c', requests), [env('e1', 'Staging', [variable('base', 'b')])]);
    await t.run({}, t.store.getState().environments.environments[0]!);
    expect(t.sent[0]!.env.token).toBe('t-1');
    expect(t.sent[1]).toMatchObject({ env: { base: 'b', token: 't-1' }, collection: { path: 'p' } });
    expect(t.results[1]!.request.url).toBe('http://h/p?t=t-1');
    expect(t.results[1]!.testResults!.logs).toEqual(['"t-1"']);
  });

  it('writes environment changes to the run environment only, and collection changes by key', async () => {
    const collection = coll('c', [req('a', { testScript: 'vk.environment.set("n", 5); vk.collectionVariables.set("k", "new"); vk.collectionVariables.set("add", 1)' })], [], {
      description: 'old',
      variables: [variable('k', 'old'), variable('other', 'o')],
    });
    const staging = env('stg', 'Staging', [variable('n', '1')]);
    const production = env('prod', 'Production', [variable('n', '1')]);
    const t = setup(collection, [staging, production], 'prod');
    // Edited while the run is going: the write-back must not undo it.
    t.onSend(() => t.store.dispatch(updateCollection({ id: 'c', description: 'edited mid-run' })));
    await t.run({}, staging);
    const state = t.store.getState();
    const [stg, prod] = state.environments.environments;
    expect(stg!.variables.find((v) => v.key === 'n')!.value).toBe('5');
    expect(prod!.variables.find((v) => v.key === 'n')!.value).toBe('1');
    const stored = state.collections.collections[0]!;
    expect(stored.description).toBe('edited mid-run');
    expect(stored.variables!.map((v) => [v.key, v.value])).toEqual([
      ['k', 'new'],
      ['other', 'o'],
      ['add', '1'],
    ]);
  });

  it('gathers the scripts\' changes: one store write per interval, the newest value kept, the rest stored when the run stops', async () => {
    const requests = ['a', 'b', 'c'].map((name, i) => req(name, { preRequestScript: `vk.collectionVariables.set("item", "${i}")` }));
    const t = setup(coll('c', requests, [], { variables: [variable('item', '')] }));
    const writes = vi.fn();
    t.store.subscribe(() => writes(t.store.getState().collections.collections[0]!.variables!.find((v) => v.key === 'item')!.value));
    const controller = new RunController();
    t.onSend((request) => {
      if (request.name === 'c') controller.stop();
    });
    const outcome = await t.run({}, null, controller);
    expect(outcome.stoppedByUser).toBe(true);
    expect(t.sent.map((s) => s.url)).toHaveLength(3);
    expect(writes.mock.calls).toEqual([['2']]);
  });

  // The next pre-request script starts while the current request is out; it
  // stands only if the maps are still what it saw, else it runs again.
  const earlyCases: Array<{ name: string; requests: Request[]; stopOnSendOf?: string; sentEnv: Record<string, string>[]; preRuns: string[]; stored: string[] }> = [
    {
      name: 'the early run stands when the test changed nothing',
      requests: [req('a', { testScript: 'vk.test("t", () => {})' }), req('b', { preRequestScript: 'vk.environment.set("seen", vk.environment.get("x") ?? "none")' })],
      sentEnv: [{}, { seen: 'none' }],
      preRuns: ['b'],
      stored: ['seen=none'],
    },
    {
      name: 'a value the test set makes the script run again and see it',
      requests: [req('a', { testScript: 'vk.environment.set("x", "2")' }), req('b', { preRequestScript: 'vk.environment.set("seen", vk.environment.get("x"))' })],
      sentEnv: [{}, { x: '2', seen: '2' }],
      preRuns: ['b', 'b'],
      stored: ['x=2', 'seen=2'],
    },
    {
      name: 'a test jump drops the early run and its changes',
      requests: [
        req('a', { testScript: 'vk.execution.setNextRequest("c")' }),
        req('b', { preRequestScript: 'vk.environment.set("b", "ran")' }),
        req('c', { preRequestScript: 'vk.environment.set("c", "ran")' }),
      ],
      sentEnv: [{}, { c: 'ran' }],
      preRuns: ['b', 'c'],
      stored: ['c=ran'],
    },
    {
      name: 'a run stopped during a send keeps nothing of the next script',
      requests: [req('a'), req('b', { preRequestScript: 'vk.environment.set("b", "ran")' })],
      stopOnSendOf: 'a',
      sentEnv: [{}],
      preRuns: ['b'],
      stored: [],
    },
  ];

  it.each(earlyCases)('$name', async ({ requests, stopOnSendOf, sentEnv, preRuns, stored }) => {
    const staging = env('e', 'Staging', []);
    const t = setup(coll('c', requests), [staging]);
    const controller = new RunController();
    t.onSend((request) => {
      if (request.name === stopOnSendOf) controller.stop();
    });
    await t.run({}, staging, controller);
    expect(t.sent.map((s) => s.env)).toEqual(sentEnv);
    expect(t.preRuns).toEqual(preRuns);
    expect(t.store.getState().environments.environments[0]!.variables.map((v) => `${v.key}=${v.value}`)).toEqual(stored);
  });

  it('without an environment nothing is written to the active one', async () => {
    const t = setup(coll('c', [req('a', { preRequestScript: 'vk.environment.set("x", "1")' })]), [env('p', 'Production', [])], 'p');
    await t.run({}, null);
    expect(t.store.getState().environments.environments[0]!.variables).toEqual([]);
    expect(t.sent[0]!.env.x).toBe('1');
  });

  it('disabled variables stay out of the maps, but disabled secrets are still masked', async () => {
    const environment = env('e', 'E', [
      variable('off', 'hidden-value', { enabled: false, type: 'secret' }),
      variable('tok', 'abcdefgh', { type: 'secret' }),
    ]);
    const t = setup(
      coll('c', [
        req('a', {
          url: 'http://h/?t={{tok}}',
          preRequestScript: 'console.log(vk.environment.get("off"), "hidden-value", vk.environment.get("tok"))',
          testScript: 'vk.test("t", () => { throw new Error("bad abcdefgh"); }); throw new Error("abcdefgh!")',
        }),
      ]),
      [environment],
    );
    await t.run({}, environment);
    const [result] = t.results;
    expect(result!.preRequestScriptResult!.logs).toEqual([' "****" "****"']);
    expect(result!.testResults!.tests[0]!.error).toBe('bad ****');
    expect(result!.testResults!.scriptError).toBe('****!');
    expect(result!.request.url).toBe('http://h/?t=****');
  });

  it('Stop ends a 60-second delay at once', async () => {
    const t = setup(coll('c', [req('a'), req('b')]));
    const controller = new RunController();
    t.onSend((request) => {
      if (request.name === 'a') setTimeout(() => controller.stop(), 5);
    });
    const outcome = await t.run({ delayMs: 60_000 }, null, controller);
    expect(outcome).toEqual({ completed: false, stoppedByUser: true });
    expect(t.sent.map((s) => s.name)).toEqual(['a']);
    expect(t.results.map((r) => r.response.statusText)).toEqual(['OK']);
  });

  it('Stop during a send that never answers ends the run at once, cancels it and shows it as stopped', async () => {
    const controller = new RunController();
    const cancelled: string[] = [];
    const results: RunResult[] = [];
    const store = configureStore({ reducer: rootReducer });
    const deps: EngineDeps = {
      sendRequest: () => {
        setTimeout(() => controller.stop(), 5);
        return new Promise(() => {});
      },
      runPreRequestScript: () => Promise.reject(new Error('no scripts here')),
      runTestScript: () => Promise.reject(new Error('no scripts here')),
      store: () => store,
      cancelRequest: async (id) => void cancelled.push(id),
    };
    const collection = coll('c', [req('a'), req('b')]);
    const outcome = await runCollection(collection, null, (r) => results.push(r), { requestIds: listIds(collection), retryCount: 2 }, controller, deps);
    expect(outcome).toEqual({ completed: false, stoppedByUser: true });
    expect(cancelled).toEqual(['a']);
    expect(results).toHaveLength(1);
    expect(results[0]).toMatchObject({ requestId: 'a', skipped: true, errorCategory: 'none', retryCount: 0, response: { status: 0, statusText: 'Stopped by user' } });
  });
});

describe('helpers', () => {
  it.each([
    [{ status: 0, statusText: 'Error', body: { message: 'certificate has expired' } }, undefined, 'ssl'],
    [{ status: 0, statusText: 'Timeout', body: { message: 'TLS handshake timed out' } }, undefined, 'timeout'],
    [{ status: 0, statusText: 'Error', body: 'getaddrinfo ENOTFOUND x' }, undefined, 'dns'],
    [{ status: 0, statusText: 'Error', body: { message: 'ECONNREFUSED' } }, undefined, 'network'],
    [{ status: 0, statusText: 'Aborted by pre-request script', body: null }, { logs: [], tests: [], scriptError: 'x' }, 'script_error'],
    [{ status: 500, statusText: 'x', body: 'timeout' }, { logs: [], tests: [{ name: 'a', passed: false }] }, 'assertion_failure'],
    [{ status: 200, statusText: 'OK', body: '' }, { logs: [], tests: [{ name: 'a', passed: true }] }, 'none'],
  ] as const)('categorizeError %#', (response, tests, category) => {
    expect(categorizeError({ headers: {}, size: 0, time: 0, ...response } as ResponseRecord, tests as never)).toBe(category);
  });

  it('collects secrets over 4 characters, enabled or not, and masks every occurrence', () => {
    const secrets = collectSecretValues(
      [variable('a', 'abcd', { type: 'secret' }), variable('b', 'abcde', { type: 'secret', enabled: false }), variable('c', 'plain-text')],
      [variable('d', 'abcdefg', { type: 'secret' })],
    );
    expect([...secrets]).toEqual(['abcde', 'abcdefg']);
    expect(maskSecrets('abcdefg abcde x', secrets)).toBe('**** **** x');
    expect(maskSecrets('abcdefg', new Set())).toBe('abcdefg');
    // The forms a value takes in a URL or a JSON text are masked too.
    expect(maskSecrets('https://h/x?k=s%C3%A9cret%20one&j={"v":"s\\"q"}', new Set(['sécret one', 's"q']))).toBe(
      'https://h/x?k=****&j={"v":"****"}',
    );
  });
});
