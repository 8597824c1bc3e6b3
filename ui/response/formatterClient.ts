// The page side of the formatter worker: one worker for the page's lifetime,
// calls matched to replies by number, and a fallback to the page itself where
// no worker can be made.
import { formatResponseBody, getContentType, isBase64Body } from './bodyFormat';
import { nativeBase64Decoder, ownBuffer } from './bytes';
import { FORMATTED_PIECES, type FedSummary, type FormatterMessage, type FormatterReply, type FormatterRequest } from './formatterProtocol';
import { SliceError, type SliceSink } from './loadFullBody';
import { jsonPathSuggestions, queryJsonPath } from './jsonPaths';
import { firstNonBlankOf, HUGE_TEXT_MIN_CHARS, isStoredText, isTextPieces, piecesText, utf8PiecesOf, type ShownText, type StoredText, type TextPieces, type Utf8Pieces } from './textPieces';
import type { ResponseHeaders } from '../store/types';
import { LazyWorker, type WorkerFactory, type WorkerLike } from '../shell/lazyWorker';

/** Text bodies from this length on are formatted in the worker. */
export const FORMATTER_WORKER_MIN_CHARS = 50_000;

/**
 * How long the worker may spend on one call before it is ended and made anew.
 * A JSONPath query over a large body can run away ("$..*..*..*"); formatting
 * is linear, so its limit only catches a worker that hangs.
 */
export const JSONPATH_WATCHDOG_MS = 10_000;
export const FORMAT_WATCHDOG_MS = 120_000;

/** Text bodies from this length on are sent to the worker as UTF-8 bytes, encoded piece by piece. */
export const BYTES_TRANSFER_MIN_CHARS = 1 << 20;
/** Characters encoded (or bytes decoded) between two turns of the event loop. */
export const TRANSFER_PIECE = 2 << 20;

export type FormatterWorkerLike = WorkerLike;
export type FormatterWorkerFactory = WorkerFactory;

export class FormatterWorkerError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'FormatterWorkerError';
  }
}

interface PendingCall {
  type: string;
  resolve: (payload: any) => void;
  reject: (error: unknown) => void;
  /** The text posted, answered as it is when formatting leaves it unchanged. */
  text?: string | TextPieces | StoredText;
  /** A long text answer is answered as TextPieces (a huge one as Utf8Pieces) rather than one string. */
  asPieces?: boolean;
  /** The key of the large body the call names or sends. */
  bodyKey?: number;
}

const formatterWorker = new LazyWorker<FormatterReply>(
  () => (typeof Worker === 'undefined' ? null : new Worker(new URL('./responseFormatter.worker.ts', import.meta.url), { type: 'module' })),
  {
    onReply: (reply) => onReply(reply),
    onFailure: (message, error) => dropWorker(error instanceof Error ? error : new FormatterWorkerError(message)),
    failedText: 'Formatter worker failed',
    unreadableText: 'Formatter worker could not read a message',
  },
);
let nextId = 1;
const pending = new Map<number, PendingCall>();
let watchdog: ReturnType<typeof setTimeout> | null = null;
let watchedId: number | null = null;
// Posts leave in call order; a large body is encoded before its post.
let postQueue: Promise<void> = Promise.resolve();
let queued = 0;
/**
 * The last large body the worker holds, and the key it holds it under. One fed
 * without its text (`partial`) it holds only as its feeding left it: the rest
 * of its first formatting, not yet asked for (`formatDue`), and its outline.
 */
interface KeptBodyRef {
  text: BodyText;
  key: number;
  partial?: boolean;
  formatDue?: boolean;
}
let keptBody: KeptBodyRef | null = null;
let nextBodyKey = 1;

const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function isWellFormed(text: string): boolean {
  const native = (text as { isWellFormed?: () => boolean }).isWellFormed;
  return typeof native === 'function' ? native.call(text) : true;
}

