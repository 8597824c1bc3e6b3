import { describe, expect, it } from 'vitest';
import { GUESS_PX, WINDOW_FROM, stripRuns, type StripRun } from './stripWindow';

const keys = (n: number) => Array.from({ length: n }, (_, i) => `t${i}`);
const drawn = (runs: StripRun[]) => runs.filter((r) => r.kind === 'entry').map((r) => r.key);
const gaps = (runs: StripRun[]) => runs.filter((r) => r.kind === 'gap').map((r) => (r as { width: number }).width);

describe('the drawn part of the strip', () => {
  const n = 100;
  // 100 px wide entries where measured, the guess elsewhere.
  const measured = (key: string) => (Number(key.slice(1)) < 50 ? 100 : undefined);
  it.each([
    ['few entries draw all', WINDOW_FROM - 1, { left: 5000, width: 500 }, null, WINDOW_FROM - 1, []],
    ['a strip not laid out yet draws all', n, { left: 0, width: 0 }, null, n, []],
    ['no view yet draws all', n, null, null, n, []],
    // Drawn while within 800 px of the view [1000, 1500]: 200..2300 px, entries 2..22.
    ['the view and its margins', n, { left: 1000, width: 500 }, null, 21, [200, 27 * 100 + 50 * GUESS_PX]],
    ['the active entry far right is drawn between two gaps', n, { left: 1000, width: 500 }, 't90', 22, [200, 27 * 100 + 40 * GUESS_PX, 9 * GUESS_PX]],
    ['the active entry far left needs no gap before it', n, { left: 1000, width: 500 }, 't0', 22, [100, 27 * 100 + 50 * GUESS_PX]],
  ])('%s', (_name, count, view, pinned, drawnCount, gapWidths) => {
    const runs = stripRuns(keys(count), view, measured, pinned);
    expect(drawn(runs)).toHaveLength(drawnCount);
    expect(gaps(runs)).toEqual(gapWidths);
    if (pinned) expect(drawn(runs)).toContain(pinned);
    // Every entry is drawn or inside exactly one gap, in order.
    const total = runs.reduce((sum, r) => sum + (r.kind === 'gap' ? r.width : (measured(r.key) ?? GUESS_PX)), 0);
    expect(total).toBe(keys(count).reduce((sum, k) => sum + (measured(k) ?? GUESS_PX), 0));
  });
});
