import { useMemo } from 'react';
import type { Request, ResponseRecord } from '../../store/types';

export interface TestRow {
  title: string;
  passed: boolean;
  message?: string;
}

export type TestResultsState = { kind: 'rows'; rows: TestRow[] } | { kind: 'none-defined' } | { kind: 'none' };

export function hasTestScript(request: Pick<Request, 'testScript'> | null | undefined): boolean {
  return typeof request?.testScript === 'string' && request.testScript.trim() !== '';
}

export function testResultsState(request: Pick<Request, 'testScript'> | null | undefined, response: ResponseRecord | null | undefined): TestResultsState {
  const results = response?.testResults;
  if (results) {
    const rows: TestRow[] = (results.tests ?? []).map((test) => ({ title: test.name, passed: !!test.passed, message: test.error }));
    if (results.scriptError) rows.push({ title: 'Script error', passed: false, message: results.scriptError });
    return rows.length > 0 ? { kind: 'rows', rows } : { kind: 'none-defined' };
  }
  return hasTestScript(request) ? { kind: 'none-defined' } : { kind: 'none' };
}

export function TestResultsView({ request, response }: { request: Request | null | undefined; response: ResponseRecord | null | undefined }) {
  const testScript = request?.testScript;
  const state = useMemo(
    () => testResultsState({ testScript }, response),
    // Recomputed when the status, body, results or the test script change.
    [response?.status, response?.body, response?.testResults, testScript],
  );
  if (state.kind === 'none') return <div className="tv-resp-empty-note">No tests found.</div>;
  if (state.kind === 'none-defined') return <div className="tv-resp-empty-note">No tests were defined or executed for this request.</div>;
  const passed = state.rows.filter((row) => row.passed).length;
  const failed = state.rows.length - passed;
  return (
    <div className="tv-resp-tests" data-testid="test-results">
      <div className="tv-resp-tests-summary">
        <span>Total: {state.rows.length}</span>
        {passed > 0 && <span className="tv-resp-pass-text">Passed: {passed}</span>}
        {failed > 0 && <span className="tv-resp-fail-text">Failed: {failed}</span>}
      </div>
      {state.rows.map((row, index) => (
        <div className="tv-resp-test-row" key={index}>
          <span className={row.passed ? 'tv-resp-test-badge tv-resp-pass' : 'tv-resp-test-badge tv-resp-fail'}>{row.passed ? 'PASS' : 'FAIL'}</span>
          <div>
            <div className="tv-resp-test-title">{row.title}</div>
            {row.message && <div className="tv-resp-test-message">{row.message}</div>}
          </div>
        </div>
      ))}
    </div>
  );
}