/** UTF-8 pieces of a long text, a turn of the event loop after each; null when UTF-8 cannot carry it. */
async function encodePieces(text: string | TextPieces): Promise<ArrayBuffer[] | null> {
  const encoder = new TextEncoder();
  const pieces: ArrayBuffer[] = [];
  // A surrogate pair cut by a piece boundary is carried to the next piece.
  let carry = '';
  for (const whole of typeof text === 'string' ? [text] : text.pieces) {
    for (let at = 0; at < whole.length; ) {
      const end = Math.min(whole.length, at + TRANSFER_PIECE);
      let piece = carry + whole.slice(at, end);
      at = end;
      carry = '';
      const last = piece.charCodeAt(piece.length - 1);
      if (last >= 0xd800 && last <= 0xdbff) {
        carry = piece.slice(-1);
        piece = piece.slice(0, -1);
      }
      if (!isWellFormed(piece)) return null;
      if (piece) pieces.push(encoder.encode(piece).buffer as ArrayBuffer);
      await pause();
    }
  }
  // A lone high surrogate at the very end.
  if (carry) return null;
  return pieces;
}

export { isTextPieces, piecesText, type ShownText, type TextPieces, type Utf8Pieces };

/** A large body as the page has it: its text, or (huge, left to the worker) a StoredText. */
export type BodyText = string | TextPieces | StoredText;

/**
 * Text decoded from UTF-8 pieces as they come, through one streaming decoder:
 * a character cut between two pieces is joined again.
 */
class PieceDecoder {
  private readonly decoder = new TextDecoder();
  readonly text: TextPieces = { pieces: [], length: 0 };

  push(bytes: Uint8Array, last = false): void {
    const piece = this.decoder.decode(bytes, { stream: !last });
    if (!piece) return;
    this.text.pieces.push(piece);
    this.text.length += piece.length;
  }
}

/** UTF-8 pieces back to text, TRANSFER_PIECE bytes a turn. */
async function decodePieces(pieces: Uint8Array[]): Promise<TextPieces> {
  const decoder = new PieceDecoder();
  for (const bytes of pieces) {
    for (let at = 0; at < bytes.length; at += TRANSFER_PIECE) {
      decoder.push(bytes.subarray(at, at + TRANSFER_PIECE));
      await pause();
    }
  }
  decoder.push(new Uint8Array(0), true);
  return decoder.text;
}

/**
 * A text answer from UTF-8 pieces: a huge one asked for as pieces stays in
 * its bytes (see Utf8Pieces); any other is decoded, a piece a turn.
 */
function answerText(buffers: ArrayBuffer[], asPieces: boolean, lines?: Utf8Pieces['lines']): Promise<ShownText> {
  const bytes = buffers.filter((buffer) => buffer.byteLength > 0).map((buffer) => new Uint8Array(buffer));
  const text: Utf8Pieces = { bytes, length: lines?.indentedLength ?? bytes.reduce((n, piece) => n + piece.length, 0), lines };
  if (asPieces && text.length >= HUGE_TEXT_MIN_CHARS) return Promise.resolve(text);
  return decodePieces([...utf8PiecesOf(text)]).then((decoded) => (asPieces ? decoded : piecesText(decoded)));
}

// The formatted pieces of a fed body as the worker sends them while it
// formats, kept as they came; the answer to that body's format call begins with them.
let streamedFormat: { key: number; buffers: ArrayBuffer[]; marks: Float64Array[] } | null = null;

// The text of bodies fed as base64, by key, as the worker decodes it.
const fedTexts = new Map<number, string[]>();

// A fed body the worker was told to drop: what it formatted of it is no use either.
let droppedKey: number | null = null;

function onFormattedPieces(reply: FormatterReply): void {
  if (reply.rawText) fedTexts.get(reply.bodyKey ?? -1)?.push(reply.rawText);
  if (!reply.payloadBytes?.length && !reply.lineMarks?.length) return;
  if (reply.bodyKey === droppedKey) return;
  if (!streamedFormat || streamedFormat.key !== reply.bodyKey) streamedFormat = { key: reply.bodyKey ?? -1, buffers: [], marks: [] };
  streamedFormat.buffers.push(...(reply.payloadBytes ?? []));
  if (reply.lineMarks?.length) streamedFormat.marks.push(reply.lineMarks);
}

