// The framework-level channel under desktopAPI: one invoke over the host's
// script-message handler, and event listeners the host calls through __emit.
// Page code talks to desktopAPI; tests may use window.__tivoro directly.

import { readEnvelope, type Envelope } from './envelope';

export type EventCallback = (payload: unknown) => void;

export interface TivoroTransport {
  /** `longBase64`: keys of the answer whose long base64 values skip JSON.parse. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>, longBase64?: readonly string[]): Promise<T>;
  /** Resolves, asynchronously, with the function that stops listening. */
  listen(event: string, callback: EventCallback): Promise<() => void>;
  /** Called by the host with each event. */
  __emit(event: string, payload: unknown): void;
  /** Called by the host before the window closes; resolves when pending work is flushed. */
  __beforeClose(): Promise<void>;
  /** Registers work that must finish before the window closes. Returns its remover. */
  onBeforeClose(flush: () => Promise<unknown> | unknown): () => void;
}

interface HostHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    __tivoro: TivoroTransport;
    webkit?: { messageHandlers?: Record<string, HostHandler | undefined> };
  }
}

export function createTransport(win: Window = window): TivoroTransport {
  const listeners = new Map<string, Set<EventCallback>>();
  const flushers = new Set<() => Promise<unknown> | unknown>();

  const host = (): HostHandler | undefined => win.webkit?.messageHandlers?.tivoro;

  return {
    async invoke<T>(command: string, args: Record<string, unknown> = {}, longBase64: readonly string[] = []): Promise<T> {
      const handler = host();
      if (!handler) throw 'The desktop host is not available';
      const answer = await handler.postMessage(JSON.stringify({ cmd: command, args }));
      const envelope = (typeof answer === 'string' ? readEnvelope(answer, longBase64) : answer) as Envelope;
      if (!envelope.ok) throw envelope.error ?? 'Unknown host error';
      return envelope.value as T;
    },

    listen(event: string, callback: EventCallback): Promise<() => void> {
      // Wrapped so the same callback may be subscribed twice and stopped once each.
      const entry: EventCallback = (payload) => callback(payload);
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(entry);
      return Promise.resolve().then(() => () => {
        listeners.get(event)?.delete(entry);
      });
    },

    __emit(event: string, payload: unknown): void {
      const set = listeners.get(event);
      if (!set) return;
      for (const cb of [...set]) {
        try {
          cb(payload);
        } catch (err) {
          console.error(`listener of ${event} failed`, err);
        }
      }
    },

    async __beforeClose(): Promise<void> {
      await Promise.allSettled([...flushers].map((f) => Promise.resolve().then(f)));
    },

    onBeforeClose(flush) {
      flushers.add(flush);
      return () => flushers.delete(flush);
    },
  };
}

export function installTransport(win: Window = window): TivoroTransport {
  if (!win.__tivoro) {
    Object.defineProperty(win, '__tivoro', { value: createTransport(win), writable: false, configurable: false });
  }
  return win.__tivoro;
}
