// Pointer move to painted frame while the sidebar's divider is dragged, in the real program.
// Run: TIVORO_BIN=build/tivoro node bench/sidebar_drag_bench.mjs [moves each way, default 40]
//
// Five request tabs are opened and each shown once, so five tab views are kept mounted
// (one shown, four hidden). Then the divider is dragged with real X pointer events
// (xdotool), a few pixels at a time, right and back. Each move is timed inside the page
// from the pointermove's timestamp to the end of the first frame in which the sidebar has
// its new width: a message posted from that frame's requestAnimationFrame callback runs
// once the frame's style, layout and paint are done. Every hidden kept view is laid out
// at the window's size, so this is where their cost on a window layout shows.
import { launch, SHELL } from '../tests/e2e/lib/harness.js';

const MOVES = Number(process.argv[2] ?? 40);
const STEP_PX = 4;
const TWO_FRAMES_MS = 33;

const percentile = (xs, p) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};
const ms = (x) => `${x.toFixed(1).padStart(6)} ms`;

const nextFrames = `const [done] = arguments; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`;

const KEEP_VIEWS = `const [done] = arguments;
  const s = window.__tivoroStore;
  s.dispatch({ type: 'tabs/closeAllTabs' });
  const ids = [];
  for (let i = 0; i < 5; i++) {
    const id = crypto.randomUUID();
    ids.push(id);
    s.dispatch(s.actions.openTabNew({ id, name: 'Drag ' + i, method: 'POST', url: 'http://127.0.0.1:9/items/' + i,
      params: [], headers: [], body: { type: 'none' } }));
  }
  // Each shown once, a frame apart, so each is built and kept.
  let i = 0;
  const show = () => {
    if (i === ids.length) return requestAnimationFrame(() => requestAnimationFrame(() => done(document.querySelectorAll('[data-testid="tab-view"]').length)));
    s.dispatch({ type: 'tabs/setActiveTab', payload: s.getState().tabs.tabOrder[i++] });
    setTimeout(() => requestAnimationFrame(show), 100);
  };
  show();`;

// Watches the sidebar's width: each change is matched to the latest pointer move before it.
const PROBE = `const panel = document.querySelector('[data-testid="sidebar"]');
  const probe = (window.__dragProbe = { lastMove: null, width: panel.getBoundingClientRect().width, samples: [] });
  window.addEventListener('pointermove', (e) => {
    const now = performance.now();
    if (probe.lastMove === null) probe.lastMove = e.timeStamp > 0 && e.timeStamp <= now && now - e.timeStamp < 5000 ? e.timeStamp : now;
  }, true);
  const ch = new MessageChannel();
  ch.port1.onmessage = (m) => probe.samples.push(performance.now() - m.data);
  const frame = () => {
    const w = panel.getBoundingClientRect().width;
    if (w !== probe.width && probe.lastMove !== null) {
      probe.width = w;
      ch.port2.postMessage(probe.lastMove);
      probe.lastMove = null;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return probe.width;`;

const app = await launch('sidebar-drag-bench');
try {
  await app.waitForSelector(SHELL);
  const [win] = await app.programWindows();
  await app.x('xdotool', 'windowfocus', '--sync', win);
  const kept = await app.executeAsync(KEEP_VIEWS);
  await app.execute(PROBE);
  const at = await app.execute(`const r = document.querySelector('[data-testid="panel-divider"]').getBoundingClientRect();
    const z = Number.parseFloat(document.documentElement.style.zoom || '1');
    return { x: Math.round((r.left + r.width / 2) * z), y: Math.round((r.top + r.height / 2) * z) };`);
  await app.x('xdotool', 'mousemove', '--window', win, String(at.x), String(at.y), 'mousedown', '1');
  await new Promise((r) => setTimeout(r, 200));
  for (const dx of [STEP_PX, -STEP_PX]) {
    for (let i = 0; i < MOVES; i++) {
      await app.x('xdotool', 'mousemove_relative', '--', String(dx), '0');
      // Long enough for the move's frame to paint, so each sample is one move.
      await new Promise((r) => setTimeout(r, 60));
    }
  }
  await app.x('xdotool', 'mouseup', '1');
  await app.executeAsync(nextFrames);
  const samples = await app.execute('return window.__dragProbe.samples;');
  const under = samples.filter((s) => s < TWO_FRAMES_MS).length;
  console.log(`kept tab views: ${kept}; divider moves that painted: ${samples.length} of ${2 * MOVES}`);
  console.log(`move to painted frame: p50 ${ms(percentile(samples, 0.5))}, p90 ${ms(percentile(samples, 0.9))}, worst ${ms(Math.max(...samples))}; under two frames: ${under} of ${samples.length}`);
} finally {
  await app.close();
}
process.exit(0);
