// GraphQL schemas of 1k, 5k and 20k types through a GraphQL tab of the real
// program, beside Node's own graphql fetching, parsing, building and
// validating the same introspection from the same peer in the same run; then
// 10,000 subscription messages 1 ms apart.
// Run: TIVORO_BIN=build/tivoro node bench/graphql_bench.mjs
// GRAPHQL_BENCH_ONLY=messages runs the subscription messages alone, =schemas
// the schemas alone (GRAPHQL_BENCH_SIZES=5000,20000 picks the sizes).
// "explorer shown" is the click to the explorer, which opens a frame after the
// status. Goals: load within 2× of Node, no frame gap over 200 ms beyond the build,
// keystrokes under 16 ms; every message counted, no gap over 100 ms, web
// process RSS growth under 50 MB.
//
// The load's steps are the page's marks (graphql-schema:send, answer, text,
// parsed, built, stored, applied, shown) in ms from the click; each gap over
// 100 ms is printed as its span with the steps that ended inside it ("built"
// inside a gap: that gap is the build).
// Frame gaps are the late turns of a 10 ms timer in the page. Keystroke
// latency is from the key's event to the frame after it, in the page, in the
// query editor and then in the variables editor just opened; its floor is the
// same typing into a bare textarea outside the page's components.
// "host answer" is the same introspection sent by the page straight through the
// host, to the answer in the page, beside Node's fetch alone: what of the load
// is the host's and what the page's; "the peer's" is the server's own time for
// each of those introspections, from the request to its last byte written,
// and "the host's transfer" curl's, from the start of the exchange to the body's end. The stream's "page thread CPU" is the web
// process's main thread's, which a loaded machine moves less than the gaps.
import { readFileSync, readdirSync } from 'node:fs';
import { buildClientSchema, getIntrospectionQuery, validateSchema } from '../tests/peers/node_modules/graphql/index.mjs';
import { descendants, launch, SHELL, waitFor } from '../tests/e2e/lib/harness.js';
import { startGraphQLServer } from '../tests/peers/graphql_server.mjs';

const ms = (n) => `${Math.round(n)} ms`;
const SIZES = process.env.GRAPHQL_BENCH_ONLY === 'messages' ? [] : (process.env.GRAPHQL_BENCH_SIZES ?? '1000,5000,20000').split(',').map(Number);

// The peer's own time for the first introspection it answered after `from` events: what of an exchange is the server's.
function peerMs(peer, from) {
  return peer.events.slice(from).find((e) => e.event === 'http-done' && e.method === 'POST')?.ms ?? NaN;
}

async function nodeBaseline(url, peer) {
  const query = getIntrospectionQuery({ descriptions: true, specifiedByUrl: false, directiveIsRepeatable: false, schemaDescription: false, inputValueDeprecation: false });
  // The peer's own JIT warms over its first few introspections (the same
  // query took 330, 160, 139, 194, 145 ms, then under 100): neither side's
  // cost, so both are timed against a peer past them.
  for (let round = 0; round < 4; round++) {
    const answer = await fetch(url, { method: 'POST', headers: { 'content-type': 'application/json', accept: 'application/json' }, body: JSON.stringify({ query }) });
    await answer.text();
  }
  let best = Infinity;
  let fetched = Infinity;
  let served = Infinity;
  for (let round = 0; round < 2; round++) {
    const from = peer.events.length;
    const start = performance.now();
    const answer = await fetch(url, { method: 'POST', headers: { 'content-type': 'application/json', accept: 'application/json' }, body: JSON.stringify({ query }) });
    const text = await answer.text();
    fetched = Math.min(fetched, performance.now() - start);
    served = Math.min(served, peerMs(peer, from));
    validateSchema(buildClientSchema(JSON.parse(text).data));
    best = Math.min(best, performance.now() - start);
  }
  return { ms: best, fetchMs: fetched, peerMs: served, query };
}

/** The sum over the app's web processes of `read(pid)`; a process that ended meanwhile counts nothing. */
function overWebProcesses(app, read) {
  let total = 0;
  for (const pid of descendants(app.pid)) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) total += read(pid);
    } catch {
      // Ended between the listing and the read.
    }
  }
  return total;
}

