// A large JSON response (100 MiB, or the size given in MiB) through the
// response viewer of the real program, beside `jq .` on the same bytes in the
// same run.
// Run: TIVORO_BIN=build/tivoro node --max-old-space-size=8192 bench/response_viewer_bench.mjs [MiB]
// Goals: whole in the view within 2× the bench's own floor (the same slices
// read through desktopAPI with nothing done with them); no main-thread block
// over 50 ms; the web process's resident memory under 3× the body's size;
// WebDriver answered within 200 ms at every moment of the load.
//
// The program runs under the end-to-end harness (Xvfb, WebDriver) against the
// loopback HTTP peer. The body lands in the artifact store, so the clock
// starts at the "Load full response" click and stops when the formatted text
// is whole in the body view (the code editor, or the light view of huge texts
// once it has indexed every line): slices read, formatted in the worker, view filled.
// Main-thread blocks are the late turns of a 10 ms timer in the page (and long
// tasks where the web view reports them). Beside them, the floors: an idle
// page; the host's slice answers as the web view hands them over, unparsed;
// and the same slices read through desktopAPI with nothing done with them,
// before the view holds the body and after. A second pass of the load is
// sampled from outside instead: a WebDriver call every 50 ms, and the web
// process's resident memory.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { descendants, launch, SHELL } from '../tests/e2e/lib/harness.js';
import { largeJson, startPeers } from '../tests/peers/http_peers.mjs';

const SIZE = Number(process.argv[2] ?? 100) * 1024 * 1024;
const dir = mkdtempSync(join(tmpdir(), 'tivoro-viewer-bench-'));
const ms = (n) => `${Math.round(n)} ms`;

const body = largeJson(SIZE);
const file = join(dir, 'body.json');
writeFileSync(file, body);
/** The length of JSON.stringify(value, null, 2), item by item: past some 500 M characters one string cannot hold it. */
function prettyLengthOf(buffer) {
  const value = JSON.parse(buffer.toString('utf8'));
  const keys = Object.keys(value);
  if (keys.length !== 1 || !Array.isArray(value[keys[0]])) return JSON.stringify(value, null, 2).length;
  const items = value[keys[0]];
  let length = `{\n  ${JSON.stringify(keys[0])}: [\n`.length + '\n  ]\n}'.length + Math.max(0, items.length - 1) * 2;
  for (const item of items) {
    const text = JSON.stringify(item, null, 2);
    let lines = 1;
    for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) lines++;
    length += text.length + 4 * lines; // each line indented by two levels
  }
  return length;
}
const prettyLength = prettyLengthOf(body);

