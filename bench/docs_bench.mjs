// A 2,000-endpoint collection (a 2 KB markdown description, five query rows and
// a JSON body each) on the collection page of the real program: "Docs" clicked
// to painted, and keystroke to paint in the page's rename field, beside marked +
// DOMPurify over the same descriptions in the same web view and run.
// Run: TIVORO_BIN=build/tivoro node bench/docs_bench.mjs [endpoints]
// Goals: Docs painted within 300 ms; no keystroke over 16 ms.
//
// Painted is the second animation frame after the click once the first endpoint
// is in the document (the frame that shows it has been composed). A keystroke is
// an input event in the rename field to the next frame after it, beside the
// same steps typing nothing: each step starts just after a frame, so a step
// that waits only for the next frame at 60 Hz measures up to 16.7 ms. Beside
// that, what a key costs apart from the frame clock: its work (input event, then
// its frame's style, layout and paint), whether the frame that shows it started
// within one period of the key and ended within the next, and the CPU time of the
// web process and of the program per step.
// The floor renders every description once with the same two libraries set up
// as the page sets them up: the page's own renderer, bundled from its source into
// the page as a script of its own, so its cache is not the page's. The libraries'
// stock settings cost two to two and a half times as much in this web view: marked's setext
// heading rule, a large expression tried at every block, and DOMPurify's SVG and
// MathML profiles (see ui/docs/markdown.ts). The keystrokes' floor is a bare
// input added outside the page's components.
import { readFileSync, readlinkSync } from 'node:fs';
import { descendants, launch, SHELL, waitFor } from '../tests/e2e/lib/harness.js';
import { uiModulesScript } from './bundle_ui.mjs';

const COUNT = Number(process.argv[2] ?? 2000);
const KEYS = 40;
const ROUNDS = 3;
const floorScript = await uiModulesScript(['docs/markdown.ts'], '__benchMarkdown');

const paragraph = (i) =>
  `## Endpoint ${i}\n\nReturns the **items** of shelf ${i}, newest first. Use \`limit\` and \`page\` to walk the list; ` +
  `see [the guide](https://docs.example.test/items) for details.\n\n| Field | Meaning |\n| --- | --- |\n| id | The item's id |\n| name | Its name |\n\n`;
function description(i) {
  let text = '';
  while (text.length < 2048) text += paragraph(i);
  return text.slice(0, 2048);
}
const requests = Array.from({ length: COUNT }, (_, i) => ({
  id: `r${i}`, name: `Endpoint ${i}`, method: i % 2 ? 'POST' : 'GET', url: `{{baseUrl}}/shelves/${i}/items`,
  params: Array.from({ length: 5 }, (_, k) => ({ id: `p${i}-${k}`, key: `q${k}`, value: `v${k}`, enabled: true })),
  headers: [], body: { type: 'raw', rawType: 'json', raw: JSON.stringify({ shelf: i, tags: ['a', 'b'], note: 'x'.repeat(64) }, null, 2) },
  description: description(i), auth: { type: 'inherit' },
}));

