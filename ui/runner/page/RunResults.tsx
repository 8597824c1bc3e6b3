import { useEffect, useMemo, useRef, useState } from 'react';
import { MethodIcon } from '../../shell/primitives';
import { VirtualRows } from '../../shell/primitives/VirtualRows';
import type { Request } from '../../store/types';
import { REPORT_FORMATS, type ReportFormat } from '../exportRun';
import { formatRunDuration, testsOf } from '../reports';
import { isSuccessStatus, summarizeRun } from '../results';
import type { CollectionRun, ErrorCategory, RunResult } from '../types';

export const ERROR_CATEGORY_BADGES: Partial<Record<ErrorCategory, { label: string; tone: string }>> = {
  timeout: { label: 'Timeout', tone: 'orange' },
  dns: { label: 'DNS', tone: 'red' },
  ssl: { label: 'SSL', tone: 'purple' },
  network: { label: 'Network', tone: 'red' },
  script_error: { label: 'Script', tone: 'yellow' },
  assertion_failure: { label: 'Assert', tone: 'yellow' },
};

const kb = (bytes: number) => `${((Number(bytes) || 0) / 1024).toFixed(2)} KB`;

export function NoRunSelected() {
  return (
    <div className="tv-runner-empty" data-testid="no-run-selected">
      <div className="tv-runner-empty-icon">▶</div>
      <div className="tv-runner-empty-title">No run selected</div>
      <div>Select a run from the history panel to view its results and details.</div>
      <div className="tv-runner-hint">
        Pick any past run from the <em>History</em> panel on the left
      </div>
      <div className="tv-runner-hint">New runs will appear in history once a collection has been executed</div>
    </div>
  );
}

export function RunReportMenu({ run, onExport }: { run: CollectionRun; onExport: (format: ReportFormat) => void }) {
  const [open, setOpen] = useState(false);
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', close);
    return () => document.removeEventListener('mousedown', close);
  }, [open]);
  const { delayMs, retryCount, retryDelayMs, stopOnFailure } = run.options;
  const summary = summarizeRun(run.results);
  const chips = [
    delayMs > 0 ? `${delayMs}ms delay` : 'No delay',
    retryCount > 0 ? `${retryCount}x retry${retryDelayMs > 0 ? ` (${retryDelayMs}ms)` : ''}` : 'No retry',
    ...(stopOnFailure ? ['Stop on failure'] : []),
    ...(run.iterationCount > 1 ? [`${run.iterationCount} iterations${run.dataFileInfo ? ` · ${run.dataFileInfo.name}` : ''}`] : []),
  ];
  return (
    <div className="tv-runner-report" data-testid="run-report-menu">
      <div className="tv-runner-report-line">
        <strong>{run.collectionName}</strong>
        <span>{run.environmentName}</span>
        <span>{run.timestamp.toLocaleString()}</span>
        <div className="tv-runner-export" ref={menu}>
          <button type="button" className="tv-runner-button" title="Export run report" onClick={() => setOpen(!open)}>
            Export
          </button>
          {open && (
            <div className="tv-runner-export-menu" role="menu">
              {REPORT_FORMATS.map((format) => (
                <button
                  type="button"
                  role="menuitem"
                  key={format.id}
                  onClick={() => {
                    setOpen(false);
                    onExport(format.id);
                  }}
                >
                  {format.label}
                </button>
              ))}
            </div>
          )}
        </div>
      </div>
      <div className="tv-runner-chips" data-testid="run-chips">
        {chips.map((chip) => (
          <span key={chip} className="tv-runner-chip">
            {chip}
          </span>
        ))}
        <span className="tv-runner-pass">{summary.successCount} passed</span>
        {summary.failCount > 0 && <span className="tv-runner-fail">{summary.failCount} failed</span>}
        <span>{formatRunDuration(summary.totalTime)}</span>
        <span>{kb(summary.totalSize)}</span>
      </div>
    </div>
  );
}

function statusText(result: RunResult): string {
  if (result.skipped && result.response.status === 0) return '—';
  return String(result.response.status);
}

function ResultRow({ result, request, onClick }: { result: RunResult; request: Request | null; onClick: () => void }) {
  const tests = testsOf(result);
  const failed = tests.filter((t) => !t.passed).length;
  const badge = ERROR_CATEGORY_BADGES[result.errorCategory];
  const icon = result.skipped ? '⤼' : isSuccessStatus(result.response.status) ? '✓' : '✗';
  return (
    <button type="button" className="tv-runner-result-row" onClick={onClick} data-testid="run-result-row">
      <span className="tv-runner-result-name">
        <MethodIcon method={request?.method ?? result.request?.method ?? 'GET'} />
        <span className="tv-runner-name">{request?.name ?? ''}</span>
        {result.skipped && <span className="tv-runner-badge tv-runner-badge-gray">Skipped</span>}
      </span>
      <span className="tv-runner-url">{result.request?.url}</span>
      {tests.length > 0 && (
        <span className={failed === 0 ? 'tv-runner-pass' : 'tv-runner-fail'}>
          {tests.length - failed} passed / {failed} failed
        </span>
      )}
      <span className="tv-runner-status">
        {icon} {statusText(result)} {result.response.statusText}
        {badge && <span className={`tv-runner-badge tv-runner-badge-${badge.tone}`}>{badge.label}</span>}
      </span>
      <span>{result.response.time} ms</span>
      <span>{kb(result.response.size)}</span>
    </button>
  );
}

type TableEntry = { kind: 'iteration'; iteration: number } | { kind: 'result'; result: RunResult; index: number };

/** Rows of the table in display order: iteration headings, when grouped, before their results. */
export function resultTableEntries(run: CollectionRun): TableEntry[] {
  const rows: TableEntry[] = run.results.map((result, index) => ({ kind: 'result', result, index }));
  if (run.iterationCount <= 1) return rows;
  const groups = new Map<number, TableEntry[]>();
  for (const entry of rows) {
    const iteration = (entry as { result: RunResult }).result.iterationIndex;
    const list = groups.get(iteration) ?? [];
    list.push(entry);
    groups.set(iteration, list);
  }
  return [...groups.keys()]
    .sort((a, b) => a - b)
    .flatMap((iteration) => [{ kind: 'iteration', iteration } as TableEntry, ...groups.get(iteration)!]);
}

// Runs of thousands of results: only the rows in view are mounted.
export function RunResultsTable({
  run,
  requestOf,
  onRowClick,
}: {
  run: CollectionRun;
  requestOf: (result: RunResult) => Request | null;
  onRowClick: (result: RunResult, rowIndex: number) => void;
}) {
  const entries = useMemo(() => resultTableEntries(run), [run]);
  if (run.results.length === 0) {
    return (
      <div className="tv-runner-empty">
        <div className="tv-runner-pulse">●</div>
        Running requests...
      </div>
    );
  }
  return (
    <VirtualRows
      className="tv-runner-results"
      testId="run-results"
      count={entries.length}
      estimateSize={33}
      rowKey={(at) => {
        const entry = entries[at]!;
        return entry.kind === 'iteration' ? `iteration-${entry.iteration}` : `result-${entry.index}`;
      }}
      renderRow={(at) => {
        const entry = entries[at]!;
        if (entry.kind === 'iteration') return <div className="tv-runner-iteration-head">Iteration {entry.iteration + 1}</div>;
        return <ResultRow result={entry.result} request={requestOf(entry.result)} onClick={() => onRowClick(entry.result, entry.index)} />;
      }}
    />
  );
}