/** What was streamed of body `key`, handed over once (nothing when nothing was). */
function takeStreamed(key: number | undefined): { buffers: ArrayBuffer[]; marks: Float64Array[] } {
  const streamed = streamedFormat && streamedFormat.key === key ? streamedFormat : { buffers: [], marks: [] };
  streamedFormat = null;
  return streamed;
}

function clearWatchdog(): void {
  if (watchdog !== null) clearTimeout(watchdog);
  watchdog = null;
  watchedId = null;
}

function limitFor(type: string): number {
  // "feed-close" waits for the worker to format every slice fed before it.
  return type === 'format' || type === 'suggestions' || type === 'feed-close' ? FORMAT_WATCHDOG_MS : JSONPATH_WATCHDOG_MS;
}

/**
 * The worker answers in order, so the oldest pending call is the one it is
 * working on; the clock for it starts when it reaches the head.
 */
function armWatchdog(): void {
  const head = pending.keys().next();
  if (head.done) {
    clearWatchdog();
    return;
  }
  if (head.value === watchedId) return;
  clearWatchdog();
  const id = head.value;
  const call = pending.get(id)!;
  const limit = limitFor(call.type);
  watchedId = id;
  watchdog = setTimeout(() => {
    watchdog = null;
    watchedId = null;
    dropWorker(new FormatterWorkerError(`Formatter worker stopped: a ${call.type} call ran longer than ${limit / 1000} s`));
  }, limit);
}

/** Ends the worker and rejects every pending call; the next call makes a new worker. */
function dropWorker(error: unknown): void {
  formatterWorker.drop();
  keptBody = null;
  streamedFormat = null;
  fedTexts.clear();
  clearWatchdog();
  const calls = [...pending.values()];
  pending.clear();
  for (const call of calls) call.reject(error);
}

function onReply(reply: FormatterReply | undefined): void {
  if (!reply || typeof reply !== 'object') return;
  if (reply.type === FORMATTED_PIECES) {
    onFormattedPieces(reply);
    return;
  }
  const call = pending.get(reply.id);
  if (!call) return;
  pending.delete(reply.id);
  // Pieces streamed for a body whose answer does not start with them are not needed.
  const streamed = reply.streamed ? takeStreamed(reply.bodyKey) : undefined;
  if (!reply.streamed && streamedFormat && call.bodyKey === streamedFormat.key) streamedFormat = null;
  if (reply.error !== undefined && reply.error !== null) call.reject(new Error(String(reply.error)));
  // A StoredText is posted with rawBack: the worker answers its bytes rather than "unchanged".
  else if (reply.unchanged) call.resolve(call.text === undefined || isStoredText(call.text) ? '' : call.asPieces ? call.text : piecesText(call.text));
  else if (reply.payloadBytes) {
    const marks = [...(streamed?.marks ?? []), ...(reply.lineMarks ? [reply.lineMarks] : [])];
    const lines = reply.lineCount === undefined ? undefined : { marks, count: reply.lineCount, indentedLength: reply.indentedLength };
    answerText([...(streamed?.buffers ?? []), ...reply.payloadBytes], call.asPieces === true, lines).then(call.resolve, call.reject);
  }
  else if (reply.type === 'feed-close') call.resolve({ ...(reply.payload as FedSummary), rawText: reply.rawText });
  else call.resolve(reply.payload);
  armWatchdog();
}

/** The worker, made on first use; null where the environment has no workers. */
export function getFormatterWorker(): FormatterWorkerLike | null {
  return formatterWorker.get();
}

interface Prepared {
  message: FormatterRequest;
  transfer: ArrayBuffer[];
  /** The body the worker holds once this message is in. */
  keeps?: KeptBodyRef;
}