const app = await launch('docs-bench');
try {
  await app.waitForSelector(SHELL);
  await waitFor(() => app.execute('return !!window.__tivoroStore;'), { what: 'store' });
  const workspaceId = await app.execute('return window.__tivoroStore.getState().workspaces.activeId;');
  await app.execute(`window.__tivoroStore.dispatch({ type: 'collections/importCollection', payload: arguments[0] });`, {
    id: 'bench', name: 'Bench', workspaceId, description: description(0), auth: { type: 'bearer', bearer: { token: 't' } }, requests, folders: [],
  });
  await app.execute(floorScript);
  // In slices of 100, so no one WebDriver call outlasts its time-out on a loaded machine.
  const floor = { ms: 0, size: 0 };
  for (let from = 0; from < COUNT; from += 100) {
    const part = await app.execute(`const [from] = arguments;
      const texts = window.__tivoroStore.getState().collections.collections
        .find((c) => c.id === 'bench').requests.slice(from, from + 100).map((r) => r.description);
      const { renderMarkdown } = window.__benchMarkdown;
      const start = performance.now();
      let size = 0;
      for (const text of texts) size += renderMarkdown(text).length;
      return { ms: performance.now() - start, size };`, from);
    floor.ms += part.ms;
    floor.size += part.size;
  }

  const row = '[data-testid="tree-collection"][data-id="bench"]';
  await app.waitForSelector(row);
  await app.session.clickElement(await app.session.findElement(row));
  await app.waitForSelector('[data-testid="collection-page"]');

  const docs = [];
  for (let round = 0; round < 5; round++) {
    await app.execute(`[...document.querySelectorAll('[data-testid="collection-page"] [role="tab"]')].find((t) => t.textContent === 'Overview').click();`);
    await waitFor(() => app.execute(`return !document.querySelector('[data-testid="api-reference"]');`), { what: 'the overview' });
    docs.push(await app.executeAsync(`const done = arguments[0];
      const tab = [...document.querySelectorAll('[data-testid="collection-page"] [role="tab"]')].find((t) => t.textContent === 'Docs');
      const start = performance.now();
      tab.click();
      const check = () => {
        if (!document.querySelector('[data-testid="api-reference"] [data-testid="endpoint-docs"]')) return requestAnimationFrame(check);
        requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: performance.now() - start, mounted: document.querySelectorAll('[data-testid="endpoint-docs"]').length })));
      };
      check();`));
  }

  // KEYS keystrokes into the field that `selector` finds, each timed to the next frame;
  // with no selector, the same steps change nothing: the wait for the frame alone.
  // Beside that latency, each step records its frame's start (the callback's time
  // stamp), the end of that frame's work (a timer set in the frame callback fires
  // once the frame's style, layout and paint are done; not a MessageChannel, whose
  // messages go through the UI process and wait behind its drawing) and the time its
  // input event took, so the key's own cost can be told from the wait for the frame.
  const type = (selector) => app.executeAsync(`const [selector, count, done] = arguments;
    const input = selector && document.querySelector(selector);
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const steps = [];
    let text = 'Bench';
    const step = () => {
      if (steps.length === count) return done(steps);
      text += 'abcdefghij'[steps.length % 10];
      const start = performance.now();
      if (input) {
        set.call(input, text);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }
      const handled = performance.now();
      requestAnimationFrame((frame) => {
        const called = performance.now();
        setTimeout(() => {
          steps.push({ ms: called - start, event: handled - start, frame: frame - start, called: called - start, end: performance.now() - start });
          step();
        }, 0);
      });
    };
    step();`, selector, KEYS);
  // The floor for a keystroke: a bare input outside the page's components, in the same view.
  await app.execute(`const bare = document.createElement('input');
    bare.id = 'bench-bare-input';
    bare.style.cssText = 'position:fixed;left:0;top:0;z-index:9999;width:200px';
    document.body.append(bare);`);
  // The three take turns, so none of them alone meets what the machine does at one time.
  // CPU time of the program (the window's process) and of its web process over each
  // run of keys, from /proc: where a key's time goes beside the page's own clock.
  const webProcess = descendants(app.pid).find((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`).includes('WebKitWebProcess');
    } catch {
      return false;
    }
  });
  const cpuMs = (pid) => {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    // utime + stime, in clock ticks of 10 ms (USER_HZ on Linux)
    return (Number(fields[11]) + Number(fields[12])) * 10;
  };
  const cpu = { field: [0, 0], bare: [0, 0], none: [0, 0] };
  const timed = async (which, run) => {
    const before = [cpuMs(app.pid), webProcess ? cpuMs(webProcess) : 0];
    const steps = await run;
    cpu[which][0] += cpuMs(app.pid) - before[0];
    cpu[which][1] += webProcess ? cpuMs(webProcess) - before[1] : 0;
    return steps;
  };
  const keys = [], bareKeys = [], noKeys = [];
  for (let round = 0; round < ROUNDS; round++) {
    await app.execute(`document.querySelector('[title="Rename collection"]').click();`);
    await app.waitForSelector('[aria-label="Collection name"]');
    keys.push(...(await timed('field', type('[aria-label="Collection name"]'))));
    // Focusing the bare input ends the rename.
    await app.execute(`document.getElementById('bench-bare-input').focus();`);
    bareKeys.push(...(await timed('bare', type('#bench-bare-input'))));
    noKeys.push(...(await timed('none', type(null))));
  }

  const best = Math.min(...docs.map((d) => d.ms));
  const median = [...docs.map((d) => d.ms)].sort((a, b) => a - b)[Math.floor(docs.length / 2)];
  const spread = (times) => {
    const sorted = [...times].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
    return { p50: at(0.5), p90: at(0.9), worst: sorted[sorted.length - 1], over: times.filter((ms) => ms > 16).length };
  };
  const ms = (steps) => steps.map((s) => s.ms);
  const field = spread(ms(keys));
  const bare = spread(ms(bareKeys));
  const none = spread(ms(noKeys));
  const line = (s) => `p50 ${s.p50.toFixed(1)} ms, p90 ${s.p90.toFixed(1)} ms, worst ${s.worst.toFixed(1)} ms, ${s.over} of ${KEYS * ROUNDS} over 16 ms`;
  console.log(`endpoints ${COUNT}; endpoints mounted after the click: ${docs[0].mounted}`);
  console.log(`Docs clicked to painted: best ${best.toFixed(1)} ms, median ${median.toFixed(1)} ms (goal ≤ 300 ms)`);
  console.log(`keystroke to paint: ${line(field)} (goal: none over 16 ms)`);
  const slow = keys.map((s, i) => [i, Math.round(s.ms)]).filter(([, t]) => t > 16);
  if (slow.length) console.log(`keystrokes over 16 ms [index, ms]: ${JSON.stringify(slow)}`);
  console.log(`a bare input in the same view: ${line(bare)}; ratio of the p50s ${(field.p50 / bare.p50).toFixed(2)}×`);
  console.log(`the same steps typing nothing: ${line(none)}`);
  // What a key costs apart from the frame clock. Work: its input event plus its
  // frame's style, layout and paint (frame callback to the end of that frame's work).
  // First frame: the frame that shows the key started within one 60 Hz period of the
  // key (1 ms for the timer's grain) and its work ended within the period after that
  // start, so no frame went by without the change. performance.now() here counts
  // whole milliseconds.
  const PERIOD = 1000 / 60;
  const cost = (steps, which) => {
    const work = spread(steps.map((s) => s.event + (s.end - s.called)));
    const wait = spread(steps.map((s) => s.frame));
    const first = steps.filter((s) => s.frame <= PERIOD + 1 && s.end - s.frame <= PERIOD + 1).length;
    return `work p50 ${work.p50.toFixed(1)} ms, p90 ${work.p90.toFixed(1)} ms, worst ${work.worst.toFixed(1)} ms, ${work.over} over 16 ms; ` +
      `key to its frame's start p50 ${wait.p50.toFixed(1)} ms, worst ${wait.worst.toFixed(1)} ms; in the first frame after the key: ${first} of ${steps.length}; ` +
      `CPU per step, web process ${(cpu[which][1] / steps.length).toFixed(1)} ms, program ${(cpu[which][0] / steps.length).toFixed(1)} ms`;
  };
  console.log(`the key's own cost, rename field: ${cost(keys, 'field')}`);
  console.log(`the key's own cost, bare input: ${cost(bareKeys, 'bare')}`);
  console.log(`the key's own cost, typing nothing: ${cost(noKeys, 'none')}`);
  console.log(`marked + DOMPurify over the ${COUNT} descriptions in the same page: ${floor.ms.toFixed(1)} ms`);
  console.log(`ratio, Docs painted / rendering every description: ${(median / floor.ms).toFixed(3)}×`);
} finally {
  await app.close();
}
