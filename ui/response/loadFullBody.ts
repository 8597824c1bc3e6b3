// Loading a body kept in the artifact store, slice by slice. Slices come as
// base64 and pass through one streaming decoder, so a character that a slice
// boundary cuts in two is joined again instead of turning into U+FFFD.
import { base64ToBytes, bytesToBase64, ownBuffer } from './bytes';
import { piecesText, textPiecesOf, type StoredText, type TextPieces } from './textPieces';
import { afterTimers, pause as nextTurn } from './turn';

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

interface SliceChannel {
  postMessage(ask: string): Promise<unknown>;
}

/**
 * Reads a body of `fullSize` bytes through the host's channel of slices,
 * which answers a slice's base64 as a bare string: unlike the bridge's
 * answer, nothing to parse on the page's thread (19 ms for a 2 MiB slice).
 * Null where the host has no such channel.
 */
export function sliceChannelReader(fullSize: number, scope: unknown = globalThis): SliceReader | null {
  const channel = (scope as { webkit?: { messageHandlers?: { tivoroSlices?: SliceChannel } } }).webkit?.messageHandlers?.tivoroSlices;
  if (!channel || typeof channel.postMessage !== 'function') return null;
  return async ({ artifactId, offset, length }) => {
    let data: unknown;
    try {
      data = await channel.postMessage(`/artifact/${encodeURIComponent(artifactId)}?start=${offset}&end=${offset + length}`);
    } catch (error) {
      return { error: error instanceof Error ? error.message : String(error) };
    }
    if (typeof data !== 'string') return { error: 'the slice is not valid base64' };
    const got = base64Length(data);
    // The host clamps to the body's end: a short slice is the last.
    return { data, length: got, done: got < length || offset + got >= fullSize };
  };
}

export interface LoadFullBodyOptions {
  read: SliceReader;
  artifactId: string;
  fullSize: number;
  onProgress?: (percent: number) => void;
  isCancelled?: () => boolean;
  /**
   * Waits between a slice's figure and its decoding: by default one turn of
   * the loop (waiting for the figure to be drawn held every slice a frame).
   */
  pause?: () => Promise<void>;
  /** Waits between a slice's decoding and the next slice's figure: by default a turn after due timers. */
  turn?: () => Promise<void>;
  sliceBytes?: number;
}

/** A figure is drawn once it has grown by this many points since the last one drawn, */
export const FIGURE_STEP = 10;
/** or once this long has passed since it (and it grew). */
export const FIGURE_EVERY_MS = 250;

/**
 * The figures of a load worth drawing: the first, the last, and between them
 * one for each FIGURE_STEP points grown or FIGURE_EVERY_MS passed. Each figure
 * drawn costs a frame on the page's thread (20-25 ms of layout and software
 * painting here): a figure for each of a 100 MiB body's 50 slices held the load
 * up by over a second.
 */
export function drawnFigures(draw: (percent: number) => void, now: () => number = () => performance.now()): (percent: number) => void {
  let shown = -1;
  let shownAt = 0;
  return (percent) => {
    const at = now();
    const due = shown < 0 || percent >= 100 || percent - shown >= FIGURE_STEP || (percent > shown && at - shownAt >= FIGURE_EVERY_MS);
    if (!due || percent === shown) return;
    shown = percent;
    shownAt = at;
    draw(percent);
  };
}

/** An answer of the store that reports an error (its text is the message). */
export class SliceError extends Error {}

/** Reads asked for ahead of the one being taken: the host reads and encodes them meanwhile. */
export const SLICES_AHEAD = 3;

/**
 * Reads the artifact slice by slice, handing each slice's bytes on. Answers
 * false when cancelled. Throws a SliceError on an error answer, and what the
 * call throws. Up to SLICES_AHEAD slices are asked for before the one at hand
 * is decoded, always in order, and never past the size the store reported.
 */
export function readArtifactSlices(options: LoadFullBodyOptions, onBytes: (bytes: Uint8Array) => void): Promise<boolean> {
  return readArtifactData(options, (data) => {
    const bytes = base64ToBytes(data);
    if (!bytes) throw new SliceError('the slice is not valid base64');
    onBytes(bytes);
  });
}