function post(target: FormatterWorkerLike, { message, transfer, keeps }: Prepared, call: PendingCall): void {
  if (target !== formatterWorker.current) {
    // The worker went away while the body was being encoded.
    call.reject(new FormatterWorkerError('Formatter worker stopped'));
    return;
  }
  call.bodyKey = message.bodyRef ?? message.bodyKey;
  pending.set(message.id, call);
  try {
    target.postMessage(message, transfer);
  } catch (error) {
    // A body that cannot be copied to the worker.
    pending.delete(message.id);
    call.reject(error);
    return;
  }
  if (keeps) keptBody = keeps;
  armWatchdog();
}

// The UTF-8 bytes a large text was decoded from, handed over by whoever read
// them, so the first post of that text sends them instead of encoding it again.
let offeredBytes: { text: BodyText; buffers: ArrayBuffer[] } | null = null;

/**
 * Offers the bytes `text` was decoded from (losslessly: no U+FFFD came of
 * them) for the worker. The buffers are transferred with the next post of
 * this text, so the caller must not use them after.
 */
export function offerBodyBytes(text: BodyText, buffers: ArrayBuffer[]): void {
  offeredBytes = text.length >= BYTES_TRANSFER_MIN_CHARS ? { text, buffers } : null;
}

/** Whether the worker can answer a call of `type` from what it holds of the body. */
function answersByRef(kept: KeptBodyRef, type: string): boolean {
  if (!kept.partial) return true;
  return type === 'suggestions' || (type === 'format' && kept.formatDue === true);
}

/** The message for a large text body: a reference to the body the worker holds, or its bytes. */
async function withLargeBody(message: FormatterRequest, text: BodyText): Promise<Prepared | null> {
  const { body: _body, ...rest } = message;
  if (keptBody && keptBody.text === text && answersByRef(keptBody, message.type)) {
    if (message.type === 'format') keptBody.formatDue = false;
    return { message: { ...rest, bodyRef: keptBody.key }, transfer: [] };
  }
  const offered = offeredBytes && offeredBytes.text === text ? offeredBytes.buffers : null;
  offeredBytes = null;
  // A body the worker no longer holds and the page never did is read again from the store.
  const pieces = offered ?? (isStoredText(text) ? await text.readBytes() : await encodePieces(text));
  if (!pieces) return null;
  const key = nextBodyKey++;
  return { message: { ...rest, bodyBytes: pieces, bodyKey: key }, transfer: pieces, keeps: { text, key } };
}

/** A body handed to the worker slice by slice while it is read; see streamBodyToFormatter. */
export interface FormatterBodyStream extends SliceSink {
  /** Hands the worker a slice; its buffer is transferred, so the caller must not use the bytes after. */
  feed(bytes: Uint8Array): void;
  /**
   * Hands the worker a slice as the store's base64; the worker decodes it and
   * sends back its text, which close() answers.
   */
  feedBase64(data: string): void;
  /**
   * After the last slice: the text of the slices fed as base64, and whether
   * their bytes were valid UTF-8. Rejects when the worker lost them (it went
   * away, or could not hold the body); the body must then be read again.
   */
  close(): Promise<{ parts: string[]; lossless: boolean }>;
  /**
   * The body is whole. With `text` (the text the bytes decode to, losslessly,
   * or the StoredText standing for it) the worker keeps the body under that
   * text, so the calls that follow need not send it; without, the worker
   * drops what was fed.
   */
  finish(text?: BodyText): void;
}

/**
 * Starts handing a body of `total` bytes to the worker as it is read. The
 * worker formats JSON as it arrives, so formatting is mostly done once the
 * last slice is in. Without `textBack`, close() answers no text for slices fed
 * as base64, and the worker keeps no bytes either (the page leaves the body to
 * the store and the worker: see StoredText). Null where there is no worker.
 */
