// The records of a collection run.
import type { PreRequestScriptResult, Request, ResponseRecord, TestScriptResult } from '../store/types';

export interface RunOptions {
  /** Wait before every request except the very first of the run. */
  delayMs: number;
  /** Extra attempts while the status is not 2xx. */
  retryCount: number;
  retryDelayMs: number;
  stopOnFailure: boolean;
  requestIds?: string[];
  /** One iteration per row; absent or empty means one iteration with an empty row. */
  dataRows?: Record<string, string>[];
}

export const DEFAULT_RUN_OPTIONS: Readonly<RunOptions> = Object.freeze({
  delayMs: 0,
  retryCount: 0,
  retryDelayMs: 1000,
  stopOnFailure: false,
});

export type ErrorCategory =
  | 'timeout'
  | 'ssl'
  | 'dns'
  | 'network'
  | 'script_error'
  | 'assertion_failure'
  | 'none';

export interface RunResult {
  requestId: string;
  /** A copy with its URL resolved (unresolved on the abort placeholder). */
  request: Request;
  response: ResponseRecord;
  /** The index of the final attempt. */
  retryCount: number;
  testResults?: TestScriptResult;
  preRequestScriptResult?: PreRequestScriptResult;
  iterationIndex: number;
  errorCategory: ErrorCategory;
  /** True only on the abort placeholder. */
  skipped?: boolean;
}

export interface RunSummary {
  totalRequests: number;
  successCount: number;
  failCount: number;
  totalTime: number;
  totalSize: number;
}

export interface DataFileInfo {
  name: string;
  rowCount: number;
  format: 'csv' | 'json';
}

export type RunStatus = 'running' | 'completed' | 'stopped';

export interface CollectionRun {
  id: string;
  timestamp: Date;
  collectionName: string;
  environmentName: string;
  results: RunResult[];
  options: RunOptions;
  /** Absent on runs stored before statuses were kept: read as completed. */
  status?: RunStatus;
  iterationCount: number;
  dataFileInfo?: DataFileInfo;
}

export interface RunSequenceItem {
  id: string;
  request: Request;
  folderPath: string[];
  enabled: boolean;
  originalIndex: number;
}

export const NO_ENVIRONMENT = 'No Environment';
