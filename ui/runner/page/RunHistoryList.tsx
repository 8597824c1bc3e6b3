import { VirtualRows } from '../../shell/primitives/VirtualRows';
import { formatRunDuration } from '../reports';
import { isSuccessStatus } from '../results';
import type { CollectionRun } from '../types';

export function RunHistoryList({ runs, selectedRunId, onSelect }: { runs: CollectionRun[]; selectedRunId: string | null; onSelect: (id: string) => void }) {
  if (runs.length === 0) {
    return (
      <div className="tv-runner-empty">
        <div>No runs yet.</div>
        <div>Select a collection and click Run to get started.</div>
      </div>
    );
  }
  // Up to 200 stored runs and the live one: only the entries in view are mounted.
  return (
    <VirtualRows
      className="tv-runner-history"
      testId="run-history"
      count={runs.length}
      estimateSize={62}
      rowKey={(at) => runs[at]!.id}
      renderRow={(at) => {
        const run = runs[at]!;
        const summary = runSummaryOf(run);
        return (
          <button
            type="button"
            className={run.id === selectedRunId ? 'tv-runner-history-row tv-runner-selected' : 'tv-runner-history-row'}
            onClick={() => onSelect(run.id)}
            data-run-id={run.id}
            data-status={run.status ?? 'completed'}
          >
            <span className="tv-runner-name">
              {run.status === 'stopped' && <span title="Stopped">■ </span>}
              {run.collectionName}
            </span>
            {summary.total > 0 && (
              <span className="tv-runner-history-meta">
                <span className="tv-runner-pass">{summary.passed} passed</span>
                {summary.failed > 0 && <span className="tv-runner-fail"> {summary.failed} failed</span>}
                <span> {formatRunDuration(summary.time)}</span>
              </span>
            )}
            <span className="tv-runner-history-meta">
              {run.timestamp.toLocaleString()}
              {run.iterationCount > 1 && ` ${run.iterationCount} iter.`}
            </span>
          </button>
        );
      }}
    />
  );
}

/** Live runs count their results; stored ones carry the summary written at their end. */
export interface HistorySummarySource {
  summary?: { totalRequests: number; successCount: number; failCount: number; totalTime: number };
}

function runSummaryOf(run: CollectionRun & HistorySummarySource) {
  if (run.results.length === 0 && run.summary) {
    return { total: run.summary.totalRequests, passed: run.summary.successCount, failed: run.summary.failCount, time: run.summary.totalTime };
  }
  let passed = 0;
  let time = 0;
  for (const result of run.results) {
    if (isSuccessStatus(result.response.status)) passed += 1;
    time += Number(result.response.time) || 0;
  }
  return { total: run.results.length, passed, failed: run.results.length - passed, time };
}
