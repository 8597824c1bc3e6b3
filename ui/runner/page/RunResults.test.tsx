import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { CollectionRun, RunResult } from '../types';
import { RunHistoryList } from './RunHistoryList';
import { resultTableEntries, RunResultsTable } from './RunResults';

const result = (requestId: string, iterationIndex: number): RunResult => ({
  requestId,
  request: { id: requestId, name: requestId, method: 'GET', url: `http://h/${requestId}`, params: [], headers: [], body: { type: 'none' } },
  response: { status: 200, statusText: 'OK', headers: {}, body: '', time: 1, size: 1 },
  retryCount: 0,
  iterationIndex,
  errorCategory: 'none',
});

const run = (results: RunResult[], iterationCount: number, id = 'r'): CollectionRun => ({
  id,
  timestamp: new Date(0),
  collectionName: `Run ${id}`,
  environmentName: 'No Environment',
  results,
  options: { delayMs: 0, retryCount: 0, retryDelayMs: 0, stopOnFailure: false, requestIds: [], dataRows: [] },
  iterationCount,
});

afterEach(cleanup);

describe('large runs on the runner page', () => {
  it('groups by iteration ascending, results in run order inside, each result keeping its position', () => {
    const results = [result('a', 1), result('b', 0), result('c', 1), result('d', 0)];
    const shown = resultTableEntries(run(results, 2)).map((e) => (e.kind === 'iteration' ? `#${e.iteration}` : `${e.result.requestId}@${e.index}`));
    expect(shown).toEqual(['#0', 'b@1', 'd@3', '#1', 'a@0', 'c@2']);
    expect(resultTableEntries(run(results, 1)).map((e) => e.kind)).toEqual(['result', 'result', 'result', 'result']);
  });

  it('mounts a window of a 5,000-result table and of a 200-run history, not every row', () => {
    const results = Array.from({ length: 5000 }, (_, i) => result(`q${i}`, Math.floor(i / 1000)));
    render(<RunResultsTable run={run(results, 5)} requestOf={() => null} onRowClick={() => {}} />);
    const rows = screen.getAllByTestId('run-result-row');
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(100);
    expect(screen.getByText('Iteration 1')).toBeTruthy();

    const runs = Array.from({ length: 200 }, (_, i) => run([], 1, `h${i}`));
    render(<RunHistoryList runs={runs} selectedRunId="h0" onSelect={() => {}} />);
    const entries = screen.getByTestId('run-history').querySelectorAll('[data-run-id]');
    expect(entries.length).toBeGreaterThan(0);
    expect(entries.length).toBeLessThan(100);
    expect(entries[0]!.getAttribute('data-run-id')).toBe('h0');
  });
});
