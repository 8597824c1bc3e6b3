// The runner page opened over a large run history, in the real program.
// Run: TIVORO_BIN=build/tivoro node bench/runner_history_bench.mjs [rounds, default 5]
//      (cd ui && npm ci) first: the stored rows are made by the page's own code.
//
// 200 finished runs of 1,000 results each are written into the run database
// ("VelkanRunner_DB") as the page writes them: the run rows by runRowOf with
// the status and summary a finished run gets, the results by resultRowOf. The
// program is then quit and started again, and from the moment the runner page
// is opened it is timed until the history list is drawn and until a click on
// its newest run has that run's results drawn (goal: the whole under 1 s).
import { loadUiModules } from './bundle_ui.mjs';
import { launch, SHELL, waitFor } from '../tests/e2e/lib/harness.js';
import { median } from './program_saves.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const RUNS = 200;
const RESULTS = 1000;
const BUDGET_MS = 1000;

const { resultRowOf, resultRowId, runRowOf, summarizeRun, RUNNER_DATABASE_NAME } = await loadUiModules([
  'runner/runnerDb.ts',
  'runner/persistResult.ts',
  'runner/results.ts',
]);

// One run's results as the engine reports them: a request with its resolved
// URL and headers, a small JSON answer with its timing, and two passed tests.
function results() {
  return Array.from({ length: RESULTS }, (_, i) => {
    const id = `hist-r-${i}`;
    return {
      requestId: id,
      request: {
        id,
        name: `Request ${i}`,
        method: i % 2 ? 'POST' : 'GET',
        url: `http://127.0.0.1:8080/items/${i}?page=1`,
        params: [{ id: `${id}-p`, key: 'page', value: '1', enabled: true }],
        headers: [{ id: `${id}-h`, key: 'Accept', value: 'application/json', enabled: true }],
        body: i % 2 ? { type: 'raw', subType: 'json', content: `{"n":${i}}` } : { type: 'none' },
        preRequestScript: `pm.collectionVariables.set("item", "${i}");`,
        testScript: 'pm.test("status", () => pm.response.to.have.status(200));',
      },
      response: {
        status: 200,
        statusText: 'OK',
        headers: { 'content-type': 'application/json', 'content-length': '21' },
        body: `{"ok":true,"item":${i}}`,
        time: 2 + (i % 7),
        size: 21,
        timing: { ttfbMs: 1.5, downloadMs: 0.2, totalMs: 2 + (i % 7) },
      },
      retryCount: 0,
      iterationIndex: 0,
      errorCategory: 'none',
      testResults: { logs: [], tests: [{ name: 'status', passed: true }, { name: 'body', passed: true }] },
      preRequestScriptResult: { logs: [] },
    };
  });
}

function storedRows() {
  const list = results();
  const summary = summarizeRun(list);
  const started = Date.UTC(2024, 0, 1);
  const runs = Array.from({ length: RUNS }, (_, r) => ({
    ...runRowOf({
      id: `hist-run-${String(r).padStart(3, '0')}`,
      timestamp: new Date(started + r * 3_600_000),
      collectionName: `History bench ${r}`,
      environmentName: 'No Environment',
      results: [],
      options: { delayMs: 0, retryCount: 0, retryDelayMs: 1000, stopOnFailure: false },
      iterationCount: 1,
    }),
    status: 'completed',
    summary,
  }));
  // Each run's result rows differ only in their run: the page swaps it in, with
  // the id's run part, so 200,000 rows need not cross the driver.
  const template = list.map((result, i) => ({ ...resultRowOf('', result, i), id: resultRowId('', result.requestId, i) }));
  return { runs, template };
}

// One transaction per run, started here and read back by polling.
const SEED = `const [name, runs, template] = arguments;
  window.__historySeed = null;
  const open = indexedDB.open(name);
  open.onerror = () => { window.__historySeed = { error: String(open.error) }; };
  open.onsuccess = async () => {
    const db = open.result;
    try {
      const put = (stores, fill) => new Promise((resolve, reject) => {
        const tx = db.transaction(stores, 'readwrite');
        fill(tx);
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      await put(['runs', 'results', 'artifacts'], (tx) => { for (const s of ['runs', 'results', 'artifacts']) tx.objectStore(s).clear(); });
      for (const run of runs) {
        await put(['runs', 'results'], (tx) => {
          tx.objectStore('runs').put(run);
          const results = tx.objectStore('results');
          for (const row of template) results.put({ ...row, id: run.id + row.id, runId: run.id });
        });
      }
      const count = await new Promise((resolve) => {
        const request = db.transaction(['results']).objectStore('results').count();
        request.onsuccess = () => resolve(request.result);
      });
      window.__historySeed = { count };
    } catch (error) {
      window.__historySeed = { error: String(error) };
    } finally {
      db.close();
    }
  };`;

const openTab = (app, tab) =>
  app.execute(`window.__tivoroStore.dispatch({ type: 'settings/setSidebarActiveTab', payload: arguments[0] });`, tab);

