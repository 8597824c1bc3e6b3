import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { req } from '../store/testFixtures';
import { lockDownScope, NAVIGATOR_CAPABILITIES, WORKER_CAPABILITIES } from './isolation';
import { runPreRequestScript, runTestScript, setWorkerFactoriesForTests, warmScriptWorkers } from './launchers';
import type { ScriptContext } from './types';

/** A worker that answers what `behave` does with the posted message. */
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  posted: unknown[] = [];
  /** How many scripts had been posted to any worker when this one was made. */
  postedBefore: number;
  private listeners = new Map<string, Set<(event: Event) => void>>();
  constructor(private behave: (worker: FakeWorker, message: unknown) => void) {
    this.postedBefore = FakeWorker.made.reduce((sum, worker) => sum + worker.posted.length, 0);
    FakeWorker.made.push(this);
  }
  postMessage(message: unknown) {
    this.posted.push(message);
    this.behave(this, message);
  }
  reply(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
  fail(message: string) {
    const event = { message, preventDefault() {} } as ErrorEvent;
    for (const listener of this.listeners.get('error') ?? []) listener(event);
    this.onerror?.(event);
  }
  addEventListener(type: string, listener: (event: Event) => void) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }
  removeEventListener(type: string, listener: (event: Event) => void) {
    this.listeners.get(type)?.delete(listener);
  }
  terminate() {
    this.terminated = true;
  }
}

function useWorkers(behave: (worker: FakeWorker, message: unknown) => void) {
  const make = () => new FakeWorker(behave) as unknown as Worker;
  setWorkerFactoriesForTests({ preRequest: make, test: make });
}

const context = (): ScriptContext => ({ request: req('r'), environment: { keep: '1' }, collectionVariables: {} });

beforeEach(() => {
  FakeWorker.made = [];
  vi.stubGlobal('Worker', FakeWorker);
});
afterEach(() => {
  vi.useRealTimers();
  setWorkerFactoriesForTests(null);
  vi.unstubAllGlobals();
});

