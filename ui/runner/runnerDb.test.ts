import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { req } from '../store/testFixtures';
import type { ResponseRecord } from '../store/types';
import { persistRunResult, type ArtifactBridge } from './persistResult';
import { reconcileArtifactsWithDisk } from './reconcile';
import { addRun, db, finishRun, getRun, getRunRows, mapResultRowToRunResult, runFromRow, type RunRow } from './runnerDb';
import { inlineBodyOf, viewedBodyOf } from './storedBody';
import type { RunResult } from './types';

function result(body: unknown, fields: Partial<RunResult> = {}, headers: ResponseRecord['headers'] = {}): RunResult {
  return {
    requestId: 'r1',
    request: req('r1'),
    response: { status: 200, statusText: 'OK', headers, body, size: 1, time: 3 },
    retryCount: 0,
    iterationIndex: 0,
    errorCategory: 'none',
    ...fields,
  };
}

function fakeBridge() {
  const uploads: string[] = [];
  let n = 0;
  const bridge: ArtifactBridge = {
    artifactCreate: vi.fn(async () => ({ token: `t${++n}` })),
    artifactWriteChunk: vi.fn(async (_token: string, chunk: string) => {
      if (chunk === 'ZmFpbA==') throw new Error('disk full');
      uploads.push(chunk);
    }),
    // Equal content, equal id, as the store names files by their hash.
    artifactFinish: vi.fn(async () => ({ artifactId: `a-${uploads.at(-1)?.length}`, size: 1 })),
    artifactCancel: vi.fn(async () => ({ ok: true })),
  };
  return { bridge, uploads };
}

const run: RunRow = {
  id: 'run1',
  collectionName: 'C',
  environmentName: 'No Environment',
  timestamp: 1000,
  config: { delayMs: 0, retryCount: 0, retryDelayMs: 1000, stopOnFailure: false },
  iterationCount: 1,
  status: 'running',
};

beforeEach(async () => {
  await db.open();
  await addRun(run);
});
afterEach(async () => {
  await Promise.all([db.runs.clear(), db.results.clear(), db.artifacts.clear()]);
});

describe('persistRunResult', () => {
  it.each([
    ['exactly 16,384 bytes is inline and not uploaded', 'é'.repeat(8192), true, 0],
    ['one byte more is uploaded and not inline', `${'é'.repeat(8192)}x`, false, 1],
    ['a 10-byte base64 body is inline and uploaded', { type: 'base64', data: btoa('0123456789') }, true, 1],
  ])('%s', async (_name, body, inline, uploads) => {
    const { bridge, uploads: seen } = fakeBridge();
    await persistRunResult('run1', result(body), 0, bridge);
    const [row] = (await getRun('run1'))!.results;
    expect(row!.response.body !== undefined).toBe(inline);
    expect(seen).toHaveLength(uploads);
    if (uploads) expect(row!.response.artifactId).toMatch(/^a-/);
  });

  it('two results of one request stored in one millisecond are both kept, in run order', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(5);
    await Promise.all([persistRunResult('run1', result('second'), 1, null), persistRunResult('run1', result('first'), 0, null)]);
    vi.restoreAllMocks();
    const rows = (await getRun('run1'))!.results;
    expect(rows.map((r) => r.response.body)).toEqual(['first', 'second']);
  });

  it('equal large bodies stored at once leave one artifact row counted twice', async () => {
    const { bridge } = fakeBridge();
    const big = 'x'.repeat(20_000);
    await Promise.all([persistRunResult('run1', result(big), 0, bridge), persistRunResult('run1', result(big), 1, bridge)]);
    const artifacts = await db.artifacts.toArray();
    expect(artifacts).toHaveLength(1);
    expect(artifacts[0]!.refCount).toBe(2);
  });

  it('a failed chunk cancels the upload and leaves the row without a reference', async () => {
    const { bridge } = fakeBridge();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await persistRunResult('run1', result({ type: 'base64', data: btoa('fail') }), 0, bridge);
    expect(bridge.artifactCancel).toHaveBeenCalledWith('t1');
    expect((await getRun('run1'))!.results[0]!.response.artifactId).toBeUndefined();
    error.mockRestore();
  });

  it('results within the interval go in one write, in run order; the run status is written after them; a failed write leaves the next', async () => {
    const write = vi.spyOn(db.results, 'bulkPut');
    const stored = [0, 1, 2].map((at) => persistRunResult('run1', result(`b${at}`, { requestId: `r${at}` }), at, null));
    const finished = finishRun('run1', 'completed', { totalRequests: 3, successCount: 3, failCount: 0, totalTime: 9, totalSize: 3 });
    await Promise.all([...stored, finished]);
    expect(write).toHaveBeenCalledTimes(1);
    expect(write.mock.calls[0]![0].map((row) => row.indexInRun)).toEqual([0, 1, 2]);
    expect((await getRun('run1'))!.results.map((row) => row.response.body)).toEqual(['b0', 'b1', 'b2']);

    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    write.mockRejectedValueOnce(new Error('quota'));
    await persistRunResult('run1', result('lost', { requestId: 'r3' }), 3, null);
    expect(error).toHaveBeenCalledWith('Failed to persist result', expect.any(Error));
    await persistRunResult('run1', result('kept', { requestId: 'r4' }), 4, null);
    expect((await getRun('run1'))!.results.map((row) => row.response.body)).toEqual(['b0', 'b1', 'b2', 'kept']);
    error.mockRestore();
    write.mockRestore();
  });

  it('bodies come back as they went in: text stays text, big digits kept', async () => {
    await persistRunResult('run1', result('{"id":12345678901234567890}'), 0, null);
    const back = mapResultRowToRunResult((await getRun('run1'))!.results[0]!);
    expect(back.response.body).toBe('{"id":12345678901234567890}');
  });
});

