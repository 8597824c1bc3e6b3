// Timing the page's debounced saves in the real program, for benchmarks that
// drive it through the end-to-end harness.
import { waitFor } from '../tests/e2e/lib/harness.js';

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export const report = (label, xs) =>
  console.log(`${label.padEnd(56)} median ${median(xs).toFixed(1).padStart(8)} ms  min ${Math.min(...xs).toFixed(1).padStart(8)} ms`);

// Times each save of the page: from its debounce timer firing to the completion
// of the transaction that writes into the collections store, split into the
// page's own work before the first put, the put call itself (the engine
// serialising the row) and the engine writing and committing it.
const INSTRUMENT = `if (!window.__benchSaves) {
    window.__benchSaves = [];
    const setTimer = window.setTimeout;
    window.setTimeout = function (fn, ms, ...rest) {
      if (ms === 500 && typeof fn === 'function') {
        const inner = fn;
        fn = function () { window.__benchFiredAt = performance.now(); return inner.apply(this, arguments); };
      }
      return setTimer.call(this, fn, ms, ...rest);
    };
    // The page's database is open already and keeps its own bound transaction();
    // a put into the collections store tells which transaction is the save's.
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (...args) {
      if (this.name !== 'collections' || window.__benchFiredAt == null) return put.apply(this, args);
      const firedAt = window.__benchFiredAt;
      window.__benchFiredAt = null;
      const firstPut = performance.now();
      const request = put.apply(this, args);
      const putDone = performance.now();
      this.transaction.addEventListener('complete', () => {
        const end = performance.now();
        window.__benchSaves.push({ total: end - firedAt, before: firstPut - firedAt, put: putDone - firstPut, commit: end - putDone });
      });
      return request;
    };
  }`;

/**
 * Edits one field of a stored request `rounds` times, one save each, and
 * answers those saves' timings. `locate` is the source of a function from the
 * collections to the request. One save more is made first and not counted: it
 * also settles what the page remembers after earlier changes.
 */
export async function oneFieldSaves(app, locate, rounds) {
  await app.execute(INSTRUMENT);
  const saves = [];
  for (let i = 0; i < rounds + 1; i++) {
    const before = await app.execute('return window.__benchSaves.length;');
    await app.execute(`const s = window.__tivoroStore;
      const current = (${locate})(s.getState().collections.collections);
      s.dispatch({ type: 'collections/updateRequestInCollection', payload: { ...current, url: current.url + '&edit=' + arguments[0] } });`, i);
    const save = await waitFor(
      () => app.execute('return window.__benchSaves.length > arguments[0] && window.__benchSaves[arguments[0]];', before),
      { what: 'the save', intervalMs: 50 },
    );
    if (i > 0) saves.push(save);
  }
  return saves;
}
