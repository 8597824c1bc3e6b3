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
 * call throws. The next slice is asked for before this one is decoded, so the
 * host reads it while the page decodes.
 */
export async function readArtifactSlices(
  { read, artifactId, fullSize, onProgress, isCancelled = () => false, pause = yieldToEventLoop, sliceBytes = SLICE_BYTES }: LoadFullBodyOptions,
  onBytes: (bytes: Uint8Array) => void,
): Promise<boolean> {
  let offset = 0;
  onProgress?.(0);
  if (isCancelled()) return false;
  let next: Promise<SliceAnswer> = read({ artifactId, offset, length: sliceBytes, encoding: 'base64' });
  for (;;) {
    const answer = await next;
    if (isCancelled()) return false;
    if (!answer || answer.error) throw new SliceError(String(answer?.error ?? 'no answer'));
    const data = String(answer.data ?? answer.body ?? '');
    // The length the store reports; base64 of n bytes tells n without decoding.
    const length = typeof answer.length === 'number' ? answer.length : base64Length(data);
    // A slice that brought nothing would ask for the same range for ever.
    const last = answer.done === true || length === 0;
    if (!last) {
      await pause();
      if (isCancelled()) return false;
      next = read({ artifactId, offset: offset + length, length: sliceBytes, encoding: 'base64' });
      // Settled by the next turn of the loop; an early return must not leave it unhandled.
      next.catch(() => undefined);
    }
    const bytes = base64ToBytes(data);
    if (!bytes) throw new SliceError('the slice is not valid base64');
    onBytes(bytes);
    offset += length;
    onProgress?.(fullSize > 0 ? Math.min(100, Math.round((offset / fullSize) * 100)) : 100);
    if (last) return true;
  }
}

function base64Length(data: string): number {
  let pad = 0;
  if (data.endsWith('==')) pad = 2;
  else if (data.endsWith('=')) pad = 1;
  return Math.max(0, Math.floor((data.length * 3) / 4) - pad);
}

export interface FullBody {
  text: string;
  /** The bytes as read, slice by slice. */
  buffers: ArrayBuffer[];
  /** The bytes are valid UTF-8: encoding the text gives them back. */
  lossless: boolean;
}

/** The whole body as text with the bytes it came from, or null when cancelled. */
export async function loadFullBodyWithBytes(options: LoadFullBodyOptions): Promise<FullBody | null> {
  const decoder = new TextDecoder();
  const parts: string[] = [];
  const buffers: ArrayBuffer[] = [];
  let lossless = true;
  const take = (piece: string) => {
    // An input U+FFFD is a loss we cannot tell apart; it only costs the shortcut.
    if (lossless && piece.includes('\uFFFD')) lossless = false;
    parts.push(piece);
  };
  const finished = await readArtifactSlices(options, (bytes) => {
    buffers.push(bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? (bytes.buffer as ArrayBuffer) : (bytes.slice().buffer as ArrayBuffer));
    take(decoder.decode(bytes, { stream: true }));
  });
  if (!finished) return null;
  take(decoder.decode());
  return { text: parts.join(''), buffers, lossless };
}

/** The whole body as text, or null when cancelled. */
export async function loadFullBody(options: LoadFullBodyOptions): Promise<string | null> {
  const loaded = await loadFullBodyWithBytes(options);
  return loaded && loaded.text;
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
