// Run reports: JUnit XML and a self-contained HTML page, with their file names.
import type { TestCaseResult } from '../store/types';
import { isSuccessStatus, summarizeRun } from './results';
import type { CollectionRun, RunResult } from './types';

export function reportFileStem(collectionName: string): string {
  const stem = collectionName.replace(/[^A-Za-z0-9]/g, '_').replace(/_+/g, '_').replace(/^_|_$/g, '');
  return stem || 'report';
}

const plainName = (name: string) => name.replace(/[^A-Za-z0-9]/g, '_');
export const htmlReportFileName = (name: string) => `${plainName(name)}_run_report.html`;
export const junitReportFileName = (name: string) => `${plainName(name)}_run_report.xml`;

export function testsOf(result: RunResult): TestCaseResult[] {
  return result.testResults?.tests ?? result.response.testResults?.tests ?? [];
}

function scriptErrorOf(result: RunResult): string | undefined {
  return result.testResults?.scriptError ?? result.response.testResults?.scriptError;
}

const nameOf = (result: RunResult) => result.request?.name || result.requestId;
const seconds = (ms: number) => ((Number(ms) || 0) / 1000).toFixed(3);

// XML 1.0 forbids these characters anywhere, escaped or not.
const XML_FORBIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

export function escapeXml(text: unknown): string {
  return String(text ?? '')
    .replace(XML_FORBIDDEN, '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&apos;');
}

/** In attributes, whitespace other than a space would be normalised away by readers. */
function xmlAttribute(text: unknown): string {
  return escapeXml(text).replace(/\t/g, '&#9;').replace(/\n/g, '&#10;').replace(/\r/g, '&#13;');
}

interface JUnitCase {
  name: string;
  time: string;
  failure?: { message: string; type: string; text: string };
  skipped?: boolean;
}

function junitCases(result: RunResult): JUnitCase[] {
  const tests = testsOf(result);
  const cases: JUnitCase[] = [];
  const time = Number(result.response.time) || 0;
  if (tests.length > 0) {
    for (const test of tests) {
      const entry: JUnitCase = { name: test.name, time: seconds(time / tests.length) };
      if (!test.passed) entry.failure = { message: test.error || 'Assertion failed', type: 'AssertionError', text: test.error ?? '' };
      cases.push(entry);
    }
    // Passing tests do not hide a send that failed outright.
    if (result.response.status === 0 && !result.skipped) {
      const text = `HTTP 0 ${result.response.statusText ?? ''}`;
      cases.push({ name: nameOf(result), time: seconds(0), failure: { message: text, type: 'HttpError', text } });
    }
  } else {
    const entry: JUnitCase = { name: nameOf(result), time: seconds(time) };
    if (result.skipped) entry.skipped = true;
    else if (!isSuccessStatus(result.response.status)) {
      const text = `HTTP ${result.response.status} ${result.response.statusText ?? ''}`;
      entry.failure = { message: text, type: 'HttpError', text };
    }
    cases.push(entry);
  }
  const scriptError = scriptErrorOf(result);
  if (scriptError !== undefined) {
    cases.push({ name: 'Script error', time: seconds(0), failure: { message: scriptError, type: 'ScriptError', text: scriptError } });
  }
  return cases;
}

export function buildJUnitReport(run: CollectionRun): string {
  const many = run.iterationCount > 1;
  let tests = 0;
  let failures = 0;
  let totalMs = 0;
  const suites = run.results.map((result) => {
    const cases = junitCases(result);
    const failed = cases.filter((c) => c.failure).length;
    tests += cases.length;
    failures += failed;
    totalMs += Number(result.response.time) || 0;
    const name = many ? `${nameOf(result)} [Iteration ${result.iterationIndex + 1}]` : nameOf(result);
    const classname = `${run.collectionName}.${nameOf(result)}`;
    const body = cases
      .map((c) => {
        const open = `      <testcase name="${xmlAttribute(c.name)}" classname="${xmlAttribute(classname)}" time="${c.time}"`;
        if (c.skipped) return `${open}>\n        <skipped/>\n      </testcase>`;
        if (c.failure) {
          return `${open}>\n        <failure message="${xmlAttribute(c.failure.message)}" type="${c.failure.type}">${escapeXml(c.failure.text)}</failure>\n      </testcase>`;
        }
        return `${open}/>`;
      })
      .join('\n');
    return `    <testsuite name="${xmlAttribute(name)}" tests="${cases.length}" failures="${failed}" time="${seconds(result.response.time)}">\n${body}\n    </testsuite>`;
  });
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    `<testsuites name="${xmlAttribute(run.collectionName)}" tests="${tests}" failures="${failures}" time="${seconds(totalMs)}">`,
    ...suites,
    '</testsuites>',
  ].join('\n');
}