/** As readArtifactSlices, handing on each slice as the base64 the store sent. */
export async function readArtifactData(
  { read, artifactId, fullSize, onProgress, isCancelled = () => false, pause = nextTurn, turn = afterTimers, sliceBytes = SLICE_BYTES }: LoadFullBodyOptions,
  onData: (data: string) => void,
): Promise<boolean> {
  const ask = (at: number) => {
    const answer = read({ artifactId, offset: at, length: sliceBytes, encoding: 'base64' });
    // Settled by a later turn of the loop; an early return must not leave it unhandled.
    answer.catch(() => undefined);
    return { at, answer };
  };
  let offset = 0;
  onProgress?.(0);
  if (isCancelled()) return false;
  const queue = [ask(0)];
  // Where the read after the last one asked for starts, when every slice comes whole.
  let nextAt = sliceBytes;
  for (;;) {
    const answer = await queue.shift()!.answer;
    if (isCancelled()) return false;
    if (!answer || answer.error) throw new SliceError(String(answer?.error ?? 'no answer'));
    const data = String(answer.data ?? answer.body ?? '');
    // The length the store reports; base64 of n bytes tells n without decoding.
    const length = typeof answer.length === 'number' ? answer.length : base64Length(data);
    // A slice that brought nothing would ask for the same range for ever.
    const last = answer.done === true || length === 0;
    offset += length;
    // The figure goes first, and the decoding waits a turn: the figure's
    // commit and the decoding never share a stretch of the page's thread.
    onProgress?.(fullSize > 0 ? Math.min(100, Math.round((offset / fullSize) * 100)) : 100);
    await pause();
    if (isCancelled()) return false;
    if (!last) {
      // A short slice: what was asked ahead starts in the wrong place.
      if (queue.length > 0 && queue[0].at !== offset) queue.length = 0;
      if (queue.length === 0) {
        queue.push(ask(offset));
        nextAt = offset + sliceBytes;
      }
      while (queue.length < SLICES_AHEAD && fullSize > 0 && nextAt < fullSize) {
        queue.push(ask(nextAt));
        nextAt += sliceBytes;
      }
    }
    onData(data);
    if (last) return true;
    // The next figure, taken from an answer that is often there already, gets
    // a turn of its own too: timers due meanwhile run between the two.
    await turn();
  }
}

function base64Length(data: string): number {
  let pad = 0;
  if (data.endsWith('==')) pad = 2;
  else if (data.endsWith('=')) pad = 1;
  return Math.max(0, Math.floor((data.length * 3) / 4) - pad);
}

/** Texts up to this length come as one string; longer ones as their pieces, never joined. */
export const JOIN_MAX_CHARS = 1 << 20;

export interface FullBody {
  /** The text; a long one as the pieces it was decoded in, a huge one left to the sink as a StoredText. */
  text: string | TextPieces | StoredText;
  /** The bytes as read, slice by slice (none when they were handed on as they came). */
  buffers: ArrayBuffer[];
  /** The bytes are valid UTF-8: encoding the text gives them back. */
  lossless: boolean;
}

/** A body decoded on the page: its text is there. */
export interface DecodedBody extends FullBody {
  text: string | TextPieces;
}

/**
 * The whole body as text with the bytes it came from, or null when cancelled.
 * With `handOn`, each slice's bytes go there once decoded instead of being kept.
 */
export async function loadFullBodyWithBytes(options: LoadFullBodyOptions, handOn?: (bytes: Uint8Array) => void): Promise<DecodedBody | null> {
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
    take(decoder.decode(bytes, { stream: true }));
    if (handOn) handOn(bytes);
    else buffers.push(ownBuffer(bytes));
  });
  if (!finished) return null;
  take(decoder.decode());
  return { text: fullTextOf(parts), buffers, lossless };
}

/** A long text as its pieces; a short one as one string. */
function fullTextOf(parts: readonly string[]): string | TextPieces {
  const pieces = textPiecesOf(parts);
  return pieces.length <= JOIN_MAX_CHARS || pieces.pieces.length <= 1 ? pieces.pieces.join('') : pieces;
}

/** Where slices go as base64, to be decoded off the page's thread; it answers their text once closed. */
export interface SliceSink {
  feedBase64(data: string): void;
  /** The text of every slice fed, in order, and whether it is lossless; rejects when it cannot be had. */
  close(): Promise<{ parts: string[]; lossless: boolean }>;
}

/**
 * As loadFullBodyWithBytes, with the slices decoded by `sink` (the formatter
 * worker) rather than on the page: its thread only takes each answer and
 * shows the figure. No bytes are kept here. With `stored` (its first
 * non-blank character) the sink keeps the body and answers no text: the text
 * is then a StoredText, unless the bytes are no valid UTF-8, when the page
 * reads and decodes them itself after all.
 */
export async function loadFullBodyThrough(options: LoadFullBodyOptions, sink: SliceSink, stored?: { first: string }): Promise<FullBody | null> {
  if (!(await readArtifactData(options, (data) => sink.feedBase64(data)))) return null;
  const { parts, lossless } = await sink.close();
  if (!stored) return { text: fullTextOf(parts), buffers: [], lossless };
  if (!lossless) return loadFullBodyWithBytes(options);
  return { text: storedTextOf(options, stored.first), buffers: [], lossless };
}

/** A body in the store that reads itself again when asked (with no figure, and never cancelled). */
function storedTextOf({ read, artifactId, fullSize, sliceBytes }: LoadFullBodyOptions, first: string): StoredText {
  const readBytes = async () => {
    const buffers: ArrayBuffer[] = [];
    const whole = { read, artifactId, fullSize, sliceBytes, pause: async () => {}, turn: nextTurn };
    await readArtifactSlices(whole, (bytes) => buffers.push(ownBuffer(bytes)));
    return buffers;
  };
  return { stored: true, length: fullSize, first, readBytes };
}


/** The whole body as text, or null when cancelled. */
export async function loadFullBody(options: LoadFullBodyOptions): Promise<string | null> {
  const loaded = await loadFullBodyWithBytes(options);
  return loaded && piecesText(loaded.text);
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
