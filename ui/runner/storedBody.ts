// Bodies a run result keeps in the artifact store: what the details panel
// reads, and how a body once read goes back onto the result.
import { isTruncatedBody } from '../response/bodyFormat';
import type { LoadedBody } from '../response/ResponseBodyView';
import { isStoredText, piecesText } from '../response/textPieces';
import type { TruncatedBody } from '../store/types';
import { BODY_INLINE_THRESHOLD, type StoredBodyRef } from './runnerDb';

export function isStoredBodyRef(body: unknown): body is StoredBodyRef {
  return (
    typeof body === 'object' &&
    body !== null &&
    typeof (body as { artifactId?: unknown }).artifactId === 'string' &&
    (body as { truncated?: unknown }).truncated !== true &&
    (body as { type?: unknown }).type === undefined
  );
}

/** The artifact a body refers to: the runner's reference or the host's large-body reference. */
export function artifactIdOfBody(body: unknown): string | null {
  if (isStoredBodyRef(body) || isTruncatedBody(body)) return body.artifactId;
  return null;
}

export interface ViewedBody {
  /** What the response view gets: any stored body in the host's large-body form. */
  body: unknown;
  /** Set when the body is in the store and has to be read. */
  stored: { artifactId: string; binary: boolean } | null;
}

export function viewedBodyOf(body: unknown): ViewedBody {
  if (isTruncatedBody(body)) return { body, stored: { artifactId: body.artifactId, binary: false } };
  if (isStoredBodyRef(body)) {
    const reference: TruncatedBody = { truncated: true, artifactId: body.artifactId, fullSize: body.bytes ?? 0, preview: '' };
    return { body: reference, stored: { artifactId: body.artifactId, binary: body.kind === 'base64' } };
  }
  return { body, stored: null };
}

const encoder = new TextEncoder();

/** The UTF-8 size of a loaded body as it would be stored inline. */
export function loadedBodyBytes(loaded: LoadedBody): number {
  if ('base64' in loaded) return loaded.base64.length;
  const text = loaded.text;
  // Pieces are only made for texts far above the inline limit.
  return typeof text === 'string' ? encoder.encode(text).length : Number.POSITIVE_INFINITY;
}

/**
 * The loaded body as the row would have held it inline: bytes as a base64
 * body, an object's JSON text parsed again, any other text as it is (never
 * parsed, so long numbers keep their digits). Null when it is above the
 * inline limit: such a body stays in the store and in memory only.
 */
export function inlineBodyOf(loaded: LoadedBody, kind: StoredBodyRef['kind']): unknown {
  if (loadedBodyBytes(loaded) > BODY_INLINE_THRESHOLD) return null;
  if ('base64' in loaded) return { type: 'base64', data: loaded.base64 };
  // A body the page does not hold is far above the limit.
  if (isStoredText(loaded.text)) return null;
  const text = piecesText(loaded.text);
  if (kind !== 'object') return text;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}