const webProcessRss = (app) =>
  overWebProcesses(app, (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:')).replace(/\D+/g, '')) * 1024);

// The web process's main thread (its id is the process's): CPU milliseconds so far,
// utime and stime (the 14th and 15th fields) in clock ticks of 10 ms.
const pageThreadCpuMs = (app) =>
  overWebProcesses(app, (pid) => {
    const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) * 10;
  });

// Gaps over 100 ms are listed as [ms since the start, gap, what \`window.__beatNote\` said then].
const HEARTBEAT = `window.__beat = { longest: 0, last: performance.now(), start: performance.now(), slow: [] };
  clearInterval(window.__beatTimer);
  window.__beatTimer = setInterval(() => {
    const now = performance.now();
    const gap = now - window.__beat.last - 10;
    window.__beat.longest = Math.max(window.__beat.longest, gap);
    if (gap > 100 && window.__beat.slow.length < 20) window.__beat.slow.push([Math.round(now - window.__beat.start), Math.round(gap), window.__beatNote?.() ?? '']);
    window.__beat.last = now;
  }, 10);`;

const rows = [];
for (const types of SIZES) {
  const peer = await startGraphQLServer({ types });
  const url = `http://127.0.0.1:${peer.port}/graphql`;
  const node = await nodeBaseline(url, peer);
  const nodeMs = node.ms;
  const app = await launch(`graphql_bench_${types}`);
  try {
    await app.waitForSelector(SHELL);
    await app.session.setTimeouts({ script: 600_000 });
    const tabId = await app.execute(`const s = window.__tivoroStore;
      s.dispatch(s.actions.openTabNew({ id: crypto.randomUUID(), name: 'Bench', method: 'POST', url: arguments[0], params: [], headers: [],
        body: { type: 'graphql', query: '', variables: '' }, requestType: 'graphql' }));
      return s.getState().tabs.activeTabId;`, url);
    const view = `[data-testid="tab-view"][data-tab-id="${tabId}"]`;
    await app.waitForSelector(`${view} [data-testid="graphql-schema-status"]`);
    const loadFrom = peer.events.length;
    // Click to status line, in the page; the heartbeat runs throughout.
    const load = await app.executeAsync(`const [view, done] = arguments; ${HEARTBEAT}
      const button = [...document.querySelectorAll(view + ' button')].find((b) => b.textContent.trim() === 'Fetch Schema');
      const start = performance.now();
      button.click();
      let loaded = null;
      const poll = setInterval(() => {
        const text = document.querySelector(view + ' [data-testid="graphql-schema-status"]').textContent;
        const over = performance.now() - start > 300000;
        if (loaded === null && (text.includes('Schema loaded') || text.includes('fail') || over)) loaded = { ms: performance.now() - start, text };
        // The explorer opens once the status has painted.
        if (loaded !== null && (document.querySelector(view + ' [data-testid="query-builder"]') || !text.includes('Schema loaded') || over)) {
          clearInterval(poll);
          // The load's steps, as the page marks them, from the click.
          const steps = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('graphql-schema:') && m.startTime >= start)
            .map((m) => [m.name.slice('graphql-schema:'.length), m.startTime - start]);
          done({ ...loaded, explorerMs: performance.now() - start, longest: window.__beat.longest, steps,
            slow: window.__beat.slow.map(([at, gap]) => [at - gap - 10 + window.__beat.start - start, at + window.__beat.start - start]) });
        }
      }, 5);`, view);
    const openTime = (clickText, selector) => app.executeAsync(`const [view, clickText, selector, done] = arguments; ${HEARTBEAT}
      const button = [...document.querySelectorAll(view + ' button')].find((b) => b.textContent.trim() === clickText);
      const start = performance.now();
      button.click();
      const poll = () => document.querySelector(view + ' ' + selector) ? requestAnimationFrame(() => done({ ms: performance.now() - start, longest: window.__beat.longest })) : setTimeout(poll, 2);
      poll();`, view, clickText, selector);
    // The explorer opens with the first schema: closed first, then timed opening.
    await app.execute(`const view = arguments[0];
      [...document.querySelectorAll(view + ' button')].find((b) => b.textContent.trim() === 'Explorer').click();`, view);
    await waitFor(async () => !(await app.execute(`return !!document.querySelector(arguments[0] + ' [data-testid="query-builder"]');`, view)), { what: 'the explorer to close' });
    const loadPeerMs = peerMs(peer, loadFrom);
    const builder = await openTime('Explorer', '[data-testid="query-builder"]');
    const docs = await openTime('Docs', '[data-testid="docs-root"]');
    await app.execute(`document.querySelector(arguments[0] + ' [data-testid="gql-subtab-query"]').click();`, view);
    await app.waitForSelector(`${view} [data-testid="graphql-query"]`);
    if (!(await app.execute(`return !!document.querySelector(arguments[0] + ' [data-testid="query-builder"]');`, view))) await openTime('Explorer', '[data-testid="query-builder"]');
    // Keystrokes into the schema-aware editor: event to the next frame. Only
    // the typed keys: a key event the page makes itself (an editor's warm-up) is not one.
    await app.execute(`window.__keys = []; document.addEventListener('keydown', (e) => { if (!e.isTrusted) return; const t = performance.now(); requestAnimationFrame(() => window.__keys.push([performance.now() - t, e.key])); }, true);`);
    // Every key typed is timed: the list is read once each key's frame has come.
    const typed = async (selector, text) => {
      await app.execute('window.__keys = [];');
      const field = await app.session.findElement(selector);
      await app.session.clickElement(field);
      await app.session.typeIntoElement(field, text);
      const timed = await waitFor(() => app.execute('return window.__keys.length >= arguments[0] ? window.__keys : null;', text.length), { what: 'keystroke timings' });
      const times = timed.map(([time]) => time).sort((a, b) => a - b);
      // The slowest keys by name and their place in the typing: which edit costs.
      times.worst = timed.map(([time, key], at) => ({ time, key, at })).sort((a, b) => b.time - a.time).slice(0, 4)
        .map(({ time, key, at }) => `${JSON.stringify(key)}#${at} ${time.toFixed(1)}`).join(', ');
      return times;
    };
    const keys = await typed(`${view} [data-testid="graphql-query"] .cm-content`, '{ user(id: "1") { name email } }');
    // The variables editor mounts when its bar is opened: its first keys are its own.
    await app.execute(`document.querySelector(arguments[0] + ' .tv-gql-variables-head').click();`, view);
    await app.waitForSelector(`${view} [data-testid="graphql-variables"] .cm-content`);
    const variables = await typed(`${view} [data-testid="graphql-variables"] .cm-content`, '{"id": "1", "limit": 20}');
    await app.execute(`const bare = document.createElement('textarea');
      bare.id = 'bench-bare-input';
      bare.style.cssText = 'position:fixed;left:0;top:0;z-index:9999;width:200px';
      document.body.append(bare);`);
    const bare = await typed('#bench-bare-input', '{ user(id: "1") { name email } }');
    const hostFrom = peer.events.length;
    const host = await app.executeAsync(`const [url, query, done] = arguments;
      const start = performance.now();
      window.desktopAPI.sendRequest({ method: 'POST', url, headers: { 'Content-Type': 'application/json', Accept: 'application/json' }, body: JSON.stringify({ query }),
        requestId: 'bench-host-answer', followRedirects: true, maxRedirects: 5, sslVerificationEnabled: true })
        .then((answer) => done({ ms: performance.now() - start, transferMs: answer?.timing?.totalMs ?? NaN }), () => done({ ms: NaN, transferMs: NaN }));`, url, node.query);
    const hostPeerMs = peerMs(peer, hostFrom);
    rows.push({ types, nodeMs, load, builder, docs, keyP50: keys[Math.floor(keys.length / 2)], keyMax: keys.at(-1) });
    // Which steps each long gap of the load spans: a step's mark inside a gap
    // ended a piece of work done in it; the build's is "built".
    const within = ([from, to]) => load.steps.filter(([, at]) => at >= from && at <= to).map(([name]) => name);
    console.log(`${types} types, load steps from the click: ${load.steps.map(([name, at]) => `${name} ${Math.round(at)}`).join(', ')}; gaps over 100 ms: ${
      load.slow.map(([from, to]) => `${Math.round(from)}-${Math.round(to)} (${within([from, to]).join(', ') || 'no step'})`).join('; ') || 'none'}`);
    console.log(`${types} types: program ${ms(load.ms)} (${load.text.trim()}), node ${ms(nodeMs)}, ratio ${(load.ms / nodeMs).toFixed(2)}, explorer shown at ${ms(load.explorerMs)}; host answer ${ms(host.ms)} (the host's transfer ${ms(host.transferMs)}, the peer's ${ms(hostPeerMs)}) beside node's fetch ${ms(node.fetchMs)} (the peer's ${ms(node.peerMs)}), the load's own introspection the peer's ${ms(loadPeerMs)}; longest gap ${ms(load.longest)}; builder ${ms(builder.ms)} (gap ${ms(builder.longest)}); docs ${ms(docs.ms)} (gap ${ms(docs.longest)}); keys p50 ${keys[Math.floor(keys.length / 2)].toFixed(1)} ms, max ${keys.at(-1).toFixed(1)} ms (slowest ${keys.worst}); variables keys p50 ${variables[Math.floor(variables.length / 2)].toFixed(1)} ms, max ${variables.at(-1).toFixed(1)} ms (slowest ${variables.worst}) (a bare textarea: p50 ${bare[Math.floor(bare.length / 2)].toFixed(1)} ms, max ${bare.at(-1).toFixed(1)} ms)`);
  } finally {
    await app.close();
    await peer.close();
  }
}

// 10,000 messages 1 ms apart.
if (process.env.GRAPHQL_BENCH_ONLY !== 'schemas') {
  const peer = await startGraphQLServer();
  const app = await launch('graphql_bench_messages');
  try {
    await app.waitForSelector(SHELL);
    await app.session.setTimeouts({ script: 600_000 });
    const tabId = await app.execute(`const s = window.__tivoroStore;
      s.dispatch(s.actions.openTabNew({ id: crypto.randomUUID(), name: 'Bench', method: 'POST', url: arguments[0], params: [], headers: [],
        body: { type: 'graphql', query: 'subscription { countdown(from: 10000, delayMs: 1) }', variables: '' }, requestType: 'graphql' }));
      return s.getState().tabs.activeTabId;`, `http://127.0.0.1:${peer.port}/graphql`);
    const view = `[data-testid="tab-view"][data-tab-id="${tabId}"]`;
    await app.waitForSelector(`${view} [data-testid="subscription-panel"]`);
    const rssBefore = webProcessRss(app);
    const cpuBefore = pageThreadCpuMs(app);
    const run = await app.executeAsync(`const [view, done] = arguments; ${HEARTBEAT}
      window.__beatNote = () => document.querySelector(view + ' [data-testid="subscription-count"]').textContent;
      const button = [...document.querySelectorAll(view + ' button')].find((b) => b.textContent.trim() === 'Subscribe');
      const start = performance.now();
      button.click();
      const poll = setInterval(() => {
        const count = document.querySelector(view + ' [data-testid="subscription-count"]').textContent;
        const status = document.querySelector(view + ' [data-testid="subscription-status"]')?.textContent ?? '';
        if (status === 'Disconnected' || performance.now() - start > 120000) {
          clearInterval(poll);
          window.__beatNote = null;
          done({ ms: performance.now() - start, longest: window.__beat.longest, slow: window.__beat.slow, count, rows: document.querySelectorAll(view + ' [data-testid="subscription-message"]').length });
        }
      }, 20);`, view);
    const rssAfter = webProcessRss(app);
    const cpu = pageThreadCpuMs(app) - cpuBefore;
    // What of the growth is garbage not yet collected shows a little later.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const rssSettled = webProcessRss(app);
    // The floor: the same stream into a bare listener, nothing shown.
    const floorRssBefore = webProcessRss(app);
    const floorCpuBefore = pageThreadCpuMs(app);
    const floor = await app.executeAsync(`const [url, done] = arguments; ${HEARTBEAT}
      let count = 0;
      const start = performance.now();
      const stop = window.desktopAPI.onGraphQLSubscriptionMessage((e) => {
        if (e.requestId !== 'bench-floor') return;
        if (e.type === 'data') count++;
        if (e.type === 'complete' || e.type === 'disconnected' || e.type === 'error') {
          stop();
          done({ ms: performance.now() - start, longest: window.__beat.longest, slow: window.__beat.slow, count });
        }
      });
      window.desktopAPI.graphqlSubscribe({ requestId: 'bench-floor', url, query: 'subscription { countdown(from: 10000, delayMs: 1) }' });`,
      `ws://127.0.0.1:${peer.port}/graphql`);
    const floorCpu = pageThreadCpuMs(app) - floorCpuBefore;
    console.log(`floor (bare listener): ${floor.count} in ${ms(floor.ms)}, longest gap ${ms(floor.longest)}, page thread CPU ${ms(floorCpu)}, web process RSS +${((webProcessRss(app) - floorRssBefore) / 1e6).toFixed(1)} MB; gaps over 100 ms ${JSON.stringify(floor.slow)}`);
    console.log(`10,000 messages: ${run.count} in ${ms(run.ms)}, longest gap ${ms(run.longest)}, page thread CPU ${ms(cpu)}, ${run.rows} rows mounted, web process RSS +${((rssAfter - rssBefore) / 1e6).toFixed(1)} MB (+${((rssSettled - rssBefore) / 1e6).toFixed(1)} MB 2 s later); gaps over 100 ms [at, gap, count] ${JSON.stringify(run.slow)}`);
  } finally {
    await app.close();
    await peer.close();
  }
}
