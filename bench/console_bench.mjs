// The console panel's cost in the real program: 5,000 traced exchanges run
// through the runner with the console panel open, beside the same run with it
// closed, in one launch against a loopback server. Printed: the ratio of the
// run times (goal: at most 1.1x) and, for each run, the longest main-thread
// block (goal: none over 50 ms).
// Run: TIVORO_BIN=build/tivoro node bench/console_bench.mjs [exchanges, default 5000]
//
// The longest block is read from a heartbeat: a timer re-armed every 4 ms that
// records the widest gap between two of its ticks. A gap is a block plus the
// timer's own slack, so the figure is an upper bound. The widest blocks are
// printed with when they began, in seconds from the start of the timed run
// and from the start of the page's process: WebKit's memory monitor measures
// that process every 30 s of its life (the web context's memory-pressure poll
// interval: set to 10 s, the blocks come at 10, 20, 30 and 40 s) by parsing
// /proc/self/smaps on its main thread, which with the 2,500-3,100 mappings of
// a traced run's heap holds the page for 50-60 ms. A block that began near 30 s (60 s...) into the process is
// that poll, not the page's own work; here the first one mostly lands in the
// open run. The poll's cost grows with the page's process's mappings, so each
// run also prints how many it held (sampled every half second from outside,
// mean and most) and how long the kernel took to write that process's smaps
// at the end of the run (what the poll reads before it parses).
import { readFileSync } from 'node:fs';
import { descendants, launch, SHELL } from '../tests/e2e/lib/harness.js';
import { importForRun, runCollectionInProgram, startServer } from './program_runs.mjs';

const COUNT = Number(process.argv[2] ?? 5000);
const WARM_UP = 100;
const BLOCK_GOAL_MS = 50;

// A response body of the kind an API answers, kept whole in each trace entry.
const BODY = JSON.stringify({
  items: Array.from({ length: 8 }, (_, i) => ({ id: i, name: `item ${i}`, tags: ['a', 'b'], active: i % 2 === 0 })),
  next: null,
});

function requests(port, prefix) {
  return Array.from({ length: COUNT }, (_, i) => ({
    id: `${prefix}-${i}`,
    name: `Request ${i}`,
    method: i % 2 ? 'POST' : 'GET',
    url: `http://127.0.0.1:${port}/items/${i}?page=1`,
    params: [{ id: 'p', key: 'page', value: '1', enabled: true }],
    headers: [{ id: 'h', key: 'Accept', value: 'application/json', enabled: true }],
    body: i % 2 ? { type: 'raw', subType: 'json', content: `{"n":${i}}` } : { type: 'none' },
  }));
}

const HEARTBEAT_START = `window.__beat = { max: 0, over: 0, gaps: [], start: performance.now(), last: performance.now(), on: true };
  const beat = window.__beat;
  const tick = () => {
    const now = performance.now();
    const gap = now - beat.last;
    beat.last = now;
    if (gap > beat.max) beat.max = gap;
    if (gap > arguments[0]) { beat.over += 1; beat.gaps.push({ ms: Math.round(gap), at: (beat.last - gap - beat.start) / 1000 }); }
    if (beat.on) setTimeout(tick, 4);
  };
  setTimeout(tick, 4);`;
const HEARTBEAT_STOP = `window.__beat.on = false;
  const { max, over, gaps } = window.__beat;
  return { max, over, widest: gaps.sort((a, b) => b.ms - a.ms).slice(0, 5), startedAt: performance.timeOrigin + window.__beat.start };`;

/** The page's process: the program's WebKitWebProcess; null if not found. */
function pageProcess(app) {
  for (const pid of descendants(app.pid)) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) return pid;
    } catch {
      // Ended between the listing and the read.
    }
  }
  return null;
}

/** Counts the page's process's mappings every half second until stopped; stop() answers { mean, most, smapsMs }. */
function sampleMappings(app) {
  const pid = pageProcess(app);
  const counts = [];
  const count = () => {
    try {
      counts.push(readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n').length - 1);
    } catch {
      // The process ended: nothing more to count.
    }
  };
  const timer = pid === null ? null : setInterval(count, 500);
  return {
    stop() {
      clearInterval(timer);
      if (pid === null || counts.length === 0) return null;
      let smapsMs = null;
      try {
        const started = performance.now();
        readFileSync(`/proc/${pid}/smaps`, 'utf8');
        smapsMs = performance.now() - started;
      } catch {
        // As above.
      }
      return { mean: counts.reduce((a, b) => a + b, 0) / counts.length, most: Math.max(...counts), smapsMs };
    },
  };
}

/** When the page's process started, in epoch milliseconds (to the clock's 10 ms tick); null if not found. */
function pageProcessStart(app) {
  const pid = pageProcess(app);
  if (pid === null) return null;
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The 22nd field, the start in ticks since boot; fields resume after the last ')' at the 3rd.
    const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
    const uptimeS = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
    return Date.now() - uptimeS * 1000 + ticks * 10;
  } catch {
    return null;
  }
}

