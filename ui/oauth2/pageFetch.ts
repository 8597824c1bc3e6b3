// Token calls when the page runs without the desktop host: the web view's own
// fetch, answered in the host's ResponseRecord shape so the caller reads both
// the same way.
import { timeoutResponse } from '../requests/pipeline';
import type { ResponseRecord, SendRequestPayload } from '../store/types';

/**
 * POSTs the payload with fetch. Redirects are refused outright: fetch would
 * carry the form's secrets to whichever origin a 307 names, and the page
 * cannot see where a redirect goes before it is followed. A network failure
 * throws; the limit passing answers the time-out response.
 */
export async function fetchFromPage(payload: SendRequestPayload, timeoutMs: number | null | undefined): Promise<ResponseRecord> {
  const abort = new AbortController();
  const limit = timeoutMs && timeoutMs > 0 ? timeoutMs : 0;
  let timedOut = false;
  const timer = limit
    ? setTimeout(() => {
        timedOut = true;
        abort.abort();
      }, limit)
    : undefined;
  const started = Date.now();
  try {
    const response = await fetch(payload.url, {
      method: payload.method,
      headers: payload.headers,
      body: typeof payload.body === 'string' ? payload.body : undefined,
      redirect: 'error',
      credentials: 'omit',
      cache: 'no-store',
      signal: abort.signal,
    });
    const body = await response.text();
    const headers: Record<string, string> = {};
    response.headers.forEach((value, name) => {
      headers[name] = value;
    });
    return {
      status: response.status,
      statusText: response.statusText,
      headers,
      body,
      size: new TextEncoder().encode(body).length,
      time: Date.now() - started,
      finalUrl: response.url || payload.url,
    };
  } catch (error) {
    if (timedOut) return timeoutResponse(limit);
    throw error;
  } finally {
    if (timer !== undefined) clearTimeout(timer);
  }
}
