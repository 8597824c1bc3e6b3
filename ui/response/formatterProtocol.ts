// Messages between the page and the formatter worker, and the worker's
// handler (a plain function, so tests and the benchmark can run it too).
//
// Large text bodies travel as UTF-8 bytes in transferred buffers rather than
// as strings: copying a 100 MiB string into or out of a worker would hold the
// page's thread for a second. The worker keeps the last such body, so the
// suggestions and filter queries that follow name it instead of sending it
// again.
import { detectLanguage, firstNonBlank, formatResponseBody, formatXml, getContentType } from './bodyFormat';
import { base64ToBytes, isAscii, ownBuffer } from './bytes';
import { jsonOutline, OUTLINE_BACKLOG_BYTES, OutlineLater } from './jsonOutline';
import { FORMAT_PIECE_BYTES, JsonFormatStream } from './jsonStream';
import { collectJsonPaths, parseJsonBody, queryJsonPathValue } from './jsonPaths';
import { HUGE_TEXT_MIN_CHARS } from './textPieces';
import type { ResponseHeaders } from '../store/types';

export type FormatterRequestType = 'format' | 'suggestions' | 'jsonpath' | 'feed' | 'feed-close' | 'feed-end';

/** The type of the messages that carry a fed body's formatted pieces as they are written. */
export const FORMATTED_PIECES = 'formatted-pieces';

/** What "feed-close" answers: whether the fed bytes were valid UTF-8 (encoding the text gives them back). */
export interface FedSummary {
  lossless: boolean;
}

export interface FormatterRequest {
  id: number;
  /** Anything other than "format" and "suggestions" is a JSONPath query. */
  type: FormatterRequestType | string;
  headers?: ResponseHeaders;
  body?: unknown;
  path?: string;
  /** The body as UTF-8 text in these buffers, kept by the worker under `bodyKey`. */
  bodyBytes?: ArrayBuffer[];
  /**
   * "feed": the slice as the store sent it, its base64 as ASCII bytes; the
   * worker decodes it, and answers its text too, so the page's thread does
   * neither. Bytes rather than the string: posting a string of megabytes
   * copies it on the page's thread, a buffer is handed over.
   */
  bodyBase64?: ArrayBuffer;
  /** "feed": as bodyBase64, the slice decoded already (where the page's engine decodes base64 natively). */
  sliceBytes?: ArrayBuffer;
  bodyKey?: number;
  /** The body is the one sent earlier under this key. */
  bodyRef?: number;
  /**
   * "feed": the length the fed body will have. "feed-end": false drops what
   * was fed instead of keeping it. "feed-close" (before "feed-end") answers
   * the end of the fed text and a FedSummary.
   */
  total?: number;
  keep?: boolean;
  /**
   * "feed": the page does not take the fed text back, and the worker keeps
   * none of its bytes either: the body stays in the artifact store, and a call
   * that needs them sends them again (see KeptBody).
   */
  noText?: boolean;
  /** "format": formatting that leaves the body as it is answers its bytes (the page does not hold its text). */
  rawBack?: boolean;
}

export interface FormatterReply {
  id: number;
  type: string;
  payload: unknown;
  error?: string;
  /** A long text answer as UTF-8 bytes in pieces (the payload is then null). */
  payloadBytes?: ArrayBuffer[];
  /** Formatting left the text as it was; the page already holds it. */
  unchanged?: boolean;
  /**
   * The answer starts with the formatted pieces sent, as they were written, in
   * the FORMATTED_PIECES messages of this body (`bodyKey`); `payloadBytes` is the rest.
   */
  streamed?: boolean;
  bodyKey?: number;
  /** FORMATTED_PIECES of a body fed as base64, and "feed-close": the text decoded since the last. */
  rawText?: string;
  /**
   * Formatted JSON: where lines 2^LINE_MARK_BITS, twice that, … start in it,
   * those noted since the last message of this body (see JsonFormatStream).
   */
  lineMarks?: Float64Array;
  /** With the last `lineMarks`: the formatted text's line count. */
  lineCount?: number;
  /**
   * With the last `lineMarks` of a huge body: the text was written without
   * its indentation, and this is its length with it; every `lineMarks` of
   * the body then holds STRIPPED_MARK_SIZE numbers a line.
   */
  indentedLength?: number;
}

/** The line starts noted while JSON was formatted (see FormatterReply). */
interface LineMarks {
  marks: Float64Array;
  count: number;
  indentedLength?: number;
}

