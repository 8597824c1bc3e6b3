// Key press to painted frame in the real program, through the end-to-end harness.
// Run: TIVORO_BIN=build/tivoro node bench/shortcut_frames_bench.mjs [rounds per key and tab count, default 12]
// One key or some: SHORTCUT_KEYS=ctrl+w (xdotool names, comma-separated: ctrl+w,ctrl+k,ctrl+comma).
//
// Ctrl+W (close the active tab), Ctrl+K (global search) and Ctrl+, (settings)
// are sent as real X key events (xdotool) with 200 tabs open and with 2, in
// alternating blocks of one run. Each press is timed inside the page from the
// timestamp of the key's keydown (W, K or the comma, not the Control before it)
// to the end of the first frame whose rendering shows the effect: the effect
// is checked in every requestAnimationFrame callback, and the first of a zero
// timeout and a message, both set in that callback, runs once the frame's
// style, layout and paint are done. (The engine runs timers and its next
// rendering update ahead of posted messages: a change the page makes just
// after the frame, such as the dialog backdrop's dim, painted again before
// the message ran, and the press read 15-25 ms long in a quarter of presses.)
// A MutationObserver marks when the page committed the change, which splits
// the time into script work (key to commit) and rendering (commit to painted);
// rendering splits again at the frame callback that first sees the change:
// before it the page waits for the frame (or runs other tasks), after it the
// engine does style, layout and paint.
// A key typed right after a dialog opened waits for whatever the opening left to do after the
// dialog's frame: Ctrl+K and then "a" go in one xdotool command, the "a" 10, 20, 30 or 40 ms after
// the K in turn (within the dialog's frame, just after it, and the next two frames), and the "a" is
// timed the same way, from its keydown to the frame that shows it in the search field.
// Then the 200-tab strip is scrolled end to end and back, one step per frame,
// while long tasks (PerformanceObserver 'longtask' where
// the engine has it, else the pauses of a posted-message chain) and the gaps
// between frames are recorded.
// Goals: 200-tab p50 within 1.2x of the 2-tab p50, each key under two frames
// (33 ms), no task over 50 ms while the strip scrolls.
import { launch, waitFor, SHELL } from '../tests/e2e/lib/harness.js';

const ROUNDS = Number(process.argv[2] ?? 12);
const BLOCKS = 2; // each tab count gets this many blocks, alternating, so drift of the machine hits both
const TWO_FRAMES_MS = 33;
const LONG_TASK_MS = 50;
// After Ctrl+K, the "a" typed this much later, each in turn.
const FOLLOW_MS = [10, 20, 30, 40];

const KEYS = [
  { name: 'Ctrl+W', xkey: 'ctrl+w', effect: 'closed', close: null },
  { name: 'Ctrl+K', xkey: 'ctrl+k', effect: '[data-testid="global-search-input"]', close: 'Escape' },
  { name: 'Ctrl+,', xkey: 'ctrl+comma', effect: '[role="dialog"][aria-label="Settings"]', close: 'Escape' },
];
const COUNTS = [2, 200];
const ONLY = process.env.SHORTCUT_KEYS?.split(',').map((k) => k.trim()).filter(Boolean);
const unknown = ONLY?.filter((k) => !KEYS.some((key) => key.xkey === k)) ?? [];
if (unknown.length) throw new Error(`SHORTCUT_KEYS: no such key ${unknown.join(', ')} (known: ${KEYS.map((k) => k.xkey).join(', ')})`);
const TIMED = ONLY ? KEYS.filter((k) => ONLY.includes(k.xkey)) : KEYS;
const searchKey = KEYS[1];
let followed = 0;
const FOLLOW = { name: 'K then a', effect: searchKey.effect, key: 'a', value: 'a', close: 'Escape',
  get delay() { return FOLLOW_MS[followed % FOLLOW_MS.length]; },
  get xkey() { return ['--delay', String(FOLLOW_MS[followed++ % FOLLOW_MS.length]), searchKey.xkey, 'a']; } };
const FOLLOWED = TIMED.includes(searchKey) ? [FOLLOW] : [];

const percentile = (xs, p) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};
const ms = (x) => `${x.toFixed(1).padStart(6)} ms`;