describe('launchers', () => {
  it('answer an empty script at once without a worker', async () => {
    useWorkers(() => {});
    expect(await runTestScript('  \n', context())).toEqual({ logs: [], tests: [] });
    expect(await runPreRequestScript('', context())).toEqual({ logs: [] });
    expect(FakeWorker.made).toHaveLength(0);
  });

  it('copy own keys of the first reply into the caller maps and leave the maps out', async () => {
    const forged = Object.create({ inherited: 'x' }) as Record<string, unknown>;
    Object.defineProperty(forged, '__proto__', { value: 'v', enumerable: true });
    forged.token = 't-1';
    useWorkers((worker) => {
      worker.reply({ logs: ['a'], environment: forged, collectionVariables: { n: 5 }, tests: [{ name: 'x', passed: true }] });
      worker.reply({ logs: ['second'], environment: { token: 'forged' }, collectionVariables: {}, tests: [] });
    });
    const ctx = context();
    const result = await runTestScript('x', ctx);
    expect(result).toEqual({ logs: ['a'], tests: [{ name: 'x', passed: true }] });
    expect(ctx.environment).toEqual({ keep: '1', token: 't-1', ['__proto__']: 'v' });
    expect(Object.getPrototypeOf(ctx.environment)).toBe(Object.prototype);
    expect('inherited' in ctx.environment).toBe(false);
    expect(ctx.collectionVariables).toEqual({ n: 5 });
    expect(FakeWorker.made[0]!.terminated).toBe(true);
  });

  it('answer an error event with its message, and the time-out after 10 seconds', async () => {
    useWorkers((worker) => worker.fail('Boom in worker'));
    expect(await runPreRequestScript('x', context())).toEqual({ logs: [], scriptError: 'Boom in worker' });

    vi.useFakeTimers();
    useWorkers(() => {});
    const pending = runTestScript('while(true){}', context());
    await vi.advanceTimersByTimeAsync(9_999);
    let settled = false;
    void pending.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await pending).toEqual({ logs: [], tests: [], scriptError: 'Test script timed out after 10 seconds.' });
    expect(FakeWorker.made[0]!.terminated).toBe(true);
  });

  it('never reject: a failing factory, a missing Worker and an uncloneable context', async () => {
    setWorkerFactoriesForTests({
      test: () => {
        throw new Error('no');
      },
    });
    expect(await runTestScript('x', context())).toEqual({
      logs: [],
      tests: [],
      scriptError: 'Failed to initialize test script worker.',
    });
    useWorkers(() => {
      throw new DOMException('could not be cloned', 'DataCloneError');
    });
    expect((await runPreRequestScript('x', context())).scriptError).toBe('could not be cloned');
    vi.stubGlobal('Worker', undefined);
    expect(await runPreRequestScript('x', context())).toEqual({
      logs: [],
      scriptError: 'Web Workers are not available. Pre-request scripts require Worker support.',
    });
  });

  it('use a worker started ahead once, start the next one at once, and report its load error', async () => {
    let n = 0;
    useWorkers((worker) => worker.reply({ logs: [String(++n)], environment: {}, collectionVariables: {} }));
    const first = runPreRequestScript('x', context());
    // The spare loads while the first script runs, and nothing is posted to it yet.
    expect(FakeWorker.made).toHaveLength(2);
    expect(FakeWorker.made[1]!.posted).toEqual([]);
    expect((await first).logs).toEqual(['1']);
    expect(FakeWorker.made[0]!.terminated).toBe(true);
    FakeWorker.made[1]!.fail('SyntaxError in module');
    expect(await runPreRequestScript('x', context())).toEqual({ logs: [], scriptError: 'SyntaxError in module' });
    expect(FakeWorker.made[1]!.terminated).toBe(true);
  });

  it('keep the asked number of spares loading, use the oldest first, and end those over a smaller number', async () => {
    useWorkers(() => {});
    warmScriptWorkers(3);
    expect(FakeWorker.made).toHaveLength(6);
    const [oldest] = FakeWorker.made;
    const run = runPreRequestScript('x', context());
    expect(oldest!.posted).toHaveLength(1);
    expect(FakeWorker.made).toHaveLength(7);
    // The replacement is made once the script is posted, not before it.
    expect(FakeWorker.made[6]!.postedBefore).toBe(1);
    oldest!.reply({ logs: [], environment: {}, collectionVariables: {} });
    await run;
    expect(FakeWorker.made.filter((worker) => worker.posted.length === 0 && !worker.terminated)).toHaveLength(6);
    warmScriptWorkers();
    expect(FakeWorker.made.filter((worker) => !worker.terminated)).toHaveLength(2);
  });

  it('keep spares by kind: a kind not named keeps one, and a smaller depth ends only that kind\'s', () => {
    const made: string[] = [];
    const live = (kind: string) => FakeWorker.made.filter((worker, i) => made[i] === kind && !worker.terminated).length;
    const maker = (kind: string) => () => {
      made.push(kind);
      return new FakeWorker(() => {}) as unknown as Worker;
    };
    setWorkerFactoriesForTests({ preRequest: maker('preRequest'), test: maker('test') });
    warmScriptWorkers({ test: 3 });
    expect([live('preRequest'), live('test')]).toEqual([1, 3]);
    warmScriptWorkers({ preRequest: 2, test: 1 });
    expect([live('preRequest'), live('test')]).toEqual([2, 1]);
    expect(made).toEqual(['preRequest', 'test', 'test', 'test', 'preRequest']);
  });
});

describe('lockDownScope', () => {
  it('removes every capability from the object and its prototypes, navigator included', () => {
    const grand: Record<string, unknown> = { indexedDB: {}, fetch() {} };
    Object.defineProperty(grand, 'caches', { get: () => ({}), configurable: true });
    const proto = Object.create(grand) as Record<string, unknown>;
    proto.postMessage = () => {};
    proto.WebSocket = class {};
    const navProto = { storage: {}, userAgent: 'x' };
    const scope = Object.create(proto) as Record<string, unknown>;
    scope.BroadcastChannel = class {};
    scope.navigator = Object.create(navProto);
    Object.defineProperty(scope, 'Worker', { value: class {}, configurable: false, writable: true });
    scope.keep = 1;
    lockDownScope(scope);
    for (const name of WORKER_CAPABILITIES) expect(scope[name], name).toBeUndefined();
    for (const name of NAVIGATOR_CAPABILITIES) expect((scope.navigator as Record<string, unknown>)[name], name).toBeUndefined();
    expect(Object.getOwnPropertyDescriptor(grand, 'caches')).toBeUndefined();
    expect(scope.keep).toBe(1);
    expect((scope.navigator as { userAgent: string }).userAgent).toBe('x');
  });
});
