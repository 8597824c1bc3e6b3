/** Below this many entries the strip draws them all: drawing them costs less than keeping a window. */
export const WINDOW_FROM = 64;
/** The width assumed for an entry not drawn yet (entries are 200 px at most). */
export const GUESS_PX = 140;

export interface StripView {
  left: number;
  width: number;
}

export type StripRun = { kind: 'entry'; key: string } | { kind: 'gap'; key: string; width: number };

/** How far beyond each edge of the strip's view entries are still drawn. */
export const marginOf = (view: StripView) => Math.max(view.width, 800);

/**
 * The strip's row as drawn: the entries within a margin of the visible part,
 * and `pinned` (the active entry) wherever it is; each run of entries between
 * them is one box as wide as they are, from their last drawn widths. Before
 * the strip has a width, or with few entries, every entry is drawn.
 */
export function stripRuns(keys: string[], view: StripView | null, widthOf: (key: string) => number | undefined, pinned: string | null): StripRun[] {
  if (keys.length < WINDOW_FROM || !view || view.width <= 0) return keys.map((key) => ({ kind: 'entry', key }));
  const margin = marginOf(view);
  const lo = view.left - margin;
  const hi = view.left + view.width + margin;
  const runs: StripRun[] = [];
  let gap: { kind: 'gap'; key: string; width: number } | null = null;
  let x = 0;
  for (const key of keys) {
    const w = widthOf(key) ?? GUESS_PX;
    if ((x + w > lo && x < hi) || key === pinned) {
      gap = null;
      runs.push({ kind: 'entry', key });
    } else if (gap) gap.width += w;
    else runs.push((gap = { kind: 'gap', key: `gap:${key}`, width: w }));
    x += w;
  }
  return runs;
}
