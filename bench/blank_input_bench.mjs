// The floor of a keystroke in this web view: a page holding one focused input and
// nothing else, in the start-up bench's bare window (bench/bare_window.cpp: the
// program's window size and painting mode), on a private Xvfb display with openbox.
// Each round types into the input as bench/docs_bench.mjs types into the rename
// field (its value set by script, each key just after the last one's frame), the
// same steps into the input while it is not focused, the same steps typing nothing,
// and real X key events (xdotool) at one key per two frames, the rate of the
// scripted steps. The figures are those of bench/docs_bench.mjs, to be read beside it.
// Run: BARE_BIN=build/bare_window node bench/blank_input_bench.mjs
// WEBKIT_SKIA_ENABLE_CPU_RENDERING is set to 1 unless given, as the program sets it
// where GL would run in software.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, waitFor } from '../tests/e2e/lib/harness.js';
import { costLine, cpuMeter, KEY_STEPS_SCRIPT, latency, latencyLine, painted, webProcessOf } from './key_steps.mjs';

const BIN = process.env.BARE_BIN ?? 'build/bare_window';
const KEYS = 40;
const ROUNDS = 3;
const KEY_DELAY_MS = 33;

// F9, F6 and F8 start the scripted steps (focused, unfocused, nothing); F7 arms the
// count of real keys. Each run's steps come back through the bench probe's handler.
const driver = `(() => {
  const post = (o) => window.webkit.messageHandlers.tivorobench.postMessage(JSON.stringify(o));
  const field = document.getElementById('field');
  const runs = {
    F9: () => window.__benchKeySteps.typed('#field', ${KEYS}),
    F6: () => { field.blur(); return window.__benchKeySteps.typed('#field', ${KEYS}).finally(() => field.focus()); },
    F8: () => window.__benchKeySteps.typed(null, ${KEYS}),
  };
  document.addEventListener('keydown', (event) => {
    if (event.key === 'F7') {
      event.preventDefault();
      window.__benchKeySteps.pressed('#field', ${KEYS}).then((steps) => post({ phase: 'F7', steps }));
      requestAnimationFrame(() => post({ phase: 'armed' }));
    } else if (runs[event.key]) {
      event.preventDefault();
      // after the key's own release
      setTimeout(() => runs[event.key]().then((steps) => post({ phase: event.key, steps })), 100);
    }
  }, true);
  addEventListener('load', () => {
    field.focus();
    requestAnimationFrame(() => requestAnimationFrame(() => post({ phase: 'ready' })));
  });
})();`;

const page = `<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>Blank input</title>
<style>html,body{height:100%;margin:0;background:#16171b;color:#e6e7ea;font-family:sans-serif}
input{margin:24px;width:320px;font:600 20px sans-serif;padding:4px 8px;background:#1e1f24;color:inherit;border:1px solid #3a3b42;border-radius:6px}</style>
</head><body><div data-testid="app-shell"><input id="field" aria-label="Name" value="Bench"></div>
<script>${KEY_STEPS_SCRIPT}</script><script>${driver}</script></body></html>`;

const app = new App('blank-input');
try {
  await app.startDisplay();
  const file = join(app.root, 'blank-input.html');
  writeFileSync(file, page);
  Object.assign(app.env, { TIVORO_BENCH: '1', TIVORO_BARE_PAGE: file });
  app.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ??= '1';
  const child = app.spawn(BIN, [], { stdio: ['ignore', undefined, 'pipe'] });
  child.stderr.setEncoding('utf8');
  const messages = [];
  let buffered = '';
  child.stderr.on('data', (chunk) => {
    buffered += chunk;
    for (let end; (end = buffered.indexOf('\n')) >= 0; buffered = buffered.slice(end + 1)) {
      const line = buffered.slice(0, end);
      if (!line.startsWith('tivoro-bench {')) continue;
      messages.push(JSON.parse(line.slice('tivoro-bench '.length, line.lastIndexOf(' '))));
    }
  });
  const message = (phase) => waitFor(() => {
    const at = messages.findIndex((m) => m.phase === phase);
    return at >= 0 && messages.splice(at, 1)[0];
  }, { what: `the page's ${phase}`, intervalMs: 20, timeoutMs: 30_000 });

  await message('ready');
  const [win] = (await app.x('xdotool', 'search', '--sync', '--onlyvisible', '--pid', String(child.pid))).trim().split('\n');
  await app.x('xdotool', 'windowfocus', '--sync', win);
  const cpu = cpuMeter(child.pid, webProcessOf(child.pid));
  const key = (name) => app.x('xdotool', 'key', '--clearmodifiers', name);
  const steps = { F9: [], F6: [], F8: [], F7: [] };
  const text = 'abcdefghij'.repeat(KEYS / 10);
  for (let round = 0; round < ROUNDS; round++) {
    for (const phase of ['F9', 'F6', 'F8']) {
      await key(phase);
      steps[phase].push(...(await cpu.measure(phase, message(phase))).steps);
    }
    await key('F7');
    await message('armed');
    const typed = app.x('xdotool', 'type', '--delay', String(KEY_DELAY_MS), text);
    steps.F7.push(...(await cpu.measure('F7', message('F7'))).steps);
    await typed;
  }

  const names = {
    F9: 'focused input, value set by script',
    F6: 'the same input not focused',
    F8: 'the same steps typing nothing',
    F7: `focused input, real keys every ${KEY_DELAY_MS} ms`,
  };
  for (const [phase, name] of Object.entries(names)) {
    console.log(`${name}: key to next frame ${latencyLine(latency(steps[phase]), KEYS * ROUNDS)}`);
    console.log(`  key to painted ${latencyLine(painted(steps[phase]), KEYS * ROUNDS)}`);
    console.log(`  ${costLine(steps[phase], cpu.totals[phase])}`);
  }
} finally {
  await app.close();
}
