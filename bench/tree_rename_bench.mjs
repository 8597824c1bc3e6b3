// Keystroke to paint in the sidebar tree's rename field of the real program, beside
// a bare input added outside the page's components in the same view and run.
// Run: TIVORO_BIN=build/tivoro node bench/tree_rename_bench.mjs [requests, default 200]
// Goal: no keystroke over 16 ms.
//
// One collection of `requests` requests is open in the tree; a request's rename is
// started from its context menu and real X key events (xdotool, one every 33 ms)
// are typed into the field. A key's figure is its keydown to the end of the work of
// the next frame (bench/key_steps.mjs), beside keydown to that frame's start, the
// key's own work and the CPU time of the program and its web process per key.
import { launch, SHELL, waitFor } from '../tests/e2e/lib/harness.js';
import { costLine, cpuMeter, KEY_STEPS_SCRIPT, pressKeys, latencyLine, painted, webProcessOf } from './key_steps.mjs';

const COUNT = Number(process.argv[2] ?? 200);
const KEYS = 40;
const ROUNDS = 3;
const KEY_DELAY_MS = 33;
const FIELD = '[data-testid="tree-rename-input"]';

const requests = Array.from({ length: COUNT }, (_, i) => ({
  id: `r${i}`, name: `Endpoint ${i}`, method: i % 2 ? 'POST' : 'GET', url: `{{baseUrl}}/shelves/${i}/items`,
  params: [], headers: [], body: { type: 'none' }, auth: { type: 'inherit' },
}));

const app = await launch('tree-rename-bench');
try {
  await app.waitForSelector(SHELL);
  await waitFor(() => app.execute('return !!window.__tivoroStore;'), { what: 'store' });
  const workspaceId = await app.execute('return window.__tivoroStore.getState().workspaces.activeId;');
  await app.execute(`const s = window.__tivoroStore;
    s.dispatch({ type: 'collections/importCollection', payload: arguments[0] });
    s.dispatch({ type: 'settings/setSidebarSection', payload: { id: 'bench', open: true } });`, {
    id: 'bench', name: 'Bench', workspaceId, requests, folders: [],
  });
  const row = '[data-testid="tree-request"][data-id="r3"]';
  await app.waitForSelector(row);

  await app.execute(KEY_STEPS_SCRIPT);
  await app.execute(`const bare = document.createElement('input');
    bare.id = 'bench-bare-input';
    bare.style.cssText = 'position:fixed;left:0;top:0;z-index:9999;width:200px';
    document.body.append(bare);`);
  const [win] = await app.programWindows();
  const pressed = (selector) => pressKeys(app, win, selector, KEYS, KEY_DELAY_MS);
  // The rename starts from the row's context menu, as a user starts it.
  const rename = async () => {
    await app.execute(`const row = document.querySelector(arguments[0]);
      const box = row.getBoundingClientRect();
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,
        clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 }));`, row);
    await app.waitForSelector('[data-testid="menu-rename"]');
    await app.execute(`document.querySelector('[data-testid="menu-rename"]').click();`);
    await app.waitForSelector(FIELD);
    await waitFor(() => app.execute('return document.activeElement === document.querySelector(arguments[0]);', FIELD), { what: 'the rename field focused' });
  };
  const cpu = cpuMeter(app.pid, webProcessOf(app.pid));
  const steps = { field: [], bare: [] };
  // The runs take turns, so neither alone meets what the machine does at one time.
  for (let round = 0; round < ROUNDS; round++) {
    await rename();
    steps.field.push(...(await cpu.measure('field', pressed(FIELD))));
    // Focusing the bare input ends the rename (a blur commits it).
    await app.execute(`document.getElementById('bench-bare-input').focus();`);
    await waitFor(() => app.execute('return !document.querySelector(arguments[0]);', FIELD), { what: 'the rename ended' });
    steps.bare.push(...(await cpu.measure('bare', pressed('#bench-bare-input'))));
  }
  const renamed = await app.execute(`return window.__tivoroStore.getState().collections.collections.find((c) => c.id === 'bench').requests[3].name;`);

  const of = KEYS * ROUNDS;
  const fieldPainted = painted(steps.field);
  const barePainted = painted(steps.bare);
  console.log(`requests in the tree ${COUNT}; the renamed request's name is ${renamed.length} characters long`);
  console.log(`real keys in the tree's rename field, keydown to painted: ${latencyLine(fieldPainted, of)} (goal: none over 16 ms)`);
  console.log(`real keys in a bare input in the same view, keydown to painted: ${latencyLine(barePainted, of)}; ratio of the p50s ${(fieldPainted.p50 / barePainted.p50).toFixed(2)}×`);
  console.log(`the key's own cost, rename field: ${costLine(steps.field, cpu.totals.field)}`);
  console.log(`the key's own cost, bare input: ${costLine(steps.bare, cpu.totals.bare)}`);
} finally {
  await app.close();
}
process.exit(0);
