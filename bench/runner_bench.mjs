// Collection runner throughput in the real program, beside newman in the same run.
// Run: TIVORO_BIN=build/tivoro node bench/runner_bench.mjs   (goal: at least 2x newman)
//      (cd bench && npm ci) first, for newman.
//      With --page the run is started by clicking Run on the runner page and
//      every result is stored as the page stores it ("VelkanRunner_DB", large
//      bodies in the artifact store); the longest gap of a 16 ms heartbeat on
//      the page's thread is reported beside it (goal: under 100 ms).
//      The CPU time each spends per request is printed too: on a loaded
//      machine the rates follow it more than the programs' own waits. The
//      part of it on the page's thread is printed apart: each step of every
//      request passes through that one thread.
//
// One collection of 1,000 requests (GET and POST alternating) against a loopback
// HTTP/1.1 server; each request has a pre-request script that sets a variable
// its URL uses and a test script with two assertions. The program runs it
// through its runner service; newman runs the same collection as Postman v2.1
// JSON, in a child process, against the same server. Both must report 1,000
// requests and 2,000 passed assertions.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { descendants, launch, SHELL, waitFor } from '../tests/e2e/lib/harness.js';
import { runCollectionInProgram, startServer } from './program_runs.mjs';

const THROUGH_PAGE = process.argv.includes('--page');
const COUNT = Number(process.argv.slice(2).find((arg) => /^\d+$/.test(arg)) ?? 1000);
const benchDir = fileURLToPath(new URL('.', import.meta.url));

const PRE_REQUEST = (i) => `pm.collectionVariables.set("item", "${i}");`;
const TEST = 'pm.test("status", () => pm.response.to.have.status(200));\npm.test("body", () => pm.expect(pm.response.text()).to.include("ok"));';

function requests(port) {
  return Array.from({ length: COUNT }, (_, i) => ({
    id: `bench-r-${i}`,
    name: `Request ${i}`,
    method: i % 2 ? 'POST' : 'GET',
    url: `http://127.0.0.1:${port}/items/{{item}}`,
    params: [],
    headers: [],
    body: i % 2 ? { type: 'raw', subType: 'json', content: `{"n":${i}}` } : { type: 'none' },
    preRequestScript: PRE_REQUEST(i),
    testScript: TEST,
  }));
}

function postmanCollection(list) {
  return {
    info: { name: 'Runner bench', schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' },
    variable: [{ key: 'item', value: '' }],
    item: list.map((r) => ({
      name: r.name,
      event: [
        { listen: 'prerequest', script: { type: 'text/javascript', exec: [r.preRequestScript] } },
        { listen: 'test', script: { type: 'text/javascript', exec: TEST.split('\n') } },
      ],
      request: {
        method: r.method,
        url: r.url,
        header: r.method === 'POST' ? [{ key: 'Content-Type', value: 'application/json' }] : [],
        ...(r.method === 'POST' ? { body: { mode: 'raw', raw: r.body.content } } : {}),
      },
    })),
  };
}

/** Clicks the first element matching css whose text includes text. */
async function clickText(app, css, text) {
  await waitFor(
    () => app.execute(`const [css, text] = arguments;
      const el = [...document.querySelectorAll(css)].find((e) => e.textContent.includes(text) && !e.disabled);
      if (!el) return false; el.click(); return true;`, css, text),
    { what: `${css} with "${text}"`, timeoutMs: 60_000 },
  );
}

// The user's way: the runner page, its Run button and its storage.
async function runThroughPage(app, list) {
  await app.execute(`const [list] = arguments; const s = window.__tivoroStore;
    s.dispatch({ type: 'collections/importCollection', payload: { id: 'bench-c', name: 'Runner bench', workspaceId: s.getState().workspaces.activeId, folders: [], requests: list, variables: [] } });
    s.dispatch({ type: 'settings/setSidebarActiveTab', payload: 'collection-runner' });`, list);
  await app.waitForSelector('[data-testid="run-config-bar"]');
  await clickText(app, '[data-testid="run-config-bar"] button', 'Select collection');
  await clickText(app, 'button, [role="option"]', 'Runner bench');
  await waitFor(() => app.execute('return document.querySelector(\'[data-testid="runner-run"]\')?.textContent.includes(arguments[0]);', `Run (${list.length})`), {
    what: 'the Run button with every request',
  });
  // Timed inside the page from the click; polled from outside so no WebDriver call waits long.
  await app.execute(`window.__runnerBench = null;
    const started = performance.now();
    let last = started, gap = 0, gapAt = 0;
    const beat = setInterval(() => {
      const now = performance.now();
      if (now - last > gap) { gap = now - last; gapAt = last - started; }
      last = now;
    }, 16);
    document.querySelector('[data-testid="runner-run"]').click();
    window.__tivoroStore.runner().then((service) => {
      const watch = setInterval(() => {
        const state = service.getRunServiceState();
        if (state.running || !state.run || !document.querySelector('[data-testid="runner-run"]')) return;
        clearInterval(watch); clearInterval(beat);
        let passed = 0;
        for (const r of state.run.results) passed += (r.testResults && r.testResults.tests || []).filter((t) => t.passed).length;
        window.__runnerBench = { ms: performance.now() - started, gap, gapAt, requests: state.run.results.filter((r) => r.response.status === 200).length, passed, status: state.run.status };
      }, 20);
    });`);
  return waitFor(() => app.execute('return window.__runnerBench || null;'), { timeoutMs: 1_800_000, intervalMs: 1000, what: 'the run to end' });
}

const CLOCK_TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' })) || 100;

/** CPU time (ms) used so far by the process or thread whose stat file this is; 0 once it is gone. */
function statCpuMs(statFile) {
  try {
    const stat = readFileSync(statFile, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / CLOCK_TICKS;
  } catch {
    return 0; // gone meanwhile
  }
}

/** CPU time (ms) the program and every process under it have used so far: its web and network processes do most of the work. */
function programCpuMs(pid) {
  return [pid, ...descendants(pid)].reduce((sum, p) => sum + statCpuMs(`/proc/${p}/stat`), 0);
}

/**
 * CPU time (ms) of the web process's main thread, where the page runs. Every
 * step of a request passes through it, so it bounds the rate however many
 * cores the script workers spread over.
 */
function pageThreadCpuMs(pid) {
  const web = descendants(pid).find((p) => readComm(p).startsWith('WebKitWebProces'));
  return web === undefined ? 0 : statCpuMs(`/proc/${web}/task/${web}/stat`);
}

function readComm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8');
  } catch {
    return '';
  }
}

