// A fake host behind the real bridge, for tests: it answers the page's
// script messages the way the native host does (one JSON envelope each).
import { installDesktopAPI } from '../bridge/desktopAPI';

export interface HostCall {
  cmd: string;
  args: Record<string, any>;
}

/** Answers a command; a thrown text becomes the host's rejection with that text. */
export type HostHandler = (args: Record<string, any>) => unknown;

export interface FakeHost {
  calls: HostCall[];
  on(cmd: string, handler: HostHandler): void;
  callsOf(cmd: string): HostCall[];
  reset(): void;
}

export function installFakeHost(win: Window = window): FakeHost {
  const calls: HostCall[] = [];
  const handlers = new Map<string, HostHandler>();
  const postMessage = async (message: string) => {
    const { cmd, args } = JSON.parse(message) as HostCall;
    calls.push({ cmd, args });
    const handler = handlers.get(cmd);
    if (!handler) return JSON.stringify({ ok: false, error: `unknown command ${cmd}` });
    try {
      const value = await handler(args);
      return JSON.stringify({ ok: true, value: value ?? null });
    } catch (error) {
      return JSON.stringify({ ok: false, error: error instanceof Error ? error.message : String(error) });
    }
  };
  (win as unknown as { webkit: unknown }).webkit = { messageHandlers: { tivoro: { postMessage } } };
  installDesktopAPI(win);
  return {
    calls,
    on: (cmd, handler) => void handlers.set(cmd, handler),
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd),
    reset: () => {
      calls.length = 0;
      handlers.clear();
    },
  };
}

/** A promise with its settle functions, for answers the test releases by hand. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A minimal successful ResponseRecord as send_request answers it. */
export function hostResponse(fields: Record<string, unknown> = {}) {
  return {
    ok: true,
    requestId: 'r',
    status: 200,
    statusText: 'OK',
    headers: { 'content-type': 'text/plain' },
    body: 'ok',
    size: 2,
    time: 12,
    protocolVersion: 'http/1.1',
    finalUrl: 'http://127.0.0.1/',
    ...fields,
  };
}
