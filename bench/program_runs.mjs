// Collection runs in the real program, for benchmarks that drive it through
// the end-to-end harness, and the loopback server they send to.
import http from 'node:http';
import { waitFor } from '../tests/e2e/lib/harness.js';

/** A loopback HTTP/1.1 server answering every request 200 with `body` as JSON. */
export function startServer(body = '{"ok":true}') {
  let hits = 0;
  const bytes = Buffer.from(body);
  const server = http.createServer((request, response) => {
    hits += 1;
    request.resume();
    request.on('end', () => {
      response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': bytes.length });
      response.end(bytes);
    });
  });
  server.keepAliveTimeout = 5000;
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({ port: server.address().port, hits: () => hits, close: () => new Promise((done) => server.close(done)) }),
    ),
  );
}

/**
 * Imports `list` as the collection a later runCollectionInProgram runs, and
 * waits until its save is written: the set-up then stays out of what is timed.
 */
export async function importForRun(app, list, collectionId) {
  await app.execute(`const [list, id] = arguments;
    window.__tivoroStore.dispatch({ type: 'collections/importCollection',
      payload: { id, name: 'Runner bench', workspaceId: 'ws-default', folders: [], requests: list, variables: [] } });`, list, collectionId);
  // The save is debounced by half a second, then written.
  await new Promise((r) => setTimeout(r, 2000));
}

/**
 * Runs `list` as one collection through the program's runner service and
 * answers { ms, requests (answered 200), passed (assertions), status }.
 * The collection id must be new to the page.
 */
export async function runCollectionInProgram(app, list, collectionId = 'bench-c') {
  // Started here, read back by polling: one long WebDriver call would time out.
  await app.execute(
    `const [list, id] = arguments;
    window.__runnerBench = null;
    const done = (outcome) => { window.__runnerBench = outcome; };
    const s = window.__tivoroStore;
    const collection = { id, name: 'Runner bench', workspaceId: 'ws-default', folders: [], requests: list, variables: [] };
    // Imported beforehand when the caller times the run alone (importForRun).
    if (!s.getState().collections.collections.some((c) => c.id === id)) s.dispatch({ type: 'collections/importCollection', payload: collection });
    s.runner().then(async (service) => {
      const sequence = list.map((r, i) => ({ id: id + '-' + r.id, request: r, folderPath: [], enabled: true, originalIndex: i }));
      const started = performance.now();
      const run = await service.startRun({ collectionId: id, environmentId: null, sequence, options: {},
        storage: { addRun() {}, persistRunResult() {} } });
      const ms = performance.now() - started;
      let passed = 0;
      for (const r of run.results) passed += (r.testResults && r.testResults.tests || []).filter((t) => t.passed).length;
      done({ ms, requests: run.results.filter((r) => r.response.status === 200).length, passed, status: run.status });
    }).catch((e) => done({ error: String(e && e.stack || e) }));`,
    list,
    collectionId,
  );
  const outcome = await waitFor(() => app.execute('return window.__runnerBench || null;'), {
    timeoutMs: 1_800_000,
    intervalMs: 1000,
    what: 'the run to end',
  });
  if (outcome.error) throw new Error(outcome.error);
  return outcome;
}