/** Resident bytes of the program's web processes (the page and its workers). */
function webProcessRss(programPid) {
  let total = 0;
  for (const pid of descendants(programPid)) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      const line = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (line) total += Number(line[1]) * 1024;
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// jq: best of two, output thrown away.
let jqMs = Infinity;
for (let round = 0; round < 2; round++) {
  const start = process.hrtime.bigint();
  const run = spawnSync('sh', ['-c', `jq . "${file}" > /dev/null`], { stdio: 'inherit' });
  if (run.status !== 0) throw new Error('jq failed (is it installed?)');
  jqMs = Math.min(jqMs, Number(process.hrtime.bigint() - start) / 1e6);
}

/**
 * As app.executeAsync, read back once a second: one WebDriver call may not
 * outlast a long run, and a call a second disturbs the page little.
 */
async function pollAsync(script, ...args) {
  await app.execute(`window.__benchDone = undefined;
    const done = (r) => { window.__benchDone = r; };
    (async function () { ${script} }).apply(null, [...arguments, done]);`, ...args);
  for (;;) {
    await new Promise((r) => setTimeout(r, 1000));
    const result = await app.execute('return window.__benchDone;');
    if (result !== undefined && result !== null) return result;
  }
}

const peers = await startPeers(join(dir, 'certs'));
const app = await launch('response_viewer_bench');
try {
  await app.waitForSelector(SHELL);
  await app.session.setTimeouts({ script: 600_000 });
  // The floor under the viewer: the same slices read through the same bridge
  // call, as many ahead, with nothing done with them.
  // `raw`: the host's answer text as the web view delivers it, not parsed; 'channel': the
  // slices' bare base64 from the host's channel of slices, as the viewer reads them.
  const bareReads = (raw = false) => pollAsync(`const [ahead, sliceBytes, raw, done] = arguments;
    const find = (o, depth) => {
      if (!o || typeof o !== 'object' || depth > 8) return null;
      if (typeof o.artifactId === 'string' && typeof o.fullSize === 'number') return o;
      for (const v of Object.values(o)) { const f = find(v, depth + 1); if (f) return f; }
      return null;
    };
    const ref = find(window.__tivoroStore.getState(), 0);
    if (!ref) return done({ error: 'no artifact reference in the store' });
    let longest = 0, last = performance.now();
    const beat = setInterval(() => { const now = performance.now(); longest = Math.max(longest, now - last - 10); last = now; }, 10);
    const start = performance.now();
    const request = (at) => ({ artifactId: ref.artifactId, offset: at, length: sliceBytes, encoding: 'base64' });
    const handler = window.webkit.messageHandlers.tivoro;
    if (raw === 'channel' && !window.webkit.messageHandlers.tivoroSlices) return done({ error: 'no channel of slices in this build' });
    const ask = raw === 'channel'
      ? (at) => window.webkit.messageHandlers.tivoroSlices.postMessage('/artifact/' + ref.artifactId + '?start=' + at + '&end=' + (at + sliceBytes)).then((data) => ({ data }))
      : raw
      ? (at) => handler.postMessage(JSON.stringify({ cmd: 'artifact_read_slice', args: { opts: { artifactId: ref.artifactId, start: at, end: at + sliceBytes, encoding: 'base64' } } })).then((text) => ({ data: text }))
      : (at) => window.desktopAPI.artifactReadSlice(request(at));
    const queue = [];
    let next = 0, chars = 0;
    while (queue.length < ahead && next < ref.fullSize) { queue.push(ask(next)); next += sliceBytes; }
    while (queue.length) {
      const answer = await queue.shift();
      chars += String(answer.data ?? '').length;
      if (next < ref.fullSize) { queue.push(ask(next)); next += sliceBytes; }
      await new Promise((r) => setTimeout(r, 0));
    }
    clearInterval(beat);
    done({ ms: performance.now() - start, longest, chars });`, 3, 2 * 1024 * 1024, raw);

  const tabId = await app.execute(`const s = window.__tivoroStore;
    s.dispatch(s.actions.openTabNew({ id: crypto.randomUUID(), name: 'Bench', method: 'GET', url: '', params: [], headers: [], body: { type: 'none' } }));
    return s.getState().tabs.activeTabId;`);
  const view = `[data-testid="tab-view"][data-tab-id="${tabId}"]`;
  await app.waitForSelector(`${view} [data-testid="url-input"]`);
  const field = await app.session.findElement(`${view} [data-testid="url-input"]`);
  await app.session.typeIntoElement(field, `http://127.0.0.1:${peers.ports.http}/large-json?bytes=${SIZE}`);
  await new Promise((r) => setTimeout(r, 300));

  const sendStart = Date.now();
  await app.session.clickElement(await app.session.findElement(`${view} [data-testid="send-button"][data-state="send"]`));
  await app.waitForSelector(`${view} [data-testid="load-full-response"]`, { timeoutMs: 120_000 });
  const sendMs = Date.now() - sendStart;

  // The same reads before the viewer holds anything, in a fresh page.
  const floorBefore = await bareReads();
  const rawBefore = await bareReads(true);
  const channelBefore = await bareReads('channel');
  const idle = await app.executeAsync(`const done = arguments[0];
    let longest = 0, last = performance.now();
    const beat = setInterval(() => { const now = performance.now(); longest = Math.max(longest, now - last - 10); last = now; }, 10);
    setTimeout(() => { clearInterval(beat); done({ longest }); }, 5000);`);

  // Everything from the click on is measured inside the page, with no WebDriver traffic meanwhile;
  // the web process's memory is read from outside.
  let peakRss = webProcessRss(app.pid);
  const rssBefore = peakRss;
  // [ms since the click, bytes]: what each step of the load adds.
  const rssSamples = [];
  const clickAt = Date.now();
  const rssTimer = setInterval(() => {
    const rss = webProcessRss(app.pid);
    rssSamples.push([Date.now() - clickAt, rss]);
    peakRss = Math.max(peakRss, rss);
  }, 100);
  const result = await pollAsync(`const [view, prettyLength, done] = arguments;
    // The characters the body view holds: the light view of huge texts says so on its root
    // once its lines are all indexed; the code editor has a document.
    const editorDoc = () => {
      const huge = document.querySelector(view + ' [data-testid="response-body"] [data-huge-view]');
      if (huge) return { length: Number(huge.dataset.chars), whole: huge.dataset.done === 'true' };
      const content = document.querySelector(view + ' [data-testid="response-body"] .cm-content');
      const v = content && content.cmTile && content.cmTile.root && content.cmTile.root.view;
      return v ? { length: v.state.doc.length, whole: v.state.doc.length >= prettyLength } : null;
    };
    let longest = 0, longTasks = -1, longTaskMax = 0;
    const blocks = [];
    let last = performance.now();
    const beat = setInterval(() => {
      const now = performance.now();
      const late = now - last - 10;
      if (late > 50) blocks.push([Math.round(last - start), Math.round(late)]);
      longest = Math.max(longest, late);
      last = now;
    }, 10);
    if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
      longTasks = 0;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) { longTasks++; longTaskMax = Math.max(longTaskMax, e.duration); }
      }).observe({ type: 'longtask' });
    }
    const marks = {};
    const start = performance.now();
    document.querySelector(view + ' [data-testid="load-full-response"]').click();
    const poll = setInterval(() => {
      const now = performance.now() - start;
      if (marks.loaded === undefined && !document.querySelector(view + ' [data-testid="large-body-banner"]')) marks.loaded = now;
      const overlay = document.querySelector(view + ' [data-testid="formatting-overlay"]');
      const doc = editorDoc();
      if (marks.loaded !== undefined && overlay && marks.formatting === undefined) marks.formatting = now;
      // Formatting that ends between two looks (the worker formats while the slices come) shows no overlay here.
      if (marks.loaded !== undefined && marks.formatted === undefined && !overlay && (marks.formatting !== undefined || (doc && doc.whole))) marks.formatted = now;
      if (marks.formatted !== undefined && doc && doc.whole) {
        marks.view = document.querySelector(view + ' [data-testid="response-body"] [data-huge-view]') ? 'light view' : 'code editor';
        marks.filled = now;
        clearInterval(poll);
        clearInterval(beat);
        done({ marks, longest, blocks, longTasks, longTaskMax, docLength: doc.length });
      } else if (now > 540000) {
        clearInterval(poll);
        clearInterval(beat);
        done({ marks, longest, blocks, longTasks, longTaskMax, docLength: doc ? doc.length : null, timedOut: true });
      }
    }, 25);`, view, prettyLength);

  clearInterval(rssTimer);
  peakRss = Math.max(peakRss, webProcessRss(app.pid));
  const floorAfter = await bareReads();

  // The same load once more, sampled from outside: a WebDriver call every 50 ms until the view is whole.
  await app.session.clickElement(await app.session.findElement(`${view} [data-testid="send-button"][data-state="send"]`));
  await app.waitForSelector(`${view} [data-testid="load-full-response"]`, { timeoutMs: 120_000 });
  const whole = `const [view, prettyLength] = arguments;
    if (document.querySelector(view + ' [data-testid="large-body-banner"]')) return false;
    if (document.querySelector(view + ' [data-testid="formatting-overlay"]')) return false;
    const huge = document.querySelector(view + ' [data-testid="response-body"] [data-huge-view]');
    if (huge) return huge.dataset.done === 'true';
    const content = document.querySelector(view + ' [data-testid="response-body"] .cm-content');
    const v = content && content.cmTile && content.cmTile.root && content.cmTile.root.view;
    return !!v && v.state.doc.length >= prettyLength;`;
  await app.session.clickElement(await app.session.findElement(`${view} [data-testid="load-full-response"]`));
  const answers = { slowest: 0, samples: 0, over: 0 };
  const sampledFrom = Date.now();
  for (let done = false; !done && Date.now() - sampledFrom < 540_000; ) {
    const t0 = Date.now();
    done = await app.execute(whole, view, prettyLength);
    const took = Date.now() - t0;
    answers.samples++;
    answers.slowest = Math.max(answers.slowest, took);
    if (took > 200) answers.over++;
    await new Promise((r) => setTimeout(r, Math.max(0, 50 - took)));
  }

  const total = result.marks.filled;
  console.log(`response body: ${SIZE / 1024 / 1024} MiB JSON, ${prettyLength} characters formatted`);
  console.log(`jq . (best of 2):                    ${ms(jqMs)}`);
  console.log(`send until the preview shows:        ${ms(sendMs)}`);
  console.log(`click until loaded (2 MiB slices):   ${ms(result.marks.loaded)}`);
  console.log(`click until formatted (worker):      ${ms(result.marks.formatted)}`);
  console.log(`click until whole in the editor:     ${total === undefined ? 'not reached' : ms(total)}  (${(total / jqMs).toFixed(2)}× jq)`);
  console.log(`shown in:                            ${result.marks.view ?? 'not reached'} (${result.docLength} characters${result.docLength === prettyLength ? ', the formatted length' : `, formatted is ${prettyLength}`})`);
  console.log(`longest main-thread block:           ${ms(result.longest)}`);
  console.log(`blocks over 50 ms [at, length]:      ${JSON.stringify(result.blocks)}`);
  if (result.longTasks >= 0) console.log(`long tasks: ${result.longTasks}, longest ${ms(result.longTaskMax)}`);
  else console.log('long tasks: not reported by this web view');
  if (result.timedOut) console.log(`timed out with ${result.docLength} characters in the editor`);
  console.log(`idle page, 5 s:                      longest main-thread block ${ms(idle.longest)}`);
  console.log(`raw answers before the view, unparsed: ${rawBefore.error ?? `${ms(rawBefore.ms)}, longest main-thread block ${ms(rawBefore.longest)} (${rawBefore.chars} characters)`}`);
  console.log(`channel of slices before the view:   ${channelBefore.error ?? `${ms(channelBefore.ms)}, longest main-thread block ${ms(channelBefore.longest)} (${channelBefore.chars} characters)`}`);
  for (const [when, floor] of [['before', floorBefore], ['after', floorAfter]]) {
    if (floor.error) console.log(`bare slice reads ${when}:             ${floor.error}`);
    else console.log(`bare slice reads ${when} the view:    ${ms(floor.ms)}, longest main-thread block ${ms(floor.longest)}`);
  }
  const mib = (n) => `${(n / 1024 / 1024).toFixed(0)} MiB`;
  console.log(`web process RSS:                     before the click ${mib(rssBefore)}, peak ${mib(peakRss)} (${(peakRss / SIZE).toFixed(2)}× the body; grew by ${((peakRss - rssBefore) / SIZE).toFixed(2)}×)`);
  const rssAt = (at) => rssSamples.filter(([t]) => t <= at).at(-1)?.[1] ?? rssBefore;
  const peakAt = rssSamples.find(([, rss]) => rss === Math.max(...rssSamples.map(([, r]) => r)))?.[0];
  const marksRss = ['loaded', 'formatted', 'filled'].map((mark) => `${mark} ${result.marks[mark] === undefined ? 'n/a' : mib(rssAt(result.marks[mark]))}`);
  console.log(`web process RSS along the load:      ${marksRss.join(', ')}; peak ${peakAt === undefined ? 'n/a' : ms(peakAt)} after the click`);
  console.log(`WebDriver every 50 ms, second load:  slowest answer ${ms(answers.slowest)}, ${answers.over} of ${answers.samples} over 200 ms`);
  const floor = floorBefore.error ? undefined : floorBefore.ms;
  console.log(`click until whole / bare reads floor: ${total === undefined || floor === undefined ? 'n/a' : `${(total / floor).toFixed(2)}×`}`);
  console.log(`goal whole within 2× the floor:      ${total !== undefined && floor !== undefined && total <= 2 * floor ? 'met' : 'missed'}`);
  console.log(`whole formatted text shown:          ${result.docLength === prettyLength ? 'yes' : 'NO'}`);
  console.log(`goal no block over 50 ms:            ${result.longest <= 50 ? 'met' : 'missed'}`);
  console.log(`goal web process under 3× the body:  ${peakRss < 3 * SIZE ? 'met' : 'missed'}`);
  console.log(`goal WebDriver within 200 ms:        ${answers.slowest <= 200 ? 'met' : 'missed'}`);
} finally {
  await app.close();
  await peers.close();
  rmSync(dir, { recursive: true, force: true });
}