async function runInProgram(list) {
  const app = await launch('runner-bench');
  try {
    await app.waitForSelector(SHELL);
    const cpuBefore = programCpuMs(app.pid);
    const pageBefore = pageThreadCpuMs(app.pid);
    const outcome = await (THROUGH_PAGE ? runThroughPage(app, list) : runCollectionInProgram(app, list));
    return { ...outcome, cpuMs: programCpuMs(app.pid) - cpuBefore, pageCpuMs: pageThreadCpuMs(app.pid) - pageBefore };
  } finally {
    await app.close();
  }
}

function runNewman(collectionFile) {
  const script = `const newman = require('newman');
    const started = process.hrtime.bigint();
    const cpuBefore = process.cpuUsage();
    newman.run({ collection: require(${JSON.stringify(collectionFile)}), reporters: [] }, (err, summary) => {
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      const cpu = process.cpuUsage(cpuBefore);
      if (err) { console.log(JSON.stringify({ error: String(err) })); return; }
      const s = summary.run.stats;
      console.log(JSON.stringify({ ms, cpuMs: (cpu.user + cpu.system) / 1000, requests: s.requests.total - s.requests.failed,
        passed: s.assertions.total - s.assertions.failed }));
    });`;
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['-e', script], { cwd: benchDir, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.on('error', reject);
    child.on('close', () => {
      try {
        resolve(JSON.parse(out.trim().split('\n').pop()));
      } catch {
        reject(new Error(`newman printed: ${out}`));
      }
    });
  });
}

const server = await startServer();
const dir = mkdtempSync(join(tmpdir(), 'tivoro-runner-bench-'));
try {
  const list = requests(server.port);
  const collectionFile = join(dir, 'collection.json');
  writeFileSync(collectionFile, JSON.stringify(postmanCollection(list)));
  const ours = await runInProgram(list);
  const theirs = await runNewman(collectionFile);
  if (theirs.error) throw new Error(theirs.error);
  const rate = (r) => (r.requests / r.ms) * 1000;
  const line = (label, r) =>
    console.log(`${label.padEnd(12)} ${String(r.requests).padStart(5)} requests  ${String(r.passed).padStart(5)} passed assertions  ${r.ms.toFixed(0).padStart(7)} ms  ${rate(r).toFixed(1).padStart(7)} req/s`);
  line(THROUGH_PAGE ? 'tivoro page' : 'tivoro', ours);
  if (THROUGH_PAGE) console.log(`longest gap of a 16 ms heartbeat on the page during the run: ${ours.gap.toFixed(0)} ms, from ${ours.gapAt.toFixed(0)} ms after the click (goal: under 100 ms)`);
  line('newman', theirs);
  console.log(`ratio (tivoro / newman, requests per second): ${(rate(ours) / rate(theirs)).toFixed(2)}x  (goal: at least 2x)`);
  const perRequest = (r) => `${(r.cpuMs / r.requests).toFixed(1)} ms`;
  console.log(`CPU time per request: tivoro ${perRequest(ours)} (all its processes; ${(ours.pageCpuMs / ours.requests).toFixed(1)} ms on the page's thread), newman ${perRequest(theirs)}`);
  if (ours.requests !== COUNT || ours.passed !== 2 * COUNT) console.log(`tivoro did not complete every request and assertion: ${JSON.stringify(ours)}`);
  if (theirs.requests !== COUNT || theirs.passed !== 2 * COUNT) console.log(`newman did not complete every request and assertion: ${JSON.stringify(theirs)}`);
} finally {
  await server.close();
  rmSync(dir, { recursive: true, force: true });
}
