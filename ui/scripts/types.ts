// What a script runs against and what a script run answers. Shared by the
// launchers in the page and the two worker programs.
import type {
  ExecutionDirective,
  PreRequestScriptResult,
  Request,
  ResponseRecord,
  TestCaseResult,
  TestScriptResult,
} from '../store/types';

export type { ExecutionDirective, PreRequestScriptResult, TestCaseResult, TestScriptResult };

/** Variable name to value; values a script sets keep their type until written back. */
export type ScriptMap = Record<string, unknown>;

export interface ScriptContext {
  request: Request;
  /** Test scripts only. */
  response?: ResponseRecord;
  environment: ScriptMap;
  collectionVariables: ScriptMap;
  /** The data row of a collection run; absent means an empty row. */
  iterationData?: Record<string, string>;
}

export interface ScriptWorkerMessage {
  script: string;
  context: ScriptContext;
}

/** A worker's reply: the result plus the two maps as the script left them. */
export interface PreRequestWorkerReply extends PreRequestScriptResult {
  environment: ScriptMap;
  collectionVariables: ScriptMap;
}

export interface TestWorkerReply extends TestScriptResult {
  environment: ScriptMap;
  collectionVariables: ScriptMap;
}

export const PRE_REQUEST_SCRIPT_TIMEOUT_MS = 10_000;
export const TEST_SCRIPT_TIMEOUT_MS = 10_000;