// The probe: armed before each press, it answers one timing per press.
const PROBE = `if (!window.__frameProbe) {
    const probe = (window.__frameProbe = { pending: null, done: null });
    const shows = (p) => {
      if (p.closedKey !== null) return !document.querySelector('[data-tab-key="' + p.closedKey + '"]');
      const el = document.querySelector(p.selector);
      return p.value === null ? !!el : el?.value === p.value;
    };
    window.addEventListener('keydown', (e) => {
      const p = probe.pending;
      // The key itself, not the Control before it: xdotool holds the modifier some ms before the key.
      if (!p || p.keyAt !== null || (p.key !== null ? e.key !== p.key || e.ctrlKey : !e.ctrlKey || e.key === 'Control')) return;
      // The event's own timestamp is when the engine took the key; a value off this clock falls back to now.
      const now = performance.now();
      p.keyAt = e.timeStamp > 0 && e.timeStamp <= now && now - e.timeStamp < 5000 ? e.timeStamp : now;
    }, true);
    new MutationObserver(() => {
      const p = probe.pending;
      if (p && p.keyAt !== null && p.commitAt === null && shows(p)) p.commitAt = performance.now();
    }).observe(document.body, { childList: true, subtree: true });
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const p = probe.pending;
      if (!p || p.frameAt === null) return; // the later of the two
      probe.pending = null;
      const paintedAt = performance.now();
      probe.done = { total: paintedAt - p.keyAt, script: (p.commitAt ?? p.frameAt) - p.keyAt, render: paintedAt - (p.commitAt ?? p.frameAt),
        toFrame: p.frameAt - (p.commitAt ?? p.frameAt), inFrame: paintedAt - p.frameAt,
        frames: p.framesSeen };
    };
    probe.frame = () => {
      const p = probe.pending;
      if (!p || p.frameAt !== null) return;
      if (p.keyAt !== null) {
        p.framesSeen++;
        if (shows(p)) {
          p.frameAt = performance.now();
          setTimeout(() => channel.port1.onmessage(), 0);
          channel.port2.postMessage(0);
          return;
        }
      }
      requestAnimationFrame(probe.frame);
    };
  }
  const [selector, closedKey, key, value] = arguments;
  window.__frameProbe.done = null;
  window.__frameProbe.pending = { selector, closedKey, key, value, keyAt: null, commitAt: null, frameAt: null, framesSeen: 0 };
  requestAnimationFrame(window.__frameProbe.frame);
  return true;`;

const WAIT_RESULT = `const [limitMs, done] = arguments;
  const deadline = performance.now() + limitMs;
  const poll = () => {
    const probe = window.__frameProbe;
    if (probe.done || performance.now() > deadline) return done(probe.done);
    setTimeout(poll, 20);
  };
  poll();`;

