import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { req } from '../store/testFixtures';
import { buildHtmlReport, buildJUnitReport, formatRunDuration, htmlReportFileName, reportFileStem } from './reports';
import type { CollectionRun, RunResult } from './types';

function result(fields: Partial<RunResult> & { status?: number; statusText?: string; time?: number } = {}): RunResult {
  const { status = 200, statusText = 'OK', time = 300, ...rest } = fields;
  return {
    requestId: 'r1',
    request: req('r1', { name: 'Get user' }),
    response: { status, statusText, headers: {}, body: '', size: 2048, time },
    retryCount: 0,
    iterationIndex: 0,
    errorCategory: 'none',
    ...rest,
  };
}

function run(results: RunResult[], fields: Partial<CollectionRun> = {}): CollectionRun {
  return {
    id: 'run',
    timestamp: new Date(0),
    collectionName: 'Shop',
    environmentName: 'No Environment',
    results,
    options: { delayMs: 0, retryCount: 0, retryDelayMs: 1000, stopOnFailure: false },
    iterationCount: 1,
    ...fields,
  };
}

function xmllint(xml: string): string {
  const dir = mkdtempSync(join(tmpdir(), 'junit-'));
  try {
    writeFileSync(join(dir, 'r.xml'), xml);
    execFileSync('xmllint', ['--noout', join(dir, 'r.xml')], { stdio: 'pipe' });
    return 'ok';
  } catch (error) {
    return String((error as { stderr?: Buffer }).stderr ?? error);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe('file names', () => {
  it.each([
    ['My API (v2)', 'My_API_v2'],
    ['!!!', 'report'],
  ])('stem of %s', (name, stem) => expect(reportFileStem(name)).toBe(stem));
  it('HTML keeps every replaced character', () => expect(htmlReportFileName('My API (v2)')).toBe('My_API__v2__run_report.html'));
});

describe('JUnit', () => {
  it('two tests, one failed, over 300 ms', () => {
    const xml = buildJUnitReport(
      run([result({ testResults: { logs: [], tests: [{ name: 'a', passed: true }, { name: 'b', passed: false, error: 'expected 1 to equal 2' }] } })]),
    );
    expect(xml).toContain('<testsuites name="Shop" tests="2" failures="1" time="0.300">');
    expect(xml).toContain('<testsuite name="Get user" tests="2" failures="1" time="0.300">');
    expect(xml.match(/time="0\.150"/g)).toHaveLength(2);
    expect(xml).toContain('<failure message="expected 1 to equal 2" type="AssertionError">expected 1 to equal 2</failure>');
    expect(xmllint(xml)).toBe('ok');
  });

  it.each([
    ['a 404 without tests', result({ status: 404, statusText: 'Not Found' }), 1, 'message="HTTP 404 Not Found" type="HttpError"'],
    ['a skipped result', result({ status: 0, skipped: true }), 0, '<skipped/>'],
    [
      'a script error beside passing tests',
      result({ testResults: { logs: [], tests: [{ name: 'a', passed: true }], scriptError: 'boom' } }),
      1,
      'type="ScriptError"',
    ],
    [
      'a status 0 beside passing tests',
      result({ status: 0, statusText: 'Error', testResults: { logs: [], tests: [{ name: 'a', passed: true }] } }),
      1,
      'type="HttpError"',
    ],
  ])('%s', (_name, entry, failures, fragment) => {
    const xml = buildJUnitReport(run([entry]));
    expect(xml).toContain(`failures="${failures}"`);
    expect(xml).toContain(fragment);
    expect(xmllint(xml)).toBe('ok');
  });

  it('no results: tests 0, failures 0', () => {
    expect(buildJUnitReport(run([]))).toContain('<testsuites name="Shop" tests="0" failures="0" time="0.000">');
  });

  it('drops what XML forbids and keeps line breaks in attributes', () => {
    const xml = buildJUnitReport(
      run([result({ testResults: { logs: [], tests: [{ name: 'bad\u0001\uD800name', passed: false, error: 'line 1\nline 2' }] } })]),
    );
    expect(xml).toContain('name="badname"');
    expect(xml).toContain('message="line 1&#10;line 2"');
    expect(xmllint(xml)).toBe('ok');
  });
});

describe('HTML', () => {
  it('escapes names and marks skipped rows', () => {
    const html = buildHtmlReport(
      run([result({ request: req('x', { name: '<img src=x onerror=alert(1)>' }) }), result({ status: 0, skipped: true })]),
    );
    expect(html).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(html).not.toContain('<img');
    expect(html).toContain('<details class="result-row skipped">');
    expect(html).toContain('<span class="status skipped">Skipped</span>');
  });
});

it.each([
  [0, '0ms'],
  [999, '999ms'],
  [1000, '1s'],
  [61005, '61s 5ms'],
  [undefined, ''],
])('formatRunDuration(%s)', (ms, text) => expect(formatRunDuration(ms)).toBe(text));