async function tracedRun(app, list, id) {
  await app.execute(`window.__tivoroStore.dispatch({ type: 'console/clearLogs' });`);
  // The import and its save are set-up: only the exchanges are timed.
  await importForRun(app, list, id);
  await app.execute(HEARTBEAT_START, BLOCK_GOAL_MS);
  const mappings = sampleMappings(app);
  // The run takes its requests from the imported collection and needs only
  // their ids: sent whole, the list (1.5 MB) was parsed in the page's thread
  // at the run's start, a block of a quarter of a second that is not the program's.
  const run = await runCollectionInProgram(app, list.map(({ id: requestId }) => ({ id: requestId })), id);
  const beat = await app.execute(HEARTBEAT_STOP);
  const maps = mappings.stop();
  const logs = await app.execute(`return window.__tivoroStore.getState().console.logs.filter((l) => l.level === 'TRACE').length;`);
  await removeCollection(app, id);
  return { ...run, ...beat, logs, maps };
}

// Each run's collection goes after it, so the later side does not run with
// the earlier one's 5,000 requests still held (and saved) beside its own.
async function removeCollection(app, id) {
  await app.execute(`window.__tivoroStore.dispatch({ type: 'collections/deleteCollection', payload: arguments[0] });`, id);
}

const server = await startServer(BODY);
const app = await launch('console-bench');
try {
  await app.waitForSelector(SHELL);
  await app.execute(`window.__tivoroStore.dispatch({ type: 'settings/setEnableTraceLogging', payload: true });`);
  // The runner's modules and workers are loaded before anything is timed.
  await runCollectionInProgram(app, requests(server.port, 'warm').slice(0, WARM_UP), 'bench-warm');
  await removeCollection(app, 'bench-warm');

  const closed = await tracedRun(app, requests(server.port, 'closed'), 'bench-closed');

  await app.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Console').click();`);
  await app.waitForSelector('[data-testid="console-list"]');
  const open = await tracedRun(app, requests(server.port, 'open'), 'bench-open');
  const rows = await app.execute(`return document.querySelectorAll('[data-testid="console-entry"]').length;`);
  const processStart = pageProcessStart(app);
  const when = (r, g) =>
    `${g.ms} ms at ${g.at.toFixed(1)} s` +
    (processStart === null ? '' : ` (${((r.startedAt + g.at * 1000 - processStart) / 1000).toFixed(1)} s into the page's process)`);

  const line = (label, r) =>
    console.log(
      `${label.padEnd(15)} ${String(r.requests).padStart(5)} answered  ${String(r.logs).padStart(5)} trace entries  ${r.ms.toFixed(0).padStart(7)} ms` +
        `  longest block ${r.max.toFixed(0).padStart(4)} ms  blocks over ${BLOCK_GOAL_MS} ms: ${r.over}${r.over ? ` (widest ${r.widest.map((g) => when(r, g)).join(', ')})` : ''}`,
    );
  line('console closed', closed);
  line('console open', open);
  for (const [label, r] of [['closed', closed], ['open', open]]) {
    if (r.maps) {
      console.log(
        `  mappings of the page's process, ${label}: mean ${r.maps.mean.toFixed(0)}, most ${r.maps.most}` +
          (r.maps.smapsMs === null ? '' : `; its smaps read in ${r.maps.smapsMs.toFixed(1)} ms at the end`),
      );
    }
  }
  console.log(`  rows drawn in the open console at the end: ${rows}`);
  const ratio = open.ms / closed.ms;
  console.log(`ratio (open / closed): ${ratio.toFixed(2)}x (goal: at most 1.1x — ${ratio <= 1.1 ? 'met' : 'NOT met'})`);
  const longest = Math.max(open.max, closed.max);
  console.log(`longest main-thread block: ${longest.toFixed(0)} ms (goal: none over ${BLOCK_GOAL_MS} ms — ${longest <= BLOCK_GOAL_MS ? 'met' : 'NOT met'})`);
  for (const [label, r] of [['closed', closed], ['open', open]]) {
    if (r.requests !== COUNT || r.logs !== COUNT) console.log(`the ${label} run did not log every exchange: ${JSON.stringify(r)}`);
  }
} finally {
  await app.close();
  await server.close();
}
process.exit(0);
