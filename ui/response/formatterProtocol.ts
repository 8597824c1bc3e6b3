// Messages between the page and the formatter worker, and the worker's
// handler (a plain function, so tests and the benchmark can run it too).
//
// Large text bodies travel as UTF-8 bytes in transferred buffers rather than
// as strings: copying a 100 MiB string into or out of a worker would hold the
// page's thread for a second. The worker keeps the last such body, so the
// suggestions and filter queries that follow name it instead of sending it
// again.
import { formatJsonUnits } from '../requests/jsonText';
import { detectLanguage, firstNonBlank, formatResponseBody, formatXml, getContentType } from './bodyFormat';
import { JsonFormatStream } from './jsonStream';
import { collectJsonPaths, parseJsonBody, queryJsonPathValue } from './jsonPaths';
import type { ResponseHeaders } from '../store/types';

export type FormatterRequestType = 'format' | 'suggestions' | 'jsonpath' | 'feed' | 'feed-end';

export interface FormatterRequest {
  id: number;
  /** Anything other than "format" and "suggestions" is a JSONPath query. */
  type: FormatterRequestType | string;
  headers?: ResponseHeaders;
  body?: unknown;
  path?: string;
  /** The body as UTF-8 text in these buffers, kept by the worker under `bodyKey`. */
  bodyBytes?: ArrayBuffer[];
  bodyKey?: number;
  /** The body is the one sent earlier under this key. */
  bodyRef?: number;
  /** "feed": the length the fed body will have. "feed-end": false drops what was fed instead of keeping it. */
  total?: number;
  keep?: boolean;
}

export interface FormatterReply {
  id: number;
  type: string;
  payload: unknown;
  error?: string;
  /** A long text answer as UTF-8 bytes (the payload is then null). */
  payloadBytes?: ArrayBuffer;
  /** Formatting left the text as it was; the page already holds it. */
  unchanged?: boolean;
}

export type FormatterMessage = Omit<FormatterRequest, 'id'>;

/** Text answers from this length on go back as bytes. */
export const BYTES_REPLY_MIN_CHARS = 1 << 20;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function joinBuffers(buffers: ArrayBuffer[]): Uint8Array {
  if (buffers.length === 1) return new Uint8Array(buffers[0]);
  const total = buffers.reduce((n, b) => n + b.byteLength, 0);
  const out = new Uint8Array(total);
  let at = 0;
  for (const buffer of buffers) {
    out.set(new Uint8Array(buffer), at);
    at += buffer.byteLength;
  }
  return out;
}

function isAsciiSpace(b: number): boolean {
  return b === 0x20 || (b >= 0x09 && b <= 0x0d);
}

/** The first non-blank character of UTF-8 text, decoding only what it needs. */
function firstNonBlankOfBytes(bytes: Uint8Array, decode: () => string): string {
  let i = 0;
  while (i < bytes.length && isAsciiSpace(bytes[i])) i++;
  if (i === bytes.length) return '';
  if (bytes[i] < 0x80) return String.fromCharCode(bytes[i]);
  // Unicode white space (no-break space, BOM …): let the text decide.
  const head = new TextDecoder().decode(bytes.subarray(i, i + 256));
  const first = firstNonBlank(head);
  return first !== '' || i + 256 >= bytes.length ? first : firstNonBlank(decode());
}

interface KeptBody {
  key: number;
  bytes: Uint8Array;
  text: string | null;
  parsed?: { value: unknown };
  /** The body formatted as JSON while it was fed (null: it is no valid JSON). */
  formattedJson?: Uint8Array | null;
}

/** A body arriving slice by slice ("feed"), formatted as JSON as it comes. */
interface FedBody {
  key: number;
  buffers: ArrayBuffer[];
  stream: JsonFormatStream;
}

type Outcome = { text: string } | { bytes: Uint8Array } | { unchanged: true };

