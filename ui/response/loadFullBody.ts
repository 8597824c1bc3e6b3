// Loading a body kept in the artifact store, slice by slice. Slices come as
// base64 and pass through one streaming decoder, so a character that a slice
// boundary cuts in two is joined again instead of turning into U+FFFD.
import { base64ToBytes, bytesToBase64 } from './bytes';

export const SLICE_BYTES = 2 * 1024 * 1024;

export interface SliceAnswer {
  ok?: boolean;
  error?: string;
  data?: string;
  body?: string;
  length?: number;
  done?: boolean;
}

export type SliceReader = (request: { artifactId: string; offset: number; length: number; encoding: 'base64' }) => Promise<SliceAnswer>;

export interface LoadFullBodyOptions {
  read: SliceReader;
  artifactId: string;
  fullSize: number;
  onProgress?: (percent: number) => void;
  isCancelled?: () => boolean;
  /** Hands the event loop a turn between slices. */
  pause?: () => Promise<void>;
  sliceBytes?: number;
}

/** An answer of the store that reports an error (its text is the message). */
export class SliceError extends Error {}

export const yieldToEventLoop = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Reads the artifact slice by slice, handing each slice's bytes on. Answers
 * false when cancelled. Throws a SliceError on an error answer, and what the
 * call throws.
 */
export async function readArtifactSlices(
  { read, artifactId, fullSize, onProgress, isCancelled = () => false, pause = yieldToEventLoop, sliceBytes = SLICE_BYTES }: LoadFullBodyOptions,
  onBytes: (bytes: Uint8Array) => void,
): Promise<boolean> {
  let offset = 0;
  onProgress?.(0);
  while (!isCancelled()) {
    const answer = await read({ artifactId, offset, length: sliceBytes, encoding: 'base64' });
    if (isCancelled()) return false;
    if (!answer || answer.error) throw new SliceError(String(answer?.error ?? 'no answer'));
    const bytes = base64ToBytes(String(answer.data ?? answer.body ?? ''));
    if (!bytes) throw new SliceError('the slice is not valid base64');
    onBytes(bytes);
    const length = typeof answer.length === 'number' ? answer.length : bytes.length;
    offset += length;
    onProgress?.(fullSize > 0 ? Math.min(100, Math.round((offset / fullSize) * 100)) : 100);
    // A slice that brought nothing would ask for the same range for ever.
    if (answer.done === true || length === 0) return true;
    await pause();
  }
  return false;
}

/** The whole body as text, or null when cancelled. */
export async function loadFullBody(options: LoadFullBodyOptions): Promise<string | null> {
  const decoder = new TextDecoder();
  const parts: string[] = [];
  const finished = await readArtifactSlices(options, (bytes) => parts.push(decoder.decode(bytes, { stream: true })));
  if (!finished) return null;
  parts.push(decoder.decode());
  return parts.join('');
}

/** The whole body as standard base64 (for media previews), or null when cancelled. */
export async function loadFullBase64(options: LoadFullBodyOptions): Promise<string | null> {
  const chunks: Uint8Array[] = [];
  let total = 0;
  const finished = await readArtifactSlices(options, (bytes) => {
    chunks.push(bytes);
    total += bytes.length;
  });
  if (!finished) return null;
  const whole = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    whole.set(chunk, at);
    at += chunk.length;
  }
  return bytesToBase64(whole);
}