/** Fed bodies from this size on are formatted without indentation (the page adds it as it draws a line). */
export const STRIP_INDENT_MIN_BYTES = HUGE_TEXT_MIN_CHARS;

export type FormatterMessage = Omit<FormatterRequest, 'id'>;

/** Text answers from this length on go back as bytes. */
export const BYTES_REPLY_MIN_CHARS = 1 << 20;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

const byteLengthOf = (pieces: readonly Uint8Array[]) => pieces.reduce((n, piece) => n + piece.length, 0);

function isAsciiSpace(b: number): boolean {
  return b === 0x20 || (b >= 0x09 && b <= 0x0d);
}

/** The first non-blank character of UTF-8 text in pieces, decoding only what it needs. */
function firstNonBlankOfBytes(pieces: readonly Uint8Array[], decode: () => string): string {
  for (const bytes of pieces) {
    let i = 0;
    while (i < bytes.length && isAsciiSpace(bytes[i])) i++;
    if (i === bytes.length) continue;
    if (bytes[i] < 0x80) return String.fromCharCode(bytes[i]);
    // Unicode white space (no-break space, BOM …): let the text decide.
    return firstNonBlank(decode());
  }
  return '';
}

/** The rest of a stream's output and its line starts; null for no valid JSON. */
function finishFormatting(stream: JsonFormatStream): { pieces: Uint8Array[]; lines: LineMarks } | null {
  const pieces = stream.finishPieces();
  if (!pieces) return null;
  const lines: LineMarks = { marks: stream.takeLineMarks(), count: stream.lineCount };
  if (stream.stripIndent) lines.indentedLength = stream.indentedLength;
  return { pieces, lines };
}

/** JSON re-indented over bytes in pieces, as pieces; null for no valid JSON. */
function formatJsonPieces(pieces: readonly Uint8Array[], pieceBytes: number, stripIndentMinBytes: number): { pieces: Uint8Array[]; lines: LineMarks } | null {
  const length = byteLengthOf(pieces);
  const stream = new JsonFormatStream(length, 2, pieceBytes, length >= stripIndentMinBytes);
  const out: Uint8Array[] = [];
  for (const piece of pieces) {
    if (!stream.push(piece)) return null;
    out.push(...stream.take());
  }
  const rest = finishFormatting(stream);
  return rest && { pieces: [...out, ...rest.pieces], lines: rest.lines };
}

interface KeptBody {
  key: number;
  /**
   * The body's UTF-8 bytes in the pieces they came in (never joined: that
   * would hold them twice); null for a body fed without them (noText), which
   * answers only its first formatting and its suggestions.
   */
  pieces: Uint8Array[] | null;
  /** A fed body's outline for suggestions, read as the worker was idle. */
  outline?: OutlineLater;
  parsed?: { value: unknown };
  /**
   * The end of the body formatted as JSON while it was fed, the pieces before
   * it having gone to the page already (null: it is no valid JSON).
   */
  formattedRest?: { pieces: Uint8Array[]; lines: LineMarks } | null;
}

/** A body arriving slice by slice ("feed"), formatted as JSON as it comes. */
interface FedBody {
  key: number;
  /** Null when the body is fed without its text (noText). */
  pieces: Uint8Array[] | null;
  stream: JsonFormatStream;
  outline: OutlineLater;
  /** Slices that came as base64 are decoded to text here, through one streaming decoder. */
  decoder?: TextDecoder;
  lossless: boolean;
  /** A slice that was no base64: the body cannot be whole. */
  failed?: string;
  /** The decoded text is only looked at, not sent (see FormatterRequest.noText). */
  noText: boolean;
}

type Outcome = { text: string } | { pieces: Uint8Array[]; streamed?: boolean; lines?: LineMarks } | { unchanged: true };

const notHeld = () => new Error('The response body is no longer in the formatter');

/** The bytes of a kept body, for a call that needs them. */
function piecesOf(body: KeptBody): Uint8Array[] {
  if (!body.pieces) throw notHeld();
  return body.pieces;
}

