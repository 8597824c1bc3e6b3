// Pure helpers over run results: categories, the abort placeholder, summaries,
// and masking of secret values in what a run reports.
import { redactSecretValues } from '../requests/redaction';
import type { ResponseRecord, TestScriptResult, Variable } from '../store/types';
import type { ErrorCategory, RunResult, RunSummary } from './types';

export function isSuccessStatus(status: number): boolean {
  return status >= 200 && status <= 299;
}

function bodyAsText(body: unknown): string {
  if (typeof body === 'string') return body;
  try {
    return JSON.stringify(body === undefined ? '' : body) ?? '';
  } catch {
    return '';
  }
}

const FAILURE_WORDS: ReadonlyArray<[ErrorCategory, readonly string[]]> = [
  ['timeout', ['timeout', 'timed out']],
  ['ssl', ['ssl', 'certificate', 'tls']],
  ['dns', ['enotfound', 'dns']],
  ['network', ['econnrefused', 'network', 'econnreset']],
];

export function categorizeError(response: ResponseRecord | undefined, testResults?: TestScriptResult): ErrorCategory {
  if (response && response.status === 0) {
    const text = `${bodyAsText(response.body)} ${response.statusText ?? ''}`.toLowerCase();
    for (const [category, words] of FAILURE_WORDS) {
      if (words.some((word) => text.includes(word))) return category;
    }
  }
  if (testResults?.scriptError !== undefined) return 'script_error';
  if (testResults?.tests?.some((test) => !test.passed)) return 'assertion_failure';
  return 'none';
}

export function abortedResponse(reason: string): ResponseRecord {
  return { status: 0, statusText: reason, headers: {}, body: null, time: 0, size: 0 };
}

export function summarizeRun(results: readonly RunResult[]): RunSummary {
  let successCount = 0;
  let totalTime = 0;
  let totalSize = 0;
  for (const result of results) {
    if (isSuccessStatus(result.response.status)) successCount += 1;
    totalTime += Number(result.response.time) || 0;
    totalSize += Number(result.response.size) || 0;
  }
  return { totalRequests: results.length, successCount, failCount: results.length - successCount, totalTime, totalSize };
}

const MIN_SECRET_LENGTH = 5;

/** Values longer than 4 characters of every secret variable, enabled or not. */
export function collectSecretValues(
  environmentVariables: readonly Variable[] | null | undefined,
  collectionVariables: readonly Variable[] | null | undefined,
): Set<string> {
  const secrets = new Set<string>();
  for (const list of [environmentVariables, collectionVariables]) {
    for (const variable of list ?? []) {
      if (variable?.type !== 'secret') continue;
      const value = variable.value == null ? '' : String(variable.value);
      if (value.length >= MIN_SECRET_LENGTH) secrets.add(value);
    }
  }
  return secrets;
}

/** Every occurrence of each secret, raw or escaped as the redaction path knows it, becomes "****". */
export function maskSecrets(line: string, secrets: ReadonlySet<string>): string {
  if (secrets.size === 0 || typeof line !== 'string') return line;
  return redactSecretValues(line, [...secrets], '****');
}

/** A script result with its logs, test errors and script error masked. */
export function maskScriptResult<T extends { logs: string[]; scriptError?: string; tests?: TestScriptResult['tests'] }>(
  result: T,
  secrets: ReadonlySet<string>,
): T {
  if (secrets.size === 0) return result;
  const masked: T = { ...result, logs: result.logs.map((line) => maskSecrets(line, secrets)) };
  if (result.scriptError !== undefined) masked.scriptError = maskSecrets(result.scriptError, secrets);
  if (result.tests) {
    masked.tests = result.tests.map((test) =>
      test.error === undefined ? test : { ...test, error: maskSecrets(test.error, secrets) },
    );
  }
  return masked;
}
