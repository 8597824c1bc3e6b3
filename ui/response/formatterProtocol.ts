// Messages between the page and the formatter worker, and the worker's
// handler (a plain function, so the page and tests can run it too).
import { formatResponseBody } from './bodyFormat';
import { collectJsonPaths, parseJsonBody, queryJsonPathValue } from './jsonPaths';
import type { ResponseHeaders } from '../store/types';

export type FormatterRequestType = 'format' | 'suggestions' | 'jsonpath';

export interface FormatterRequest {
  id: number;
  /** Anything other than "format" and "suggestions" is a JSONPath query. */
  type: FormatterRequestType | string;
  headers?: ResponseHeaders;
  body?: unknown;
  path?: string;
}

export interface FormatterReply {
  id: number;
  type: string;
  payload: unknown;
  error?: string;
}

export type FormatterMessage = Omit<FormatterRequest, 'id'>;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * A handler that answers each request with exactly one reply. It keeps the
 * last parsed text body, so filtering the same large body again and again
 * parses it once.
 */
export function createFormatterHandler(): (request: FormatterRequest) => FormatterReply {
  let cachedText: string | null = null;
  let cachedValue: unknown;

  const parsed = (body: unknown): unknown => {
    if (typeof body !== 'string') return parseJsonBody(body);
    if (body !== cachedText) {
      cachedText = null;
      cachedValue = parseJsonBody(body);
      cachedText = body;
    }
    return cachedValue;
  };

  return (request) => {
    const { id, type } = request;
    try {
      let payload: unknown;
      if (type === 'format') payload = formatResponseBody(request.headers ?? {}, request.body) ?? '';
      else if (type === 'suggestions') {
        try {
          payload = collectJsonPaths(parsed(request.body));
        } catch {
          payload = [];
        }
      } else payload = queryJsonPathValue(parsed(request.body), request.path || '$');
      return { id, type, payload };
    } catch (error) {
      return { id, type, payload: null, error: messageOf(error) };
    }
  };
}