// Timed inside the page from the dispatch that opens it; polled from outside.
// "Drawn" is the frame after the first history row is in the document.
const TIME_OPEN = `window.__historyBench = null;
  let last = performance.now(), gap = 0;
  const beat = setInterval(() => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; }, 16);
  const started = performance.now();
  const finish = (outcome) => { clearInterval(beat); window.__historyBench = { ...outcome, gap }; };
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const until = async (probe) => { for (;;) { const found = probe(); if (found) return found; await frame(); } };
  window.__tivoroStore.dispatch({ type: 'settings/setSidebarActiveTab', payload: 'collection-runner' });
  (async () => {
    const row = await until(() => document.querySelector('[data-testid="run-history"] [data-run-id]'));
    await frame();
    const drawn = performance.now() - started;
    const mounted = document.querySelectorAll('[data-testid="run-history"] [data-run-id]').length;
    const runId = row.dataset.runId;
    const clickedAt = performance.now();
    row.click();
    await until(() => document.querySelector('[data-testid="run-history"] [data-run-id="' + runId + '"].tv-runner-selected'));
    const selected = performance.now() - clickedAt;
    await until(() => document.querySelector('[data-testid="run-results"] [data-testid="run-result-row"]'));
    await frame();
    const now = performance.now();
    finish({ drawn, selected, answered: now - clickedAt, usable: now - started, mounted, runId });
  })().catch((error) => finish({ error: String(error && error.stack || error) }));`;

// Outside the timing: the list holds every stored run, the oldest at its end.
const LAST_ROW = `const list = document.querySelector('[data-testid="run-history"]');
  list.scrollTop = list.scrollHeight;
  const rows = [...list.querySelectorAll('[data-run-id]')];
  return rows.length ? rows[rows.length - 1].dataset.runId : null;`;

const app = await launch('runner-history-bench');
try {
  await app.waitForSelector(SHELL);
  // The page's own database opens with the runner page, so its tables exist before seeding.
  await openTab(app, 'collection-runner');
  await app.waitForSelector('[data-testid="collection-runner"]');
  const { runs, template } = storedRows();
  const seedStarted = performance.now();
  await app.execute(SEED, RUNNER_DATABASE_NAME, runs, template);
  const seeded = await waitFor(() => app.execute('return window.__historySeed;'), {
    what: 'the run database seeded',
    timeoutMs: 1_800_000,
    intervalMs: 1000,
  });
  if (seeded.error) throw new Error(`seeding failed: ${seeded.error}`);
  console.log(`seeded ${runs.length} runs, ${seeded.count} results in ${((performance.now() - seedStarted) / 1000).toFixed(1)} s`);

  const rounds = [];
  for (let i = 0; i < ROUNDS; i++) {
    // Closed on another page, so the next start does not open the runner by itself.
    await openTab(app, 'collections');
    await app.quitAndRestart();
    await app.waitForSelector(SHELL, { timeoutMs: 60_000 });
    await app.execute(TIME_OPEN);
    const outcome = await waitFor(() => app.execute('return window.__historyBench;'), {
      what: 'the history to be usable',
      timeoutMs: 120_000,
      intervalMs: 50,
    });
    if (outcome.error) throw new Error(outcome.error);
    await waitFor(async () => (await app.execute(LAST_ROW)) === runs[0].id, { what: `the oldest run, ${runs[0].id}, at the end of the history list` });
    rounds.push(outcome);
    console.log(
      `round ${i + 1}: drawn ${outcome.drawn.toFixed(0)} ms, click → selected ${outcome.selected.toFixed(0)} ms, → results drawn ${outcome.answered.toFixed(0)} ms; ` +
        `usable ${outcome.usable.toFixed(0)} ms; ${outcome.mounted} history rows mounted; longest heartbeat gap ${outcome.gap.toFixed(0)} ms`,
    );
  }
  const pick = (key) => rounds.map((r) => r[key]);
  const line = (label, xs) =>
    console.log(`${label.padEnd(52)} median ${median(xs).toFixed(0).padStart(6)} ms  min ${Math.min(...xs).toFixed(0).padStart(6)} ms  max ${Math.max(...xs).toFixed(0).padStart(6)} ms`);
  console.log(`runner page over ${RUNS} stored runs of ${RESULTS} results, ${ROUNDS} cold starts:`);
  line('opened → history list drawn', pick('drawn'));
  line('click on a run → row selected', pick('selected'));
  line("click on a run → its results drawn", pick('answered'));
  line('opened → usable (drawn, clicked, answered)', pick('usable'));
  line('longest gap of a 16 ms heartbeat meanwhile', pick('gap'));
  const usable = median(pick('usable'));
  console.log(`goal: usable under ${BUDGET_MS} ms — ${usable < BUDGET_MS ? 'met' : 'NOT met'} (${usable.toFixed(0)} ms median)`);
} finally {
  await app.close();
}
process.exit(0);
