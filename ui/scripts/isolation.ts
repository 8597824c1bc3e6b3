// A script worker is same-origin with the page. Before it compiles a script it
// removes everything that could reach storage, the network, other contexts or
// its own reply channel, from the global object and every prototype on its
// chain (a script could otherwise call a prototype's getter on the global).
// The host also serves the worker programs with a policy that blocks loads.

/** Members of the worker's global scope a script must not reach. */
export const WORKER_CAPABILITIES = [
  'indexedDB',
  'IDBFactory',
  'caches',
  'CacheStorage',
  'fetch',
  'XMLHttpRequest',
  'WebSocket',
  'WebTransport',
  'EventSource',
  'Worker',
  'SharedWorker',
  'BroadcastChannel',
  'MessageChannel',
  'postMessage',
  'importScripts',
  'onmessage',
  'onmessageerror',
  'webkit',
  'desktopAPI',
  '__tivoro',
] as const;

/** Members of `navigator` a script must not reach. */
export const NAVIGATOR_CAPABILITIES = ['storage', 'serviceWorker', 'locks'] as const;

function removeAlongChain(target: object | null | undefined, names: readonly string[]): void {
  for (let holder = target; holder; holder = Object.getPrototypeOf(holder) as object | null) {
    for (const name of names) {
      if (!Object.prototype.hasOwnProperty.call(holder, name)) continue;
      try {
        delete (holder as Record<string, unknown>)[name];
      } catch {
        // non-configurable: shadow it below
      }
      if (Object.prototype.hasOwnProperty.call(holder, name)) {
        try {
          Object.defineProperty(holder, name, { value: undefined, writable: false, configurable: false });
        } catch {
          try {
            (holder as Record<string, unknown>)[name] = undefined;
          } catch {
            // nothing more can be done from script; the served policy still holds
          }
        }
      }
    }
  }
}

/** Strips the capabilities from scope; call after keeping a bound postMessage and listening for the message. */
export function lockDownScope(scope: object): void {
  const navigatorObject = (scope as { navigator?: object }).navigator;
  removeAlongChain(navigatorObject, NAVIGATOR_CAPABILITIES);
  removeAlongChain(scope, WORKER_CAPABILITIES);
}