/** The viewer's formatting, applied to UTF-8 bytes; JSON is re-indented without ever becoming a string here. */
function formatBytesBody(
  headers: ResponseHeaders | undefined,
  body: KeptBody,
  textOf: (b: KeptBody) => string,
  pieceBytes: number,
  stripIndentMinBytes: number,
): Outcome {
  let language = detectLanguage(getContentType(headers) ?? '', undefined);
  if (language === 'text') {
    // A body fed without its bytes is one the page saw to look like JSON.
    const first = body.pieces ? firstNonBlankOfBytes(body.pieces, () => textOf(body)) : '{';
    if (first === '{' || first === '[') language = 'json';
    else if (first === '<') language = 'xml';
  }
  if (language === 'json') {
    const rest = body.formattedRest;
    // Used once: the worker need not hold the formatted copy for as long as it holds the body.
    body.formattedRest = undefined;
    if (rest) return { ...rest, streamed: true };
    if (rest === null) {
      // Left unchanged, a body fed without its bytes has nothing to answer with.
      if (!body.pieces) throw notHeld();
      return { unchanged: true };
    }
    return formatJsonPieces(piecesOf(body), pieceBytes, stripIndentMinBytes) ?? { unchanged: true };
  }
  if (language === 'xml' || language === 'html') return { text: formatXml(textOf(body)) };
  return { unchanged: true };
}


const asciiDecoder = new TextDecoder();

export type FormatterAnswer = (FormatterReply & { transfer?: ArrayBuffer[] }) | null;

/**
 * Answers each request with exactly one reply (and the buffers to transfer
 * with it); "feed-end" gets none (null), and "feed" one FORMATTED_PIECES
 * message or none when it has nothing to hand out. `idle` does a step of the
 * work no answer waits for (the outline of a fed body): true while some is left.
 */
export type FormatterHandler = ((request: FormatterRequest) => FormatterAnswer) & { idle(): boolean };

