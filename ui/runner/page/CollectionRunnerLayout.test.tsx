import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { req } from '../../store/testFixtures';
import { installDomStubs, renderWithStore } from '../../shell/app/testSupport';
import { resultRowOf } from '../persistResult';
import { addResult, addRun, db, resultRowId, updateResultWithArtifact } from '../runnerDb';
import type { RunResult } from '../types';
import { CollectionRunnerLayout } from './CollectionRunnerLayout';

// Stands in for the details panel and tells when its module is evaluated.
const { detailsLoaded } = vi.hoisted(() => ({ detailsLoaded: vi.fn() }));
vi.mock('./details/RunResultDetails', () => {
  detailsLoaded();
  return {
    RunResultDetails: ({ resultId, result }: { resultId: string; result: RunResult }) => (
      <div data-testid="run-result-details">{`${resultId} ${String(result.response.body)}`}</div>
    ),
  };
});

const result = (requestId: string): RunResult => ({
  requestId,
  request: req(requestId),
  response: { status: 200, statusText: 'OK', headers: {}, body: '{"ok":true}', time: 2, size: 11 },
  retryCount: 0,
  iterationIndex: 0,
  errorCategory: 'none',
});

beforeAll(() => installDomStubs());

afterEach(async () => {
  cleanup();
  await db.delete();
});

describe('the runner page over stored runs', () => {
  it('shows and opens a stored run without the details panel; an opened result reads its own row as stored now', async () => {
    await addRun({
      id: 'run-a',
      collectionName: 'Stored run',
      environmentName: 'No Environment',
      timestamp: 1_700_000_000_000,
      config: { delayMs: 0, retryCount: 0, retryDelayMs: 0, stopOnFailure: false },
      iterationCount: 1,
      status: 'completed',
      summary: { totalRequests: 2, successCount: 2, failCount: 0, totalTime: 4, totalSize: 22 },
    });
    for (const [i, id] of ['r1', 'r2'].entries()) await addResult(resultRowOf('run-a', result(id), i));

    renderWithStore(<CollectionRunnerLayout />);
    fireEvent.click(await screen.findByText('Stored run'));
    const rows = await screen.findAllByTestId('run-result-row');
    expect(rows).toHaveLength(2);
    expect(detailsLoaded).not.toHaveBeenCalled();

    // Stored again after the list was read, as a body read from the artifact store is.
    await updateResultWithArtifact(resultRowId('run-a', 'r2', 1), { response: { body: 'stored since' } });
    fireEvent.click(rows[1]!);
    const details = await screen.findByTestId('run-result-details');
    await waitFor(() => expect(details.textContent).toBe(`${resultRowId('run-a', 'r2', 1)} stored since`));
    await waitFor(() => expect(detailsLoaded).toHaveBeenCalledTimes(1));
  });
});
