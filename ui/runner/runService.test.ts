import { configureStore } from '@reduxjs/toolkit';
import { afterEach, describe, expect, it, vi } from 'vitest';

const toasts = vi.hoisted(() => [] as string[]);
vi.mock('sonner', () => {
  const record = (kind: string) => (text: string) => toasts.push(`${kind}: ${text}`);
  return { toast: Object.assign(record('info'), { error: record('error'), success: record('success'), warning: record('warning') }) };
});

const warmed = vi.hoisted(() => [] as unknown[]);
vi.mock('../scripts/launchers', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../scripts/launchers')>()),
  warmScriptWorkers: (depth: unknown) => warmed.push(depth ?? 1),
}));

import { rootReducer, type RootState } from '../store/rootReducer';
import { coll, folder, req } from '../store/testFixtures';
import type { Collection } from '../store/types';
import type { EngineDeps } from './engine';
import { getRunServiceState, resetRunServiceForTests, RESULTS_JOIN_INTERVAL_MS, startRun, stopRun, subscribeRunService } from './runService';
import { buildRunSequence } from './sequence';

function deps(send: EngineDeps['sendRequest'], collection: Collection = coll('c', [req('a'), req('b')], [], { name: 'Shop' })): EngineDeps {
  const store = configureStore({
    reducer: rootReducer,
    preloadedState: { collections: { collections: [collection] } } as Partial<RootState> as RootState,
    middleware: (getDefault) => getDefault({ immutableCheck: false, serializableCheck: false }),
  });
  return {
    sendRequest: send,
    runPreRequestScript: async () => ({ logs: [] }),
    runTestScript: async () => ({ logs: [], tests: [] }),
    store: () => store,
  };
}

const ok = async () => ({ response: { status: 200, statusText: 'OK', headers: {}, body: '', size: 1, time: 1 } });

function input(storage = { addRun: vi.fn(), persistRunResult: vi.fn() }, collectionId: string | null = 'c') {
  const sequence = buildRunSequence(coll('c', [req('a'), req('b')]));
  return { collectionId, environmentId: null, sequence, options: {}, storage };
}

/**
 * Runs body with animation frames that run only when it says, and the live
 * run's result lists as published, each change once.
 */
async function withHeldFrames(
  body: (frames: { run(): void; asked(): number }, lists: () => string[][]) => Promise<void>,
): Promise<void> {
  const held: FrameRequestCallback[] = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => held.push(callback));
  vi.stubGlobal('cancelAnimationFrame', () => undefined);
  const seen: string[][] = [];
  subscribeRunService(() => seen.push(getRunServiceState().run?.results.map((r) => r.requestId) ?? []));
  try {
    await body(
      { run: () => held.splice(0).forEach((frame) => frame(0)), asked: () => held.length },
      () => seen.filter((list, i) => i === 0 || list.join() !== seen[i - 1]!.join()),
    );
  } finally {
    vi.unstubAllGlobals();
  }
}

afterEach(() => {
  resetRunServiceForTests();
  toasts.length = 0;
  warmed.length = 0;
});

