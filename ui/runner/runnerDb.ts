// "VelkanRunner_DB": collection runs and their results, apart from the page
// database. Bodies up to 16 KiB stay inline; larger and binary bodies go to
// the artifact store, and the row keeps a reference.
import Dexie, { type Table } from 'dexie';
import type { PreRequestScriptResult, Request, ResponseRecord, ResponseTiming, TestScriptResult } from '../store/types';
import type { CollectionRun, DataFileInfo, ErrorCategory, RunResult, RunStatus, RunSummary } from './types';

export const RUNNER_DATABASE_NAME = 'VelkanRunner_DB';
export const BODY_INLINE_THRESHOLD = 16_384;

export interface RunRow {
  id: string;
  collectionName: string;
  environmentName: string;
  timestamp: number;
  config: { delayMs: number; retryCount: number; retryDelayMs: number; stopOnFailure: boolean };
  iterationCount: number;
  dataFileInfo?: DataFileInfo;
  /** Written when the run ends; a row left "running" by a quit reads "stopped", one without any reads completed. */
  status?: RunStatus;
  summary?: RunSummary;
}

/** How a body went in, so it comes back the same. */
export type BodyKind = 'text' | 'base64' | 'object';

export interface ResultResponseRow {
  status: number;
  statusText: string;
  timeMs: number;
  size: number;
  headers: ResponseRecord['headers'];
  body?: unknown;
  bodyKind?: BodyKind;
  /** The body's bytes (UTF-8 text, or decoded base64), so a stored one is read with its size known. */
  bodyBytes?: number;
  timing?: ResponseTiming;
  artifactId?: string | null;
}

export interface ResultRow {
  id: string;
  runId: string;
  requestId: string;
  /** The result's position in its run. */
  indexInRun: number;
  request: Request;
  response: ResultResponseRow;
  testResults?: TestScriptResult;
  iterationIndex?: number;
  errorCategory?: ErrorCategory;
  preRequestScriptResult?: PreRequestScriptResult;
  retryCount?: number;
  skipped?: boolean;
}

export interface ArtifactRow {
  artifactId: string;
  path: string;
  size: number;
  mime: string;
  createdAt: number;
  refCount: number;
}

export class RunnerDatabase extends Dexie {
  runs!: Table<RunRow, string>;
  results!: Table<ResultRow, string>;
  artifacts!: Table<ArtifactRow, string>;

  constructor(name = RUNNER_DATABASE_NAME) {
    super(name);
    this.version(1).stores({
      runs: '&id, timestamp, collectionName, environmentName',
      results: '&id, runId, requestId, indexInRun, request, response',
      artifacts: '&artifactId, createdAt, refCount',
    });
  }
}

export const db = new RunnerDatabase();

export function resultRowId(runId: string, requestId: string, indexInRun: number): string {
  return `${runId}-${requestId}-${indexInRun}`;
}

export function addRun(row: RunRow): Promise<string> {
  return db.runs.put(row);
}

/**
 * How long results gather before one write stores them, in the order they
 * came: a transaction each cost a run's page more than the rows themselves.
 */
export const RESULT_WRITE_INTERVAL_MS = 100;

/** Each row's failure, or undefined for a row that was stored. */
type BatchOutcome = unknown[];

let gathering: { rows: ResultRow[]; written: Promise<BatchOutcome>; writeNow: () => void } | null = null;
/** The last batch's write: a run's status is written after its results. */
let lastBatch: Promise<unknown> = Promise.resolve();

function writeBatch(rows: ResultRow[]): Promise<BatchOutcome> {
  return db.results.bulkPut(rows).then(
    () => rows.map(() => undefined),
    // The rows the error does not name were stored.
    (error: unknown) => rows.map((_, at) => (error instanceof Dexie.BulkError ? error.failuresByPos[at] : error)),
  );
}

function gatherResults(): NonNullable<typeof gathering> {
  const rows: ResultRow[] = [];
  let writeNow = () => {};
  const due = new Promise<void>((resolve) => (writeNow = resolve));
  const timer = setTimeout(writeNow, RESULT_WRITE_INTERVAL_MS);
  const batch = {
    rows,
    writeNow,
    written: due.then(() => {
      clearTimeout(timer);
      if (gathering === batch) gathering = null;
      return writeBatch(rows);
    }),
  };
  lastBatch = batch.written;
  return batch;
}

/** Resolves once the row is stored, with others that came within the interval. */
export function addResult(row: ResultRow): Promise<string> {
  gathering ??= gatherResults();
  const { rows, written } = gathering;
  const at = rows.push(row) - 1;
  return written.then((failures) => {
    if (failures[at] !== undefined) throw failures[at];
    return row.id;
  });
}

/** Writes the gathered results at once; resolves when every result added so far is stored or failed. */
export async function flushResults(): Promise<void> {
  gathering?.writeNow();
  await lastBatch;
}

// A window that closes right after a run still stores its last results.
if (typeof window !== 'undefined') window.__tivoro?.onBeforeClose?.(flushResults);