describe('run rows', () => {
  it.each([
    ['running', 'stopped'],
    [undefined, 'completed'],
    ['stopped', 'stopped'],
  ] as const)('a stored status %s reads %s', async (status, expected) => {
    await addRun({ ...run, id: 'x', status });
    expect(runFromRow((await db.runs.get('x'))!).status).toBe(expected);
  });

  it('keep the final status and summary, newest first', async () => {
    await addRun({ ...run, id: 'newer', timestamp: 2000 });
    await finishRun('run1', 'stopped', { totalRequests: 1, successCount: 1, failCount: 0, totalTime: 3, totalSize: 1 });
    const rows = await getRunRows(200, 0);
    expect(rows.map((r) => r.id)).toEqual(['newer', 'run1']);
    expect(rows[1]).toMatchObject({ status: 'stopped', summary: { totalRequests: 1 } });
  });
});

describe('stored bodies read back', () => {
  it('a large text body maps to a reference with its kind and size, shown as a store read', async () => {
    const { bridge } = fakeBridge();
    await persistRunResult('run1', result(`${'é'.repeat(8192)}x`), 0, bridge);
    const body = mapResultRowToRunResult((await getRun('run1'))!.results[0]!).response.body;
    expect(body).toEqual({ artifactId: expect.stringMatching(/^a-/), kind: 'text', bytes: 16_385 });
    expect(viewedBodyOf(body)).toEqual({
      body: { truncated: true, artifactId: (body as { artifactId: string }).artifactId, fullSize: 16_385, preview: '' },
      stored: { artifactId: (body as { artifactId: string }).artifactId, binary: false },
    });
  });

  it.each([
    ['text keeps its digits', { text: '{"id":12345678901234567890}' }, 'text', '{"id":12345678901234567890}'],
    ['an object comes back parsed', { text: '{"a":1}' }, 'object', { a: 1 }],
    ['bytes come back as a base64 body', { base64: 'iVBORw==' }, 'base64', { type: 'base64', data: 'iVBORw==' }],
    ['a body above the inline limit stays out of the row', { text: 'x'.repeat(16_385) }, 'text', null],
  ] as const)('%s', (_name, loaded, kind, expected) => {
    expect(inlineBodyOf(loaded, kind)).toEqual(expected);
  });
});

describe('reconcileArtifactsWithDisk', () => {
  const id = (c: string) => c.repeat(64);
  const deps = (elsewhere: string[] = []) => ({
    deleteArtifacts: vi.fn(async (ids: string[]) => ({ ok: true, deleted: ids })),
    referencedElsewhere: async () => new Set(elsewhere),
  });

  it('deletes only what no result, tab or live state refers to, whatever the counts say', async () => {
    const [inRow, inline, inTab, loose, zeroButUsed] = ['a', 'b', 'c', 'd', 'e'].map(id) as [string, string, string, string, string];
    await db.results.bulkPut([
      { ...(await resultRowFor('r-1', 0)), response: { status: 200, statusText: '', timeMs: 0, size: 0, headers: {}, artifactId: inRow } },
      // The host's own large-body reference, inline in a result: it has no artifact row.
      { ...(await resultRowFor('r-2', 1)), response: { status: 200, statusText: '', timeMs: 0, size: 0, headers: {}, body: { truncated: true, artifactId: inline, fullSize: 20 } } },
      { ...(await resultRowFor('r-3', 2)), response: { status: 200, statusText: '', timeMs: 0, size: 0, headers: {}, artifactId: zeroButUsed } },
    ]);
    await db.artifacts.bulkPut([
      { artifactId: inRow, path: '', size: 1, mime: '', createdAt: 1, refCount: 1 },
      { artifactId: loose, path: '', size: 1, mime: '', createdAt: 1, refCount: 3 },
      { artifactId: zeroButUsed, path: '', size: 1, mime: '', createdAt: 1, refCount: 0 },
    ]);
    const d = deps([inTab]);
    const deleted = await reconcileArtifactsWithDisk([inRow, inline, inTab, loose, zeroButUsed, 'incoming-upload.part'], d);
    expect(deleted).toEqual([loose]);
    expect(d.deleteArtifacts).toHaveBeenCalledWith([loose]);
    expect((await db.artifacts.toArray()).map((row) => row.artifactId).sort()).toEqual([inRow, zeroButUsed].sort());
  });

  it('keeps its rows when the delete command fails, and never throws', async () => {
    await db.artifacts.put({ artifactId: id('f'), path: '', size: 1, mime: '', createdAt: 1, refCount: 0 });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const deleted = await reconcileArtifactsWithDisk([id('f')], {
      deleteArtifacts: async () => {
        throw new Error('denied');
      },
      referencedElsewhere: async () => new Set(),
    });
    expect(deleted).toEqual([]);
    expect(await db.artifacts.count()).toBe(1);
    expect(error).toHaveBeenCalledWith('artifactDelete command failed', expect.any(Error));
    error.mockRestore();
  });
});

async function resultRowFor(rowId: string, indexInRun: number) {
  return { id: rowId, runId: 'run1', requestId: 'r1', indexInRun, request: req('r1') };
}