export function streamBodyToFormatter(total: number, textBack = true): FormatterBodyStream | null {
  const target = getFormatterWorker();
  if (!target) return null;
  const key = nextBodyKey++;
  let open = true;
  const send = (message: FormatterRequest, transfer: ArrayBuffer[] = []) => {
    if (target !== formatterWorker.current) return false;
    try {
      target.postMessage(message, transfer);
      return true;
    } catch {
      return false;
    }
  };
  fedTexts.set(key, []);
  const encoder = new TextEncoder();
  const lost = () => new FormatterWorkerError('Formatter worker stopped');
  return {
    feed(bytes) {
      if (!open) return;
      const buffer = ownBuffer(bytes);
      // A worker that went away or a post that failed leaves the body to be sent whole later.
      if (!send({ id: nextId++, type: 'feed', bodyKey: key, bodyBytes: [buffer], total }, [buffer])) open = false;
    },
    feedBase64(data) {
      if (!open) return;
      const message: FormatterRequest = { id: nextId++, type: 'feed', bodyKey: key, total };
      if (!textBack) message.noText = true;
      const decode = nativeBase64Decoder();
      let buffer: ArrayBuffer;
      if (decode) {
        // The engine's own decoder takes about a millisecond for a 2 MiB slice;
        // writing the base64 out as bytes took 4-20 ms.
        let bytes: Uint8Array;
        try {
          bytes = decode(data);
        } catch {
          throw new SliceError('the slice is not valid base64');
        }
        buffer = ownBuffer(bytes);
        message.sliceBytes = buffer;
      } else {
        // Base64 is ASCII: one byte a character, written without decoding anything.
        const ascii = new Uint8Array(data.length);
        // A character past ASCII takes more than one byte and leaves the rest unread.
        if (encoder.encodeInto(data, ascii).read !== data.length) throw new SliceError('the slice is not valid base64');
        buffer = ascii.buffer;
        message.bodyBase64 = buffer;
      }
      if (!send(message, [buffer])) open = false;
    },
    close() {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        const done = (summary: FedSummary & { rawText?: string }) => {
          const parts = fedTexts.get(key);
          fedTexts.delete(key);
          if (!parts) return reject(lost());
          if (summary.rawText) parts.push(summary.rawText);
          resolve({ parts, lossless: summary.lossless === true });
        };
        const failed = (error: unknown) => {
          fedTexts.delete(key);
          // Whatever the worker holds of the body is not whole: finish() must not name it.
          open = false;
          reject(error);
        };
        if (!open) return failed(lost());
        // Answered after every slice fed before it, with the end of the text.
        pending.set(id, { type: 'feed-close', resolve: done, reject: failed });
        if (!send({ id, type: 'feed-close', bodyKey: key })) {
          pending.delete(id);
          open = false;
          return failed(lost());
        }
        armWatchdog();
      });
    },
    finish(text) {
      fedTexts.delete(key);
      const keep = open && text !== undefined;
      open = false;
      // Held until a format call of this body took it, which now sends the body anew: as large again as the text.
      if (!keep) {
        droppedKey = key;
        if (streamedFormat?.key === key) streamedFormat = null;
      }
      // After posts queued before it, so a reference to the body kept until now still finds it.
      queued++;
      postQueue = postQueue
        .then(() => {
          if (!send({ id: nextId++, type: 'feed-end', bodyKey: key, keep }) || !keep) return;
          // Fed without its text, the body is held without its bytes too.
          keptBody = textBack ? { text: text!, key } : { text: text!, key, partial: true, formatDue: true };
        })
        .finally(() => {
          queued--;
        });
    },
  };
}