export function createFormatterHandler(
  pieceBytes = FORMAT_PIECE_BYTES,
  stripIndentMinBytes = STRIP_INDENT_MIN_BYTES,
  outlineBacklog = OUTLINE_BACKLOG_BYTES,
): FormatterHandler {
  let kept: KeptBody | null = null;
  let fed: FedBody | null = null;
  // Filter queries come in runs over the same body: its parsed value is kept between them.
  let lastQueried: { text: string; value: unknown } | null = null;
  // Decoded when a call needs the text, and not kept: the bytes stay, the string of them would double them.
  const textOf = (body: KeptBody) => {
    const decoder = new TextDecoder();
    let text = '';
    for (const piece of piecesOf(body)) text += decoder.decode(piece, { stream: true });
    return text + decoder.decode();
  };

  const bodyOf = (request: FormatterRequest): KeptBody | null => {
    if (request.bodyBytes) {
      kept = { key: request.bodyKey ?? -1, pieces: request.bodyBytes.map((buffer) => new Uint8Array(buffer)) };
      lastQueried = null;
      return kept;
    }
    if (request.bodyRef !== undefined) {
      if (!kept || kept.key !== request.bodyRef) throw new Error('The response body is no longer in the formatter');
      return kept;
    }
    return null;
  };

  const asReply = (id: number, type: string, outcome: Outcome, bodyKey?: number) => {
    if ('unchanged' in outcome) return { id, type, payload: null, unchanged: true };
    const pieces = 'pieces' in outcome ? outcome.pieces : outcome.text.length >= BYTES_REPLY_MIN_CHARS ? [new TextEncoder().encode(outcome.text)] : null;
    if (!pieces) return { id, type, payload: (outcome as { text: string }).text };
    const buffers = pieces.map(ownBuffer);
    const streamed = 'streamed' in outcome && outcome.streamed ? { streamed: true, bodyKey } : {};
    const lines = 'lines' in outcome && outcome.lines ? { lineMarks: outcome.lines.marks, lineCount: outcome.lines.count, indentedLength: outcome.lines.indentedLength } : {};
    const transfer = lines.lineMarks ? [...buffers, lines.lineMarks.buffer as ArrayBuffer] : buffers;
    return { id, type, payload: null, payloadBytes: buffers, transfer, ...streamed, ...lines };
  };

  // A fed body's formatted pieces go to the page as they are written: the worker never holds them all.
  const feed = (request: FormatterRequest): FormatterAnswer => {
    const key = request.bodyKey ?? -1;
    if (request.type === 'feed') {
      if (!fed || fed.key !== key) {
        const total = request.total ?? 0;
        const noText = request.noText === true;
        const stream = new JsonFormatStream(total, 2, pieceBytes, total >= stripIndentMinBytes);
        fed = { key, pieces: noText ? null : [], stream, outline: new OutlineLater(outlineBacklog), lossless: true, noText };
      }
      const body = fed;
      const take = (bytes: Uint8Array) => {
        body.pieces?.push(bytes);
        if (body.stream.ok) body.stream.push(bytes);
        body.outline.push(bytes);
      };
      for (const buffer of request.bodyBytes ?? []) take(new Uint8Array(buffer));
      let rawText: string | undefined;
      if (request.bodyBase64 !== undefined || request.sliceBytes !== undefined) {
        const bytes = body.failed
          ? null
          : request.sliceBytes !== undefined
            ? new Uint8Array(request.sliceBytes)
            : base64ToBytes(asciiDecoder.decode(request.bodyBase64!));
        if (bytes) {
          take(bytes);
          // A text not sent back is decoded only to tell whether it is lossless. ASCII is, and
          // while every slice before was ASCII too no character is left cut: nothing to decode
          // (about 3 ms a 2 MiB slice). Once one was decoded, the rest follow.
          if (!body.noText || body.decoder || !isAscii(bytes)) {
            const text = (body.decoder ??= new TextDecoder()).decode(bytes, { stream: true });
            // An input U+FFFD is a loss we cannot tell apart; it only costs the shortcut.
            if (body.lossless && text.includes('\uFFFD')) body.lossless = false;
            if (!body.noText) rawText = text;
          }
        } else body.failed = 'the slice is not valid base64';
      }
      const written = body.stream.ok ? body.stream.take().map(ownBuffer) : [];
      if (written.length === 0 && !rawText) return null;
      const lineMarks = body.stream.takeLineMarks();
      const transfer = [...written, lineMarks.buffer as ArrayBuffer];
      return { id: request.id, type: FORMATTED_PIECES, payload: null, bodyKey: key, payloadBytes: written, transfer, rawText, lineMarks };
    }
    if (request.type === 'feed-close') {
      if (!fed || fed.key !== key) return { id: request.id, type: request.type, payload: null, error: 'The response body is no longer in the formatter' };
      if (fed.failed) return { id: request.id, type: request.type, payload: null, error: fed.failed };
      const summary: FedSummary = { lossless: fed.lossless };
      const rest = fed.decoder?.decode() ?? '';
      if (rest.includes('\uFFFD')) summary.lossless = false;
      return { id: request.id, type: request.type, payload: summary, rawText: fed.noText ? '' : rest };
    }
    const done = fed && fed.key === key ? fed : null;
    fed = null;
    if (!done || request.keep === false) return null;
    kept = { key, pieces: done.pieces, outline: done.outline, formattedRest: finishFormatting(done.stream) };
    lastQueried = null;
    return null;
  };

  const handle = (request: FormatterRequest): FormatterAnswer => {
    const { id, type } = request;
    if (type === 'feed' || type === 'feed-close' || type === 'feed-end') {
      try {
        return feed(request);
      } catch (error) {
        // A body that cannot be held is sent again with the call that needs it.
        fed = null;
        return type === 'feed-close' ? { id, type, payload: null, error: messageOf(error) } : null;
      }
    }
    try {
      const big = bodyOf(request);
      if (type === 'format') {
        if (big) {
          const outcome = formatBytesBody(request.headers, big, textOf, pieceBytes, stripIndentMinBytes);
          // Copies: the worker keeps the body for the calls that follow.
          if ('unchanged' in outcome && request.rawBack) return asReply(id, type, { pieces: piecesOf(big).map((piece) => piece.slice()) }, big.key);
          return asReply(id, type, outcome, big.key);
        }
        return { id, type, payload: formatResponseBody(request.headers ?? {}, request.body) ?? '' };
      }
      if (type === 'suggestions') {
        try {
          const value = big ? (big.outline ? big.outline.finish() : jsonOutline(piecesOf(big))) : parseJsonBody(request.body);
          return { id, type, payload: collectJsonPaths(value) };
        } catch {
          return { id, type, payload: [] };
        }
      }
      let value: unknown;
      if (big && big.parsed) value = big.parsed.value;
      else if (big) {
        value = parseJsonBody(textOf(big));
        big.parsed = { value };
      } else if (typeof request.body === 'string') {
        if (lastQueried?.text !== request.body) lastQueried = { text: request.body, value: parseJsonBody(request.body) };
        value = lastQueried.value;
      } else value = parseJsonBody(request.body);
      return asReply(id, type, { text: queryJsonPathValue(value, request.path || '$') });
    } catch (error) {
      return { id, type, payload: null, error: messageOf(error) };
    }
  };

  // The outline of the body being fed first, then the kept one's.
  const idle = () => {
    (fed?.outline.due ? fed.outline : kept?.outline)?.step();
    return fed?.outline.due === true || kept?.outline?.due === true;
  };
  return Object.assign(handle, { idle });
}
