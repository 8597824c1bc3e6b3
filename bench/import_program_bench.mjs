// GitHub's OpenAPI description (13 MB, @octokit/openapi) imported through the
// dialog of the real program: file chosen to format detected, Import click to
// the collection's row in the sidebar, and the longest main-thread block in
// each phase, including the save that follows the import.
// Run: TIVORO_BIN=build/tivoro node bench/import_program_bench.mjs [rounds] [--trace]
// Goal: no main-thread block over about 200 ms.
//
// A block is the longest gap between ticks of a 5 ms page timer. The watch
// after the import runs until the collection's row is in the page database
// (the save comes after its debounce) and two seconds more, so persistence
// counts too. --trace prints every block over 30 ms with its start (ms after
// the watch began), to find what a block is.
import { createRequire } from 'node:module';
import { launch, SHELL, waitFor } from '../tests/e2e/lib/harness.js';

const args = process.argv.slice(2);
const TRACE = args.includes('--trace');
const ROUNDS = Number(args.find((a) => /^\d+$/.test(a)) ?? 3);
const benchRequire = createRequire(new URL('./package.json', import.meta.url));
const DESCRIPTION = benchRequire.resolve('@octokit/openapi/generated/api.github.com.json');
const DIALOG = '[role="dialog"][aria-label="Import"]';

const WATCH = `
  window.__benchWatch = (() => {
    const w = { start: performance.now(), last: performance.now(), max: 0, blocks: [] };
    w.timer = setInterval(() => {
      const now = performance.now();
      const gap = now - w.last;
      if (gap > w.max) w.max = gap;
      if (gap > 30) w.blocks.push({ at: Math.round(w.last - w.start), ms: Math.round(gap) });
      w.last = now;
    }, 5);
    return w;
  })();`;

const STOP = `const w = window.__benchWatch; clearInterval(w.timer);
  return { max: w.max, blocks: w.blocks, ms: performance.now() - w.start };`;

const SAVED = `const [id, done] = arguments; const open = indexedDB.open('Velkan_DB');
  open.onsuccess = () => {
    const db = open.result;
    try {
      const r = db.transaction('collections').objectStore('collections').count(id);
      r.onsuccess = () => { db.close(); done(r.result > 0); };
      r.onerror = () => { db.close(); done(false); };
    } catch { db.close(); done(false); }
  };
  open.onerror = () => done(false);`;

// The row is looked for from inside the page each frame, so the figure is not a
// WebDriver poll; a call gives up after 20 s so that none outlasts WebDriver's time-out.
const SHOWN = `const [before, done] = arguments;
  const known = new Set(before);
  const until = performance.now() + 20000;
  const look = () => {
    const added = window.__tivoroStore.getState().collections.collections.find((c) => !known.has(c.id));
    if (added && document.querySelector('[data-testid="tree-collection"][data-id="' + added.id + '"]')) {
      const count = added.requests.length + added.folders.reduce((n, f) => n + f.requests.length, 0);
      return done({ id: added.id, count, ms: performance.now() - window.__benchWatch.clickAt });
    }
    if (performance.now() > until) return done(null);
    requestAnimationFrame(look);
  };
  look();`;

function trace(label, figures) {
  if (TRACE) console.log(`  ${label}: blocks ${figures.blocks.map((b) => `${b.ms}@${b.at}`).join(' ') || 'none'}`);
}

const app = await launch('import-program-bench');
try {
  await app.waitForSelector(SHELL);
  await waitFor(() => app.execute('return !!window.__tivoroStore;'), { what: 'store' });
  const rounds = [];
  for (let round = 0; round < ROUNDS; round++) {
    await app.execute("window.dispatchEvent(new Event('__menu:import'));");
    await app.waitForSelector(DIALOG);
    const before = await app.execute('return window.__tivoroStore.getState().collections.collections.map((c) => c.id);');

    await app.execute(WATCH);
    const input = await app.session.findElement(`${DIALOG} [data-testid="import-file-input"]`);
    await app.session.typeIntoElement(input, DESCRIPTION);
    await waitFor(
      () => app.execute(`return [...document.querySelectorAll('${DIALOG} [aria-pressed="true"]')].some((b) => b.textContent.includes('OpenAPI'));`),
      { what: 'the format detected', timeoutMs: 60_000, intervalMs: 20 },
    );
    const detect = await app.execute(STOP);
    trace('detect', detect);

    await app.execute(WATCH);
    const button = await app.session.findElement(`${DIALOG} .tv-import-actions .tv-button-primary`);
    await app.execute('window.__benchWatch.clickAt = performance.now();');
    await app.session.clickElement(button);
    let shown = null;
    for (let tries = 0; !shown && tries < 10; tries++) shown = await app.executeAsync(SHOWN, before);
    if (!shown) throw new Error('the imported collection did not reach the sidebar');
    const importBlock = await app.execute('return window.__benchWatch.max;');
    await waitFor(() => app.executeAsync(SAVED, shown.id), { what: 'the collection saved', timeoutMs: 60_000, intervalMs: 200 });
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const after = await app.execute(STOP);
    trace(`import ${round + 1}`, after);
    rounds.push({ detectBlock: detect.max, ms: shown.ms, wholeBlock: after.max });
    console.log(
      `round ${round + 1}: detection block ${detect.max.toFixed(0)} ms; Import click to sidebar ${shown.ms.toFixed(0)} ms, ` +
        `longest block until shown ${importBlock.toFixed(0)} ms, until saved +2 s ${after.max.toFixed(0)} ms (${shown.count} requests)`,
    );
    await app.execute(`window.__tivoroStore.dispatch({ type: 'collections/deleteCollection', payload: arguments[0] });`, shown.id);
    await new Promise((resolve) => setTimeout(resolve, 1500));
  }
  const median = (key) => [...rounds.map((r) => r[key])].sort((a, b) => a - b)[Math.floor(rounds.length / 2)];
  console.log(
    `median of ${ROUNDS}: detection block ${median('detectBlock').toFixed(0)} ms; Import click to sidebar ${median('ms').toFixed(0)} ms; ` +
      `longest block ${median('wholeBlock').toFixed(0)} ms (goal ≤ 200 ms)`,
  );
} finally {
  await app.close();
}
