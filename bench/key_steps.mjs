// Keystrokes timed to the next frame, for the benches that type into a page, and
// the figures made of them.
//
// A step is one key: from the key to the next frame after it (`ms`), beside its
// frame's start (the frame callback's time stamp), the end of that frame's work
// (a timer set in the frame callback fires once the frame's style, layout and
// paint are done; not a MessageChannel, whose messages go through the UI process
// and wait behind its drawing) and the time its input event took, so the key's
// own cost can be told from the wait for the frame.
import { readFileSync, readlinkSync } from 'node:fs';
import { descendants } from '../tests/e2e/lib/harness.js';

/**
 * Run in the page once: `window.__benchKeySteps`.
 * `typed(selector, count)`: each key sets the field's value and sends it an input
 * event, as typing does for the page's code, the next one just after the frame of
 * the last; with no selector the same steps change nothing (the wait for the frame
 * alone). `pressed(selector, count)`: the keys come from outside (real key events),
 * each timed from its keydown in the field; resolves once `count` of them are shown.
 */
export const KEY_STEPS_SCRIPT = `(() => {
  const frameOf = (steps, start, handled) => new Promise((resolve) => requestAnimationFrame((frame) => {
    const called = performance.now();
    setTimeout(() => {
      steps.push({ ms: called - start, event: handled - start, frame: frame - start, called: called - start, end: performance.now() - start });
      resolve();
    }, 0);
  }));
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  window.__benchKeySteps = {
    async typed(selector, count) {
      const input = selector && document.querySelector(selector);
      const steps = [];
      let text = 'Bench';
      while (steps.length < count) {
        text += 'abcdefghij'[steps.length % 10];
        const start = performance.now();
        if (input) {
          set.call(input, text);
          input.dispatchEvent(new Event('input', { bubbles: true }));
        }
        await frameOf(steps, start, performance.now());
      }
      return steps;
    },
    pressed(selector, count) {
      const input = document.querySelector(selector);
      const steps = [];
      return new Promise((resolve) => {
        let start = 0;
        const down = () => {
          start = performance.now();
        };
        const typed = () => {
          frameOf(steps, start, performance.now()).then(() => {
            if (steps.length !== count) return;
            input.removeEventListener('keydown', down, true);
            input.removeEventListener('input', typed, true);
            resolve(steps);
          });
        };
        input.addEventListener('keydown', down, true);
        input.addEventListener('input', typed, true);
      });
    },
  };
})();`;

/**
 * Types `count` real X keys (xdotool, one every `delayMs`) into the field `selector` of the
 * program's window `win`, after KEY_STEPS_SCRIPT ran in the page; resolves to their steps.
 */
export async function pressKeys(app, win, selector, count, delayMs) {
  await app.execute('window.__benchPressed = window.__benchKeySteps.pressed(arguments[0], arguments[1]);', selector, count);
  await app.x('xdotool', 'windowfocus', '--sync', win);
  await app.x('xdotool', 'type', '--delay', String(delayMs), 'abcdefghij'.repeat(Math.ceil(count / 10)).slice(0, count));
  return app.executeAsync('window.__benchPressed.then(arguments[0]);');
}

/** The web process among `pid`'s descendants, or undefined. */
export function webProcessOf(pid) {
  return descendants(pid).find((child) => {
    try {
      return readlinkSync(`/proc/${child}/exe`).includes('WebKitWebProcess');
    } catch {
      return false;
    }
  });
}

/** CPU time (user + system) of a process so far, in ms, from /proc. */
export function cpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  // utime + stime, in clock ticks of 10 ms (USER_HZ on Linux)
  return (Number(fields[11]) + Number(fields[12])) * 10;
}

/**
 * Sums the CPU time of the program and of its web process over each run of keys:
 * `cpu.measure(which, promise)` resolves to the promise's steps.
 */
export function cpuMeter(programPid, webPid) {
  const totals = {};
  return {
    totals,
    async measure(which, run) {
      const before = [cpuMs(programPid), webPid ? cpuMs(webPid) : 0];
      const steps = await run;
      const total = (totals[which] ??= { program: 0, web: 0 });
      total.program += cpuMs(programPid) - before[0];
      total.web += webPid ? cpuMs(webPid) - before[1] : 0;
      return steps;
    },
  };
}

export function spread(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
  return { p50: at(0.5), p90: at(0.9), worst: sorted[sorted.length - 1], over: times.filter((ms) => ms > 16).length };
}

/** Key to next frame. */
export const latency = (steps) => spread(steps.map((s) => s.ms));
/** Key to the end of the work of the frame after it: the key painted by the web process. */
export const painted = (steps) => spread(steps.map((s) => s.end));

export const latencyLine = (s, of) =>
  `p50 ${s.p50.toFixed(1)} ms, p90 ${s.p90.toFixed(1)} ms, worst ${s.worst.toFixed(1)} ms, ${s.over} of ${of} over 16 ms`;

const PERIOD = 1000 / 60;

/**
 * What a key costs apart from the frame clock. Work: its input event plus its
 * frame's style, layout and paint (frame callback to the end of that frame's work).
 * First frame: the frame that shows the key started within one 60 Hz period of the
 * key (1 ms for the timer's grain) and its work ended within the period after that
 * start, so no frame went by without the change. performance.now() in WebKit
 * counts whole milliseconds. `cpu` is { program, web } over these steps.
 */
export function costLine(steps, cpu) {
  const work = spread(steps.map((s) => s.event + (s.end - s.called)));
  const wait = spread(steps.map((s) => s.frame));
  const first = steps.filter((s) => s.frame <= PERIOD + 1 && s.end - s.frame <= PERIOD + 1).length;
  return `work p50 ${work.p50.toFixed(1)} ms, p90 ${work.p90.toFixed(1)} ms, worst ${work.worst.toFixed(1)} ms, ${work.over} over 16 ms; ` +
    `key to its frame's start p50 ${wait.p50.toFixed(1)} ms, worst ${wait.worst.toFixed(1)} ms; in the first frame after the key: ${first} of ${steps.length}; ` +
    `CPU per step, web process ${(cpu.web / steps.length).toFixed(1)} ms, program ${(cpu.program / steps.length).toFixed(1)} ms`;
}
