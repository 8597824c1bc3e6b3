import { useCallback, useRef, useState } from 'react';

interface Watch {
  root: HTMLElement | null;
  /** Measures whether the strip overflows; a pending frame's id while a measure waits for one. */
  measure: (() => void) | null;
  measureFrame: number;
  /** Each mounted entry by its key, so finding the active one reads no other. */
  byKey: Map<string, HTMLElement>;
}

/** Below this share of its width in view, an entry counts as not fully visible. */
const FULLY_VISIBLE = 0.99;

/**
 * Which entries of a scrolling strip are not fully visible, and whether the
 * strip overflows. Visibility is read from the layout only when a menu asks:
 * an observer on every entry cost each frame that moved the strip (a close at
 * the end of 200 tabs) a pass over all of them, about the time of the rest of
 * the frame's rendering. Entries join and leave through `entryRef` as they
 * mount and unmount; scrolling the strip re-renders nothing.
 */
export function useHiddenTabs() {
  const [overflows, setOverflows] = useState(false);
  const watch = useRef<Watch>({ root: null, measure: null, measureFrame: 0, byKey: new Map() });

  const rootRef = useCallback((root: HTMLElement | null) => {
    if (!root) return;
    const w = watch.current;
    w.root = root;
    const measure = () => setOverflows(root.scrollWidth - root.clientWidth > 1);
    w.measure = measure;
    measure();
    // The strip resizes with the window; entries joining or leaving measure again in their frame.
    const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    ro?.observe(root);
    window.addEventListener('resize', measure);
    return () => {
      w.root = null;
      w.measure = null;
      if (w.measureFrame) cancelAnimationFrame(w.measureFrame);
      w.measureFrame = 0;
      ro?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, []);

  const entryRef = useCallback((el: HTMLElement | null) => {
    if (!el) return;
    const w = watch.current;
    // Once a frame however many entries change: the layout read is the one that frame does anyway.
    const measureSoon = () => {
      if (w.measureFrame || !w.measure || typeof requestAnimationFrame === 'undefined') return;
      w.measureFrame = requestAnimationFrame(() => {
        w.measureFrame = 0;
        w.measure?.();
      });
    };
    const key = el.dataset.tabKey;
    if (key) w.byKey.set(key, el);
    measureSoon();
    return () => {
      if (key && w.byKey.get(key) === el) w.byKey.delete(key);
      measureSoon();
    };
  }, []);

  /** The keys of the entries not fully visible, in strip order; none when the strip does not overflow. */
  const hiddenKeys = useCallback((): string[] => {
    const { root } = watch.current;
    if (!root || root.scrollWidth - root.clientWidth <= 1) return [];
    const view = root.getBoundingClientRect();
    const keys: string[] = [];
    for (const el of Array.from(root.querySelectorAll<HTMLElement>('[data-tab-key]'))) {
      const rect = el.getBoundingClientRect();
      const shown = Math.max(0, Math.min(rect.right, view.right) - Math.max(rect.left, view.left));
      if (rect.width > 0 && shown / rect.width < FULLY_VISIBLE && el.dataset.tabKey) keys.push(el.dataset.tabKey);
    }
    return keys;
  }, []);

  const strip = useCallback(() => watch.current.root, []);
  const entryOf = useCallback((key: string) => watch.current.byKey.get(key) ?? null, []);

  return { rootRef, entryRef, hiddenKeys, strip, entryOf, overflows };
}

/** Scrolls `el` into the strip's visible part with an 8 px margin. */
export function scrollEntryIntoView(scroller: HTMLElement, el: HTMLElement, alignStart = false) {
  const view = scroller.getBoundingClientRect();
  const rect = el.getBoundingClientRect();
  const left = rect.left - view.left + scroller.scrollLeft;
  const right = left + rect.width;
  if (alignStart || left < scroller.scrollLeft) scroller.scrollTo?.({ left: Math.max(0, left - 8), behavior: 'smooth' });
  else if (right > scroller.scrollLeft + scroller.clientWidth)
    scroller.scrollTo?.({ left: right + 8 - scroller.clientWidth, behavior: 'smooth' });
}