// Answers once the tab strip has not moved for ten frames (a new tab scrolls itself into view smoothly).
const SETTLED = `const [done] = arguments;
  const strip = document.querySelector('.tv-tabbar-scroll');
  let last = -1, still = 0;
  const frame = () => {
    const at = strip ? strip.scrollLeft : 0;
    still = at === last ? still + 1 : 0;
    last = at;
    if (still >= 10) return done(true);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

// Scrolls the strip from its start to its end and back, one step a frame. Beside the frame
// gaps, a chain of posted messages finds how long the main thread was busy at a stretch:
// between two of its messages ran only tasks, rendering updates or the scroll's own work,
// so the longest pause between two messages is the longest task where the engine reports
// no 'longtask' entries. (The compositor paints off the main thread and adds to frame gaps
// only.)
const SCROLL = `const [done] = arguments;
  const strip = document.querySelector('.tv-tabbar-scroll');
  const range = strip.scrollWidth - strip.clientWidth;
  const step = Math.max(1, Math.ceil(range / 150));
  const tasks = [];
  const longtask = (PerformanceObserver.supportedEntryTypes || []).includes('longtask');
  const observer = longtask ? new PerformanceObserver((list) => { for (const e of list.getEntries()) tasks.push(e.duration); }) : null;
  observer?.observe({ type: 'longtask', buffered: false });
  const busy = [];
  let running = true, lastPing = performance.now();
  const pings = new MessageChannel();
  const startedAt = performance.now();
  pings.port1.onmessage = () => {
    const now = performance.now();
    // Where in the scroll each stretch ended: a stretch at the start is the strip's first layout.
    busy.push({ ms: now - lastPing, at: now - startedAt, frame: gaps.length });
    lastPing = now;
    if (running) pings.port2.postMessage(0);
  };
  pings.port2.postMessage(0);
  strip.scrollLeft = 0;
  const gaps = [];
  let last = null, target = 0, dir = 1;
  const frame = (t) => {
    if (last !== null) gaps.push(t - last);
    last = t;
    target = Math.min(range, Math.max(0, target + dir * step));
    if (target === range) dir = -1;
    strip.scrollLeft = target;
    if (dir === -1 && target === 0) {
      // One more frame paints the last position.
      return requestAnimationFrame(() => setTimeout(() => {
        running = false;
        observer?.disconnect();
        done({ range, step, frames: gaps.length, longtask, tasks, gaps, busy: busy.sort((a, b) => b.ms - a.ms).slice(0, 20) });
      }, 0));
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

// Replaces every tab with n fresh ones; the last is active, as after opening them by hand.
const SET_TABS = `const [n] = arguments;
  const s = window.__tivoroStore;
  s.dispatch({ type: 'tabs/closeAllTabs' });
  for (let i = 0; i < n; i++)
    s.dispatch(s.actions.openTabNew({ id: crypto.randomUUID(), name: 'Bench ' + i, method: i % 3 ? 'GET' : 'POST',
      url: 'http://127.0.0.1:9/items/' + i, params: [], headers: [], body: { type: 'none' } }));
  return s.getState().tabs.tabOrder.length;`;

const OPEN_ONE = `const s = window.__tivoroStore;
  s.dispatch(s.actions.openTabNew({ id: crypto.randomUUID(), name: 'Bench again', method: 'GET', url: 'http://127.0.0.1:9/again',
    params: [], headers: [], body: { type: 'none' } }));
  return true;`;

const app = await launch('shortcut-frames-bench');
let win;
const press = async (key) => {
  await app.x('xdotool', 'windowfocus', '--sync', win);
  await app.x('xdotool', 'key', '--clearmodifiers', ...[key].flat());
};
// The store's count once the active tab is drawn: with many tabs the strip draws only those near its view.
const tabEntries = () =>
  app.execute('const t = window.__tivoroStore.getState().tabs; return document.querySelector(\'[data-tab-key="\' + t.activeTabId + \'"]\') ? t.tabOrder.length : -1;');
const anyDialog = () => app.execute('return !!document.querySelector(\'[role="dialog"]\') || !!document.querySelector(\'[data-testid="global-search-input"]\');');

async function setTabs(n) {
  await app.execute(SET_TABS, n);
  await waitFor(async () => (await tabEntries()) === n, { what: `${n} tabs open, the active one drawn`, timeoutMs: 60_000 });
  await app.executeAsync(SETTLED);
}

/** One timed press of `key`, then the state put back for the next one. */
async function timedPress(key) {
  const delayed = key.delay;
  const closedKey = key.effect === 'closed' ? await app.execute('return window.__tivoroStore.getState().tabs.activeTabId;') : null;
  await app.execute(PROBE, key.effect, closedKey, key.key ?? null, key.value ?? null);
  await press(key.xkey);
  const timing = await app.executeAsync(WAIT_RESULT, 10_000);
  if (!timing) throw new Error(`${key.name}: no frame showed the effect within 10 s`);
  timing.delay = delayed;
  if (key.close) {
    await press(key.close);
    await waitFor(async () => !(await anyDialog()), { what: `${key.name}'s view closed` });
  } else {
    const before = await tabEntries();
    await app.execute(OPEN_ONE);
    await waitFor(async () => (await tabEntries()) === before + 1, { what: 'the tab opened again' });
  }
  await app.executeAsync(SETTLED);
  return timing;
}

try {
  await app.waitForSelector(SHELL);
  [win] = await app.programWindows();
  await app.x('xdotool', 'windowfocus', '--sync', win);

  // The frame rate the page runs at sets what "two frames" means here.
  const frameMs = await app.executeAsync(`const [done] = arguments; const ts = [];
    const f = (t) => { ts.push(t); if (ts.length < 61) requestAnimationFrame(f); else {
      const d = ts.slice(1).map((t, i) => t - ts[i]).sort((a, b) => a - b); done(d[d.length >> 1]); } };
    requestAnimationFrame(f);`);

  // Warm-up: the search and settings views load as their own chunks on first use (or
  // idle after start-up); the first press of each is reported on its own.
  await setTabs(2);
  const firstPress = [];
  for (const key of TIMED) firstPress.push(await timedPress(key));

  const MEASURED = [...TIMED, ...FOLLOWED];
  const samples = new Map(MEASURED.map((k) => [k.name, new Map(COUNTS.map((c) => [c, []]))]));
  const perBlock = Math.ceil(ROUNDS / BLOCKS);
  for (let block = 0; block < BLOCKS; block++) {
    for (const count of COUNTS) {
      await setTabs(count);
      for (let round = 0; round < perBlock; round++)
        for (const key of MEASURED) samples.get(key.name).get(count).push(await timedPress(key));
    }
  }

  await setTabs(200);
  // 300 frames outlast the harness's 30 s script limit on a loaded machine.
  await app.session.setTimeouts({ script: 180_000 });
  const scroll = await app.executeAsync(SCROLL);

  console.log(`frame interval in the page: ${frameMs.toFixed(1)} ms (median of 60); ${perBlock * BLOCKS} presses per key and tab count`);
  console.log('key      tabs   p50 total  worst total   p50 script  p50 render   ratio p50 200/2   under two frames (p50 / worst)   render: to frame + in frame (p50)');
  for (const key of MEASURED) {
    const byCount = samples.get(key.name);
    const p50 = (c, part = 'total') => percentile(byCount.get(c).map((s) => s[part]), 0.5);
    const worst = (c) => Math.max(...byCount.get(c).map((s) => s.total));
    const ratio = p50(200) / p50(2);
    for (const count of COUNTS) {
      const under = `${p50(count) < TWO_FRAMES_MS ? 'yes' : 'NO'} / ${worst(count) < TWO_FRAMES_MS ? 'yes' : 'NO'}`;
      const ratioText = count === 200 ? `${ratio.toFixed(2)}x (${ratio <= 1.2 ? 'met' : 'NOT met'})` : '';
      const split = `${p50(count, 'toFrame').toFixed(1)} + ${p50(count, 'inFrame').toFixed(1)} ms`;
      console.log(`${key.name.padEnd(8)} ${String(count).padStart(4)}  ${ms(p50(count))}    ${ms(worst(count))}    ${ms(p50(count, 'script'))}   ${ms(p50(count, 'render'))}   ${ratioText.padEnd(17)} ${under.padEnd(31)} ${split}`);
    }
  }
  if (FOLLOWED.length) {
    console.log(`K then a: "a" typed ${FOLLOW_MS.join(', ')} ms after Ctrl+K in turn, timed from its own keydown; by delay (p50 / worst):`);
    for (const count of COUNTS) {
      const all = samples.get(FOLLOW.name).get(count);
      const parts = FOLLOW_MS.map((d) => {
        const at = all.filter((s) => s.delay === d).map((s) => s.total);
        return at.length ? `${d} ms ${percentile(at, 0.5).toFixed(0)} / ${Math.max(...at).toFixed(0)}` : `${d} ms -`;
      });
      console.log(`  ${String(count).padStart(4)} tabs: ${parts.join(', ')}`);
    }
  }
  console.log(`first press after start-up (2 tabs): ${TIMED.map((k, i) => `${k.name} ${firstPress[i].total.toFixed(1)} ms`).join(', ')}`);
  const longestGap = Math.max(...scroll.gaps);
  const gapP50 = percentile(scroll.gaps, 0.5);
  console.log(`strip scroll end to end and back: ${scroll.range} px, ${scroll.step} px a frame, ${scroll.frames} frames`);
  if (scroll.longtask) {
    const longest = scroll.tasks.length ? Math.max(...scroll.tasks) : 0;
    console.log(`  long tasks (PerformanceObserver): ${scroll.tasks.length}, longest ${ms(longest)} (goal ≤ ${LONG_TASK_MS} ms — ${longest <= LONG_TASK_MS ? 'met' : 'NOT met'})`);
  } else {
    console.log("  this engine has no 'longtask' entries: the pauses of a posted-message chain stand for them");
  }
  const longestBusy = scroll.busy[0]?.ms ?? 0;
  const busyText = (b) => `${b.ms.toFixed(0)} ms at frame ${b.frame}`;
  console.log(`  main thread busy at a stretch: longest ${ms(longestBusy)}, next ${scroll.busy.slice(1, 5).map((b) => b.ms.toFixed(0)).join(', ')} ms (goal ≤ ${LONG_TASK_MS} ms — ${longestBusy <= LONG_TASK_MS ? 'met' : 'NOT met'})`);
  console.log(`  the longest five, where they ended (of ${scroll.frames} frames): ${scroll.busy.slice(0, 5).map(busyText).join('; ')}`);
  console.log(`  stretches over ${LONG_TASK_MS} ms: ${scroll.busy.filter((b) => b.ms > LONG_TASK_MS).length}${scroll.busy.length === 20 ? ' (of the longest 20)' : ''}`);
  // A gap between two frames is at least one frame plus whatever blocked the page in between.
  const blocked = longestGap - frameMs;
  console.log(`  frame gaps: p50 ${ms(gapP50)}, longest ${ms(longestGap)} (≈ ${blocked.toFixed(1)} ms beyond one frame); gaps over two frames: ${scroll.gaps.filter((g) => g > TWO_FRAMES_MS + 1).length}`);
} finally {
  await app.close();
}
process.exit(0);
