// A store value for views that may fall behind a little: a burst of actions
// (a traced run logs two per exchange) is drawn in few frames instead of once
// per action. Each draw waits a multiple of what the last one cost, so a view
// that is slow to paint (a large panel, a loaded machine) keeps taking only a
// small share of the main thread while the burst lasts.
import { useEffect, useState } from 'react';
import { useStore } from 'react-redux';
import type { RootState } from './store';
import { frameAfter, nextFrame } from './nextFrame';

/** A draw waits this many times what the last draw cost... */
const COST_FACTOR = 10;
/** ...but never longer than this, so a busy view still moves. */
const LONGEST_WAIT_MS = 3000;

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());


/**
 * `select`'s answer, re-read at most once per frame and, while changes keep
 * coming, after a pause of about ten times what drawing the last answer
 * cost. `drawAtOnce` tells which new answers must be drawn without delay (a
 * cleared list, say, so the view never shows what the user just removed).
 * Both functions must be stable.
 */
export function useFrameSelector<T>(select: (state: RootState) => T, drawAtOnce?: (value: T) => boolean): T {
  const store = useStore<RootState>();
  const [value, setValue] = useState(() => select(store.getState()));
  useEffect(() => {
    let cancel: (() => void) | null = null;
    let cancelMeasure: (() => void) | null = null;
    let drawn = select(store.getState());
    let lastDraw = Number.NEGATIVE_INFINITY;
    let cost = 0;
    const draw = () => {
      cancel = null;
      const started = now();
      lastDraw = started;
      drawn = select(store.getState());
      setValue(() => drawn);
      // The render runs after this frame and is painted in the next one; two
      // frames later both are done.
      cancelMeasure?.();
      cancelMeasure = nextFrame(() => {
        cancelMeasure = nextFrame(() => {
          cancelMeasure = null;
          cost = now() - started;
        });
      });
    };
    const unsubscribe = store.subscribe(() => {
      const next = select(store.getState());
      if (next === drawn) return;
      if (drawAtOnce?.(next)) {
        cancel?.();
        draw();
      } else if (cancel === null) {
        const wait = lastDraw + Math.min(LONGEST_WAIT_MS, cost * COST_FACTOR) - now();
        cancel = frameAfter(wait, draw);
      }
    });
    // What changed between the first render and the subscription.
    draw();
    return () => {
      unsubscribe();
      cancel?.();
      cancelMeasure?.();
    };
  }, [store, select, drawAtOnce]);
  return value;
}