/** The viewer's formatting, applied to UTF-8 bytes; JSON is re-indented without ever becoming a string here. */
function formatBytesBody(headers: ResponseHeaders | undefined, body: KeptBody, textOf: (b: KeptBody) => string): Outcome {
  let language = detectLanguage(getContentType(headers) ?? '', undefined);
  if (language === 'text') {
    const first = firstNonBlankOfBytes(body.bytes, () => textOf(body));
    if (first === '{' || first === '[') language = 'json';
    else if (first === '<') language = 'xml';
  }
  if (language === 'json') {
    const formatted = body.formattedJson !== undefined ? body.formattedJson : formatJsonUnits(body.bytes);
    // Used once: the worker need not hold the formatted copy for as long as it holds the body.
    body.formattedJson = undefined;
    return formatted ? { bytes: formatted } : { unchanged: true };
  }
  if (language === 'xml' || language === 'html') return { text: formatXml(textOf(body)) };
  return { unchanged: true };
}

/**
 * A handler that answers each request with exactly one reply (and the buffers
 * to transfer with it); "feed" and "feed-end" get none (null).
 */
export function createFormatterHandler(): (request: FormatterRequest) => (FormatterReply & { transfer?: ArrayBuffer[] }) | null {
  let kept: KeptBody | null = null;
  let fed: FedBody | null = null;
  // Filter queries come in runs over the same body: its parsed value is kept between them.
  let lastQueried: { text: string; value: unknown } | null = null;
  const decoder = new TextDecoder();
  const textOf = (body: KeptBody) => (body.text ??= decoder.decode(body.bytes));

  const bodyOf = (request: FormatterRequest): KeptBody | null => {
    if (request.bodyBytes) {
      kept = { key: request.bodyKey ?? -1, bytes: joinBuffers(request.bodyBytes), text: null };
      lastQueried = null;
      return kept;
    }
    if (request.bodyRef !== undefined) {
      if (!kept || kept.key !== request.bodyRef) throw new Error('The response body is no longer in the formatter');
      return kept;
    }
    return null;
  };

  const asReply = (id: number, type: string, outcome: Outcome) => {
    if ('unchanged' in outcome) return { id, type, payload: null, unchanged: true };
    const bytes = 'bytes' in outcome ? outcome.bytes : outcome.text.length >= BYTES_REPLY_MIN_CHARS ? new TextEncoder().encode(outcome.text) : null;
    if (!bytes) return { id, type, payload: (outcome as { text: string }).text };
    const buffer = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes.buffer : bytes.slice().buffer;
    return { id, type, payload: null, payloadBytes: buffer as ArrayBuffer, transfer: [buffer as ArrayBuffer] };
  };

  const feed = (request: FormatterRequest) => {
    const key = request.bodyKey ?? -1;
    if (request.type === 'feed') {
      if (!fed || fed.key !== key) fed = { key, buffers: [], stream: new JsonFormatStream(request.total ?? 0) };
      for (const buffer of request.bodyBytes ?? []) {
        fed.buffers.push(buffer);
        if (fed.stream.ok) fed.stream.push(new Uint8Array(buffer));
      }
      return;
    }
    const done = fed && fed.key === key ? fed : null;
    fed = null;
    if (!done || request.keep === false) return;
    kept = { key, bytes: joinBuffers(done.buffers), text: null, formattedJson: done.stream.finish() };
    lastQueried = null;
  };

  return (request) => {
    const { id, type } = request;
    if (type === 'feed' || type === 'feed-end') {
      try {
        feed(request);
      } catch {
        // A body that cannot be held is sent again with the call that needs it.
        fed = null;
      }
      return null;
    }
    try {
      const big = bodyOf(request);
      if (type === 'format') {
        if (big) return asReply(id, type, formatBytesBody(request.headers, big, textOf));
        return { id, type, payload: formatResponseBody(request.headers ?? {}, request.body) ?? '' };
      }
      if (type === 'suggestions') {
        try {
          return { id, type, payload: collectJsonPaths(parseJsonBody(big ? textOf(big) : request.body)) };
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
}
