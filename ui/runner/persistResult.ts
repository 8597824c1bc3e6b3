// Stores each result as the engine reports it: the row at once, then, for a
// binary or large body, the bytes in the artifact store and a reference on
// the row. Failures only reach the developer console; a run never stops here.
import { desktopAPI } from '../bridge/desktopAPI';
import type { ResponseRecord } from '../store/types';
import {
  addResult,
  BODY_INLINE_THRESHOLD,
  resultRowId,
  updateResultWithArtifact,
  upsertArtifact,
  type BodyKind,
  type ResultRow,
} from './runnerDb';
import type { RunResult } from './types';

export interface ArtifactBridge {
  artifactCreate(opts: unknown): Promise<{ token?: string } | undefined>;
  artifactWriteChunk(token: string, chunk: string): Promise<unknown>;
  artifactFinish(token: string, opts: unknown): Promise<{ artifactId?: string; path?: string; size?: number } | undefined>;
  artifactCancel(token: string): Promise<unknown>;
}

const encoder = new TextEncoder();

function isBase64Body(body: unknown): body is { type: 'base64'; data: string } {
  return !!body && typeof body === 'object' && (body as { type?: unknown }).type === 'base64' && typeof (body as { data?: unknown }).data === 'string';
}

function bodyKindOf(body: unknown): BodyKind {
  if (typeof body === 'string') return 'text';
  return isBase64Body(body) ? 'base64' : 'object';
}

function textOf(body: unknown): string {
  return typeof body === 'string' ? body : (JSON.stringify(body) ?? '');
}

function headerValue(headers: ResponseRecord['headers'] | undefined, name: string): string | undefined {
  for (const key of Object.keys(headers ?? {})) {
    if (key.toLowerCase() !== name) continue;
    const value = headers![key];
    return Array.isArray(value) ? value[0] : value;
  }
  return undefined;
}

function base64OfText(text: string): string {
  const bytes = encoder.encode(text);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** What goes to the artifact store, if anything: standard base64 text and its content type. */
export function uploadOf(response: ResponseRecord): { base64: string; mime: string } | null {
  const body = response.body;
  if (body === null || body === undefined) return null;
  if (isBase64Body(body)) {
    try {
      atob(body.data);
    } catch {
      return null;
    }
    return { base64: body.data, mime: headerValue(response.headers, 'content-type') ?? '' };
  }
  const text = textOf(body);
  if (encoder.encode(text).length <= BODY_INLINE_THRESHOLD) return null;
  return { base64: base64OfText(text), mime: headerValue(response.headers, 'content-type') ?? 'application/json' };
}

function decodedLength(base64: string): number {
  const pad = base64.endsWith('==') ? 2 : base64.endsWith('=') ? 1 : 0;
  return Math.max(0, Math.floor((base64.length * 3) / 4) - pad);
}

export function resultRowOf(runId: string, result: RunResult, indexInRun: number): ResultRow {
  const { response } = result;
  const body = response.body;
  const textBytes = body === null || body === undefined ? 0 : encoder.encode(textOf(body)).length;
  const inline = body !== null && body !== undefined && textBytes <= BODY_INLINE_THRESHOLD;
  const bodyBytes = isBase64Body(body) ? decodedLength(body.data) : textBytes;
  const row: ResultRow = {
    id: resultRowId(runId, result.requestId, indexInRun),
    runId,
    requestId: result.requestId,
    indexInRun,
    request: result.request,
    response: {
      status: response.status,
      statusText: response.statusText,
      timeMs: response.time,
      size: response.size,
      headers: response.headers,
      ...(inline ? { body, bodyKind: bodyKindOf(body) } : { bodyKind: bodyKindOf(body), bodyBytes }),
      ...(response.timing ? { timing: response.timing } : {}),
    },
    iterationIndex: result.iterationIndex,
    errorCategory: result.errorCategory,
    retryCount: result.retryCount,
  };
  if (result.testResults) row.testResults = result.testResults;
  if (result.preRequestScriptResult) row.preRequestScriptResult = result.preRequestScriptResult;
  if (result.skipped) row.skipped = true;
  return row;
}

async function uploadArtifact(bridge: ArtifactBridge, rowId: string, upload: { base64: string; mime: string }): Promise<void> {
  const created = await bridge.artifactCreate({});
  const token = created?.token;
  if (!token) return;
  try {
    await bridge.artifactWriteChunk(token, upload.base64);
  } catch (error) {
    // The host would otherwise keep the half-written file.
    await bridge.artifactCancel(token).catch(() => undefined);
    throw error;
  }
  const finished = await bridge.artifactFinish(token, {});
  const artifactId = finished?.artifactId;
  if (!artifactId) return;
  await updateResultWithArtifact(rowId, { response: { artifactId } });
  try {
    await upsertArtifact({
      artifactId,
      path: finished?.path ?? '',
      size: finished?.size ?? 0,
      mime: upload.mime,
      createdAt: Date.now(),
      refCount: 1,
    });
  } catch (error) {
    console.error('upsertArtifact failed', error);
  }
}

function defaultBridge(): ArtifactBridge | null {
  let api: Partial<ArtifactBridge> | undefined;
  try {
    api = desktopAPI() as unknown as Partial<ArtifactBridge> | undefined;
  } catch {
    return null;
  }
  if (!api?.artifactCreate || !api.artifactWriteChunk || !api.artifactFinish || !api.artifactCancel) return null;
  return api as ArtifactBridge;
}

/** Stores one result at its position in the run; resolves once the row and any upload are done. */
export async function persistRunResult(
  runId: string,
  result: RunResult,
  indexInRun: number,
  bridge: ArtifactBridge | null = defaultBridge(),
): Promise<void> {
  const row = resultRowOf(runId, result, indexInRun);
  try {
    await addResult(row);
  } catch (error) {
    console.error('Failed to persist result', error);
    return;
  }
  try {
    const upload = uploadOf(result.response);
    if (!upload) return;
    if (!bridge) {
      console.warn('artifact APIs not available; skipping artifact persistence');
      return;
    }
    await uploadArtifact(bridge, row.id, upload).catch((error: unknown) => console.error('Failed to persist artifact', error));
  } catch (error) {
    console.error('Error storing body artifact', error);
  }
}
