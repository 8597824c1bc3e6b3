// A 2,000-endpoint collection (a 2 KB markdown description, five query rows and
// a JSON body each) on the collection page of the real program: "Docs" clicked
// to painted, and keystroke to paint in the page's rename field, beside marked +
// DOMPurify over the same descriptions in the same web view and run.
// Run: TIVORO_BIN=build/tivoro node bench/docs_bench.mjs [endpoints]
// Goals: Docs painted within 300 ms; no keystroke over 16 ms.
//
// Painted is the second animation frame after the click once the first endpoint
// is in the document (the frame that shows it has been composed). Keystrokes
// (bench/key_steps.mjs) go into the rename field as real X key events (xdotool),
// beside a bare input added outside the page's components: a key's figure is its
// keydown to the end of the work of the next frame (its style, layout and paint;
// painted by the web process, before the window draws it), beside keydown to that
// frame's start and the key's work. The same steps
// are also typed by script (the value set and an input event, each key just after
// the last one's frame), beside the same steps typing nothing: a step that waits
// only for the next frame at 60 Hz measures up to 16.7 ms. Setting a focused
// field's value by script costs about 22 ms in this web view even in a page
// holding nothing else (bench/blank_input_bench.mjs), where a real key costs 2-3
// ms; the engine then repaints the whole view (in a window of a quarter of the
// area it costs 8 ms): those lines show that path's cost, not what a user meets.
// The floor renders every description once with the same two libraries set up
// as the page sets them up: the page's own renderer, bundled from its source into
// the page as a script of its own, so its cache is not the page's. The libraries'
// stock settings cost two to two and a half times as much in this web view: marked's setext
// heading rule, a large expression tried at every block, and DOMPurify's SVG and
// MathML profiles (see ui/docs/markdown.ts).
import { launch, SHELL, waitFor } from '../tests/e2e/lib/harness.js';
import { uiModulesScript } from './bundle_ui.mjs';
import { costLine, cpuMeter, KEY_STEPS_SCRIPT, pressKeys, latency, latencyLine, painted, webProcessOf } from './key_steps.mjs';

const COUNT = Number(process.argv[2] ?? 2000);
const KEYS = 40;
const ROUNDS = 3;
const KEY_DELAY_MS = 33;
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

  // Keys into the rename field, a bare input added outside the page's components
  // and, as a floor, the same steps typing nothing (bench/key_steps.mjs). Each round
  // types by script (the field's value set and an input event, each key just after
  // the last one's frame) and with real X key events (xdotool), one key per two
  // frames, the rate of the scripted steps.
  await app.execute(KEY_STEPS_SCRIPT);
  const typed = (selector) => app.executeAsync('const [selector, count, done] = arguments; window.__benchKeySteps.typed(selector, count).then(done);', selector, KEYS);
  const [win] = await app.programWindows();
  const pressed = (selector) => pressKeys(app, win, selector, KEYS, KEY_DELAY_MS);
  await app.execute(`const bare = document.createElement('input');
    bare.id = 'bench-bare-input';
    bare.style.cssText = 'position:fixed;left:0;top:0;z-index:9999;width:200px';
    document.body.append(bare);`);
  // CPU time of the program (the window's process) and of its web process over each
  // run of keys, from /proc: where a key's time goes beside the page's own clock.
  const cpu = cpuMeter(app.pid, webProcessOf(app.pid));
  const rename = async () => {
    await app.execute(`document.querySelector('[title="Rename collection"]').click();`);
    await app.waitForSelector('[aria-label="Collection name"]');
  };
  const steps = { field: [], bare: [], none: [], fieldKeys: [], bareKeys: [] };
  // The runs take turns, so none of them alone meets what the machine does at one time.
  for (let round = 0; round < ROUNDS; round++) {
    await rename();
    steps.field.push(...(await cpu.measure('field', typed('[aria-label="Collection name"]'))));
    // Focusing the bare input ends the rename.
    await app.execute(`document.getElementById('bench-bare-input').focus();`);
    steps.bare.push(...(await cpu.measure('bare', typed('#bench-bare-input'))));
    steps.none.push(...(await cpu.measure('none', typed(null))));
    steps.bareKeys.push(...(await cpu.measure('bareKeys', pressed('#bench-bare-input'))));
    await rename();
    steps.fieldKeys.push(...(await cpu.measure('fieldKeys', pressed('[aria-label="Collection name"]'))));
    await app.execute(`document.getElementById('bench-bare-input').focus();`);
  }

  const best = Math.min(...docs.map((d) => d.ms));
  const median = [...docs.map((d) => d.ms)].sort((a, b) => a - b)[Math.floor(docs.length / 2)];
  const of = KEYS * ROUNDS;
  const field = latency(steps.field);
  const fieldKeys = latency(steps.fieldKeys);
  console.log(`endpoints ${COUNT}; endpoints mounted after the click: ${docs[0].mounted}`);
  console.log(`Docs clicked to painted: best ${best.toFixed(1)} ms, median ${median.toFixed(1)} ms (goal ≤ 300 ms)`);
  const fieldPainted = painted(steps.fieldKeys);
  const barePainted = painted(steps.bareKeys);
  console.log(`real keys in the rename field, keydown to painted: ${latencyLine(fieldPainted, of)} (goal: none over 16 ms)`);
  const slow = steps.fieldKeys.map((s, i) => [i, Math.round(s.end)]).filter(([, t]) => t > 16);
  if (slow.length) console.log(`real keys painted after 16 ms [index, ms]: ${JSON.stringify(slow)}`);
  console.log(`real keys in a bare input in the same view, keydown to painted: ${latencyLine(barePainted, of)}; ratio of the p50s ${(fieldPainted.p50 / barePainted.p50).toFixed(2)}×`);
  console.log(`real keys, keydown to next frame: rename field ${latencyLine(fieldKeys, of)}; bare input ${latencyLine(latency(steps.bareKeys), of)}`);
  console.log(`keys set by script in the rename field: ${latencyLine(field, of)}`);
  console.log(`keys set by script in the bare input: ${latencyLine(latency(steps.bare), of)}; ratio of the p50s ${(field.p50 / latency(steps.bare).p50).toFixed(2)}×`);
  console.log(`the same steps typing nothing: ${latencyLine(latency(steps.none), of)}`);
  const names = { fieldKeys: 'real keys, rename field', bareKeys: 'real keys, bare input', field: 'by script, rename field', bare: 'by script, bare input', none: 'typing nothing' };
  for (const [which, name] of Object.entries(names)) console.log(`the key's own cost, ${name}: ${costLine(steps[which], cpu.totals[which])}`);
  console.log(`marked + DOMPurify over the ${COUNT} descriptions in the same page: ${floor.ms.toFixed(1)} ms`);
  console.log(`ratio, Docs painted / rendering every description: ${(median / floor.ms).toFixed(3)}×`);
} finally {
  await app.close();
}