export async function finishRun(runId: string, status: RunStatus, summary: RunSummary): Promise<void> {
  await flushResults();
  await db.runs.update(runId, { status, summary });
}

export interface ResultPatch {
  response?: Partial<ResultResponseRow>;
  artifactId?: string | null;
}

/** Read and write in one transaction, so concurrent patches of one row never undo each other. */
export function updateResultWithArtifact(resultId: string, patch: ResultPatch): Promise<void> {
  return db.transaction('rw', db.results, async () => {
    const row = await db.results.get(resultId);
    if (!row) return;
    if (patch.response) row.response = { ...row.response, ...patch.response };
    else if (patch.artifactId !== undefined) row.response = { ...row.response, artifactId: patch.artifactId };
    await db.results.put(row);
  });
}

/** A second reference to a stored body raises its count; both in one transaction. */
export function upsertArtifact(row: ArtifactRow): Promise<ArtifactRow> {
  return db.transaction('rw', db.artifacts, async () => {
    const existing = await db.artifacts.get(row.artifactId);
    if (existing) {
      const raised = { ...existing, refCount: (existing.refCount ?? 0) + 1 };
      await db.artifacts.put(raised);
      return raised;
    }
    await db.artifacts.put(row);
    return row;
  });
}

export async function getRunRows(limit = 50, offset = 0): Promise<RunRow[]> {
  return db.runs.orderBy('timestamp').reverse().offset(offset).limit(limit).toArray();
}

export async function getResultRows(runId: string): Promise<ResultRow[]> {
  return db.results.where('runId').equals(runId).sortBy('indexInRun');
}

export function getResultRow(resultId: string): Promise<ResultRow | undefined> {
  return db.results.get(resultId);
}

export async function getRun(runId: string): Promise<(RunRow & { results: ResultRow[] }) | null> {
  const row = await db.runs.get(runId);
  if (!row) return null;
  return { ...row, results: await getResultRows(runId) };
}

/** A status as stored: "running" left behind by a quit is "stopped"; none is completed. */
export function storedStatus(row: Pick<RunRow, 'status'>): RunStatus {
  if (row.status === 'running') return 'stopped';
  return row.status ?? 'completed';
}

/** A body held by the artifact store: its id, how it went in and its size when known. */
export interface StoredBodyRef {
  artifactId: string;
  kind?: BodyKind;
  bytes?: number;
}

function storedBodyRef(artifactId: string, kind: BodyKind | undefined, bytes: number | undefined): StoredBodyRef {
  const ref: StoredBodyRef = { artifactId };
  if (kind) ref.kind = kind;
  if (typeof bytes === 'number') ref.bytes = bytes;
  return ref;
}

export function mapResultRowToRunResult(row: ResultRow): RunResult {
  const stored = row.response ?? ({} as ResultResponseRow);
  let body: unknown = null;
  if (stored.body !== undefined) body = stored.body;
  else if (stored.artifactId) body = storedBodyRef(stored.artifactId, stored.bodyKind, stored.bodyBytes);
  const response: ResponseRecord = {
    status: Number(stored.status ?? 0),
    statusText: stored.statusText ?? '',
    time: Number(stored.timeMs ?? 0),
    size: Number(stored.size ?? 0),
    headers: stored.headers ?? {},
    body,
  };
  if (stored.timing) response.timing = stored.timing;
  const result: RunResult = {
    requestId: row.requestId,
    request: row.request,
    response,
    retryCount: row.retryCount ?? 0,
    iterationIndex: row.iterationIndex ?? 0,
    errorCategory: row.errorCategory ?? 'none',
  };
  if (row.testResults) result.testResults = row.testResults;
  if (row.preRequestScriptResult) result.preRequestScriptResult = row.preRequestScriptResult;
  if (row.skipped) result.skipped = true;
  return result;
}

/** The row a run starts with; its status and summary are written when it ends. */
export function runRowOf(run: CollectionRun): RunRow {
  const { delayMs, retryCount, retryDelayMs, stopOnFailure } = run.options;
  const row: RunRow = {
    id: run.id,
    collectionName: run.collectionName,
    environmentName: run.environmentName,
    timestamp: run.timestamp.getTime(),
    config: { delayMs, retryCount, retryDelayMs, stopOnFailure },
    iterationCount: run.iterationCount,
    status: 'running',
  };
  if (run.dataFileInfo) row.dataFileInfo = run.dataFileInfo;
  return row;
}

/** A stored run row as the page holds it; results come on selection. */
export function runFromRow(row: RunRow, results: RunResult[] = []): CollectionRun {
  const run: CollectionRun = {
    id: row.id,
    timestamp: new Date(row.timestamp),
    collectionName: row.collectionName,
    environmentName: row.environmentName,
    results,
    options: { ...row.config },
    status: storedStatus(row),
    iterationCount: row.iterationCount ?? 1,
  };
  if (row.dataFileInfo) run.dataFileInfo = row.dataFileInfo;
  return run;
}