/** Posts to the worker and answers its payload; without a worker, answers `fallback()`. */
export function postToFormatter<T>(message: FormatterMessage, fallback: () => T, asPieces = false): Promise<T> {
  const target = getFormatterWorker();
  if (!target) return new Promise<T>((resolve) => resolve(fallback()));
  const request = { id: nextId++, ...message } as FormatterRequest;
  let text = typeof message.body === 'string' || isTextPieces(message.body) || isStoredText(message.body) ? message.body : undefined;
  if (isStoredText(text) && request.type === 'format') request.rawBack = true;
  if (isTextPieces(text) && text.length < BYTES_TRANSFER_MIN_CHARS) {
    // Short pieces go as one string, like any short text.
    text = piecesText(text);
    request.body = text;
  }
  return new Promise<T>((resolve, reject) => {
    const call: PendingCall = { type: String(message.type), resolve, reject, text, asPieces };
    const large = text !== undefined && text.length >= BYTES_TRANSFER_MIN_CHARS;
    if (!large && queued === 0) {
      post(target, { message: request, transfer: [] }, call);
      return;
    }
    queued++;
    postQueue = postQueue
      .then(async () => {
        const prepared = large ? await withLargeBody(request, text!) : null;
        // Pieces that UTF-8 cannot carry go as the one string they make, never as an object.
        if (!prepared && isTextPieces(request.body)) request.body = piecesText(request.body);
        if (!prepared && isStoredText(request.body)) throw new FormatterWorkerError('The stored response body could not be read');
        post(target, prepared ?? { message: request, transfer: [] }, call);
      })
      .catch(reject)
      .finally(() => {
        queued--;
      });
  });
}

/** A body in pieces as one string, for the functions that run in the page when there is no worker. */
const whole = (body: unknown): unknown => (isTextPieces(body) ? piecesText(body) : body);

export function formatInWorker(headers: ResponseHeaders | null | undefined, body: unknown): Promise<string> {
  return postToFormatter<string>({ type: 'format', headers: headers ?? {}, body }, () => formatResponseBody(headers, whole(body)) ?? '');
}

/** As formatInWorker; a long answer comes as its pieces, a huge one as its UTF-8 bytes. */
export function formatInWorkerAsPieces(headers: ResponseHeaders | null | undefined, body: unknown): Promise<ShownText> {
  return postToFormatter<ShownText>(
    { type: 'format', headers: headers ?? {}, body },
    () => formatResponseBody(headers, whole(body)) ?? '',
    true,
  );
}

export function suggestInWorker(body: unknown): Promise<string[]> {
  return postToFormatter<string[]>({ type: 'suggestions', body }, () => jsonPathSuggestions(whole(body)));
}

export function queryJsonPathInWorker(body: unknown, path: string | null | undefined): Promise<string> {
  const query = path || '$';
  return postToFormatter<string>({ type: 'jsonpath', body, path: query }, () => queryJsonPath(whole(body), query));
}

/**
 * Parsed bodies and text bodies of at least FORMATTER_WORKER_MIN_CHARS that
 * look like JSON, XML or HTML (by content type or first character) are
 * formatted in the worker; everything else in the page.
 */
export function shouldUseFormatterWorker(headers: ResponseHeaders | null | undefined, body: unknown): boolean {
  if (body === null || body === undefined) return false;
  // Only made for bodies the worker formats.
  if (isStoredText(body)) return true;
  const text = typeof body === 'string' || isTextPieces(body) ? body : null;
  if (typeof body === 'object' && !text) return !isBase64Body(body);
  if (!text || text.length < FORMATTER_WORKER_MIN_CHARS) return false;
  const type = getContentType(headers) ?? '';
  if (type.includes('json') || type.includes('xml') || type.includes('html')) return true;
  const first = firstNonBlankOf(text);
  return first === '{' || first === '[' || first === '<';
}

/** Test seam: swaps the worker factory and drops the current worker and its calls. */
export function setFormatterWorkerFactory(next: FormatterWorkerFactory | null): void {
  dropWorker(new FormatterWorkerError('Formatter worker replaced'));
  formatterWorker.setFactory(next);
}

export function pendingFormatterCalls(): number {
  return pending.size;
}

/** Test seam: bytes of formatted pieces held for a format call to come. */
export function streamedFormatterBytes(): number {
  return streamedFormat ? streamedFormat.buffers.reduce((n, buffer) => n + buffer.byteLength, 0) : 0;
}