describe('startRun', () => {
  it.each([
    [null, 'error: Please select a collection to run.'],
    ['gone', 'error: Selected collection not found.'],
  ])('refuses collection %s', async (id, toast) => {
    expect(await startRun(input(undefined, id), deps(ok))).toBeNull();
    expect(toasts).toEqual([toast]);
  });

  it('refuses a sequence with nothing enabled', async () => {
    const run = input();
    run.sequence.forEach((item) => (item.enabled = false));
    expect(await startRun(run, deps(ok))).toBeNull();
    expect(toasts).toEqual(['error: Please select at least one request to run.']);
  });

  it('stores the run, then each result with its position, and ends completed', async () => {
    const storage = { addRun: vi.fn(), persistRunResult: vi.fn() };
    const run = await startRun(input(storage), deps(ok));
    expect(run).toMatchObject({ status: 'completed', collectionName: 'Shop', environmentName: 'No Environment', iterationCount: 1 });
    expect(run!.results.map((r) => r.requestId)).toEqual(['a', 'b']);
    expect(storage.addRun).toHaveBeenCalledTimes(1);
    expect(storage.persistRunResult.mock.calls.map((call) => [call[0], call[2]])).toEqual([
      [run!.id, 0],
      [run!.id, 1],
    ]);
    expect(toasts).toEqual(['info: Running 2 request(s) from: Shop', 'success: Finished running collection: Shop']);
  });

  it('results join the live run at most once per frame, in run order, and all of them by the end', async () => {
    await withHeldFrames(async (frames, lists) => {
      let answered = 0;
      const storage = { addRun: vi.fn(), persistRunResult: vi.fn() };
      const send: EngineDeps['sendRequest'] = async () => {
        answered += 1;
        // A frame between the first and second answers, none after.
        if (answered === 2) frames.run();
        return ok();
      };
      const sequence = buildRunSequence(coll('c', [req('a'), req('b')]));
      const run = await startRun({ ...input(storage), sequence, dataRows: [{}, {}] }, deps(send));
      expect(run!.results.map((r) => r.requestId)).toEqual(['a', 'b', 'a', 'b']);
      expect(storage.persistRunResult.mock.calls.map((call) => call[2])).toEqual([0, 1, 2, 3]);
      expect(lists()).toEqual([[], ['a'], ['a', 'b', 'a', 'b']]);
    });
  });

  it('after a join, the next frame is asked for only once the join interval has passed', async () => {
    await withHeldFrames(async (frames, lists) => {
      let answered = 0;
      const asked: number[] = [];
      const send: EngineDeps['sendRequest'] = async () => {
        answered += 1;
        if (answered === 2) frames.run();
        if (answered === 3) {
          // The second result came right after the first joined.
          asked.push(frames.asked());
          await new Promise((resolve) => setTimeout(resolve, RESULTS_JOIN_INTERVAL_MS + 50));
          asked.push(frames.asked());
          frames.run();
        }
        return ok();
      };
      const sequence = buildRunSequence(coll('c', [req('a'), req('b')]));
      await startRun({ ...input(), sequence, dataRows: [{}, {}] }, deps(send));
      expect(asked).toEqual([0, 1]);
      expect(lists()).toEqual([[], ['a'], ['a', 'b'], ['a', 'b', 'a', 'b']]);
    });
  });

  it.each([
    ['a frame paints during the first send', true, [[], ['info: Running 2 request(s) from: Shop']]],
    ['no frame paints before the end', false, [[], []]],
  ])('the start toast waits for the first painted frame, and comes before any later toast: %s', async (_, paint, during) => {
    await withHeldFrames(async (frames) => {
      const seen: string[][] = [];
      let answered = 0;
      const send: EngineDeps['sendRequest'] = async () => {
        answered += 1;
        if (answered === 1) {
          seen.push([...toasts]);
          if (paint) frames.run();
          await new Promise((resolve) => setTimeout(resolve, 0));
          seen.push([...toasts]);
        }
        return ok();
      };
      await startRun(input(), deps(send));
      expect(seen).toEqual(during);
      expect(toasts).toEqual(['info: Running 2 request(s) from: Shop', 'success: Finished running collection: Shop']);
    });
  });

  it('Stop reaches the run from outside any component; one run at a time', async () => {
    let release!: () => void;
    const slow: EngineDeps['sendRequest'] = () =>
      new Promise((resolve) => {
        release = () => void ok().then(resolve);
      });
    const changes = vi.fn();
    subscribeRunService(changes);
    const first = startRun(input(), deps(slow));
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    expect(getRunServiceState().running).toBe(true);
    expect(await startRun(input(), deps(ok))).toBeNull();
    stopRun();
    release();
    const run = await first;
    expect(run!.status).toBe('stopped');
    expect(run!.results.map((r) => r.response.statusText)).toEqual(['Stopped by user']);
    expect(getRunServiceState()).toMatchObject({ running: false, run: { status: 'stopped' } });
    expect(changes).toHaveBeenCalled();
    expect(toasts.slice(1)).toEqual(['info: Stopping collection run...', 'warning: Collection run stopped: Shop']);
  });

  // Workers a run made and ended for nothing leave the page's heap more scattered.
  it.each([
    ['no scripts', [req('a'), req('b')], [], { preRequest: 1, test: 1 }],
    ['a blank script', [req('a', { preRequestScript: '  \n' }), req('b')], [], { preRequest: 1, test: 1 }],
    ['tests only', [req('a', { testScript: 'pm.test()' }), req('b')], [], { preRequest: 1, test: 3 }],
    ['a script in a folder', [req('a')], [folder('f', [req('b', { preRequestScript: 'x' })])], { preRequest: 3, test: 1 }],
    ['scripts only in a request left out of the run', [req('a'), req('skipped', { preRequestScript: 'x', testScript: 'y' })], [], { preRequest: 1, test: 1 }],
  ])('extra spare workers only for the kinds of script the run holds: %s', async (_, requests, folders, spares) => {
    const collection = coll('c', requests, folders, { name: 'Shop' });
    const sequence = buildRunSequence(collection).filter((item) => item.request.id !== 'skipped');
    await withHeldFrames(async (frames) => {
      const send: EngineDeps['sendRequest'] = async () => {
        frames.run();
        await new Promise((resolve) => setTimeout(resolve, 0));
        return ok();
      };
      await startRun({ ...input(), sequence }, deps(send, collection));
    });
    // The run's spares once its first frame painted, then the resting depth.
    expect(warmed).toEqual([spares, 1]);
  });

  it('a run that throws ends stopped with the error toast', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const storage = { addRun: vi.fn().mockRejectedValue(new Error('disk')), persistRunResult: vi.fn() };
    const run = await startRun(input(storage), deps(ok));
    expect(run!.status).toBe('stopped');
    expect(error).toHaveBeenCalledWith('Failed to run collection:', expect.any(Error));
    expect(toasts.at(-1)).toBe('error: Failed to run collection: Shop');
    error.mockRestore();
  });
});