export function escapeHtml(text: unknown): string {
  return String(text ?? '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

const htmlDuration = (ms: number) => (ms >= 1000 ? `${(ms / 1000).toFixed(2)}s` : `${ms}ms`);

const HTML_STYLE = `
body{background:#0f0f0f;color:#e0e0e0;font-family:system-ui,-apple-system,"Segoe UI",sans-serif;padding:20px;margin:0}
h1{margin:0 0 6px}.meta{color:#888;margin-bottom:16px}
.stats{display:flex;gap:12px;margin-bottom:20px}.stat{background:#1a1a1a;border:1px solid #333;border-radius:6px;padding:12px 18px}
.stat .val{font-size:24px;font-weight:700}.stat.pass .val{color:#4ade80}.stat.fail .val{color:#f87171}
.result-row{border:1px solid #222;border-radius:6px;margin-bottom:6px;overflow:hidden}
.result-row summary{list-style:none;display:flex;gap:10px;align-items:center;padding:8px 10px;background:#141414;border-left:3px solid #4ade80;cursor:pointer;white-space:nowrap}
.result-row summary::-webkit-details-marker{display:none}
.result-row.fail summary{border-left-color:#f87171}.result-row.skipped summary{border-left-color:#6b7280}
.method{font-size:11px;font-weight:700;background:#2a2a2a;border-radius:4px;padding:2px 6px}.name{flex:1;overflow:hidden;text-overflow:ellipsis}
.iter-badge{color:#60a5fa;background:#1e3a5f;border-radius:4px;padding:1px 6px;font-size:11px}
.status.pass{color:#4ade80}.status.fail{color:#f87171}.status.skipped{color:#9ca3af}.timing,.size{color:#888}
.url{color:#888;background:#111;padding:6px 10px;font-family:monospace;word-break:break-all}
table.tests{width:100%;border-collapse:collapse}table.tests td,table.tests th{padding:4px 8px;text-align:left}
tr.pass .icon{color:#4ade80}tr.fail .icon{color:#f87171}
@media print{body{background:#fff;color:#000}.stat{border-color:#ccc}}`;

function buildHtmlTestsTable(tests: readonly TestCaseResult[]): string {
  if (tests.length === 0) return '';
  const rows = tests
    .map(
      (test) =>
        `<tr class="${test.passed ? 'pass' : 'fail'}"><td class="icon">${test.passed ? '✓' : '✗'}</td><td>${escapeHtml(test.name)}</td><td>${escapeHtml(test.error ?? '')}</td></tr>`,
    )
    .join('');
  return `<table class="tests"><thead><tr><th></th><th>Test</th><th>Error</th></tr></thead><tbody>${rows}</tbody></table>`;
}

export function buildHtmlReport(run: CollectionRun): string {
  const summary = summarizeRun(run.results);
  const many = run.iterationCount > 1;
  const meta = [
    `Environment: ${escapeHtml(run.environmentName)}`,
    run.timestamp.toLocaleString(),
    ...(many ? [`${run.iterationCount} iterations`] : []),
    ...(run.dataFileInfo ? [escapeHtml(run.dataFileInfo.name)] : []),
  ].join(' &nbsp;·&nbsp; ');
  const rows = run.results
    .map((result) => {
      const kind = result.skipped ? 'skipped' : isSuccessStatus(result.response.status) ? 'pass' : 'fail';
      const status = result.skipped ? 'Skipped' : `${result.response.status} ${result.response.statusText ?? ''}`;
      const url = result.request?.url ? `<div class="url">${escapeHtml(result.request.url)}</div>` : '';
      return (
        `<details class="result-row ${kind}"><summary>` +
        `<span class="method">${escapeHtml(result.request?.method ?? 'GET')}</span>` +
        `<span class="name">${escapeHtml(nameOf(result))}</span>` +
        (many ? `<span class="iter-badge">Iter ${result.iterationIndex + 1}</span>` : '') +
        `<span class="status ${kind}">${escapeHtml(status)}</span>` +
        `<span class="timing">${htmlDuration(Number(result.response.time) || 0)}</span>` +
        `<span class="size">${((Number(result.response.size) || 0) / 1024).toFixed(2)} KB</span>` +
        `</summary>${url}${buildHtmlTestsTable(testsOf(result))}</details>`
      );
    })
    .join('\n');
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(run.collectionName)} — Run Report</title>
<style>${HTML_STYLE}</style>
</head>
<body>
<h1>${escapeHtml(run.collectionName)}</h1>
<div class="meta">${meta}</div>
<div class="stats">
<div class="stat"><div class="val">${summary.totalRequests}</div><div>Total</div></div>
<div class="stat pass"><div class="val">${summary.successCount}</div><div>Passed</div></div>
<div class="stat fail"><div class="val">${summary.failCount}</div><div>Failed</div></div>
<div class="stat"><div class="val">${htmlDuration(summary.totalTime)}</div><div>Duration</div></div>
</div>
${rows}
</body>
</html>
`;
}

/** "0ms", "950ms", "1s", "61s 5ms"; none gives the empty text. */
export function formatRunDuration(ms: number | null | undefined): string {
  if (ms === null || ms === undefined || Number.isNaN(ms)) return '';
  if (ms < 1000) return `${ms}ms`;
  const whole = Math.floor(ms / 1000);
  const rest = Math.round(ms - whole * 1000);
  return rest ? `${whole}s ${rest}ms` : `${whole}s`;
}
