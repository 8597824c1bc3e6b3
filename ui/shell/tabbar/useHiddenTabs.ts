import { useCallback, useRef, useState } from 'react';

interface Watch {
  root: HTMLElement | null;
  io: IntersectionObserver | null;
  /** Measures whether the strip overflows; a pending frame's id while a measure waits for one. */
  measure: (() => void) | null;
  measureFrame: number;
  entries: Set<HTMLElement>;
  /** Each mounted entry by its key, so finding the active one reads no other. */
  byKey: Map<string, HTMLElement>;
  /** Whether each watched entry was last reported fully visible. */
  full: Map<HTMLElement, boolean>;
}

/**
 * Which entries of a scrolling strip are not fully visible, and whether the
 * strip overflows. One observer lives as long as the strip; entries join and
 * leave it through `entryRef` as they mount and unmount, so opening or closing
 * a tab observes one element rather than all of them again. Visibility is kept
 * outside React state: scrolling the strip re-renders nothing, and
 * `hiddenKeys` reads the latest reports when a menu asks.
 */
export function useHiddenTabs() {
  const [overflows, setOverflows] = useState(false);
  const watch = useRef<Watch>({ root: null, io: null, measure: null, measureFrame: 0, entries: new Set(), byKey: new Map(), full: new Map() });

  const rootRef = useCallback((root: HTMLElement | null) => {
    if (!root) return;
    const w = watch.current;
    w.root = root;
    if (typeof IntersectionObserver !== 'undefined') {
      w.io = new IntersectionObserver(
        (reports) => {
          for (const report of reports) {
            const el = report.target as HTMLElement;
            // A report can arrive after its entry left the strip.
            if (w.entries.has(el)) w.full.set(el, report.intersectionRatio >= 0.99);
          }
        },
        { root, threshold: [0, 0.99, 1] },
      );
      for (const el of w.entries) w.io.observe(el);
    }
    const measure = () => setOverflows(root.scrollWidth - root.clientWidth > 1);
    w.measure = measure;
    measure();
    // The strip resizes with the window; entries joining or leaving measure again in their frame.
    const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    ro?.observe(root);
    window.addEventListener('resize', measure);
    return () => {
      w.io?.disconnect();
      w.io = null;
      w.root = null;
      w.measure = null;
      if (w.measureFrame) cancelAnimationFrame(w.measureFrame);
      w.measureFrame = 0;
      w.full.clear();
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
    w.entries.add(el);
    if (key) w.byKey.set(key, el);
    w.io?.observe(el);
    measureSoon();
    return () => {
      w.entries.delete(el);
      if (key && w.byKey.get(key) === el) w.byKey.delete(key);
      w.full.delete(el);
      w.io?.unobserve(el);
      measureSoon();
    };
  }, []);

  /** The keys of the entries not fully visible, in strip order; none when the strip does not overflow. */
  const hiddenKeys = useCallback((): string[] => {
    const { root, full } = watch.current;
    if (!root || root.scrollWidth - root.clientWidth <= 1) return [];
    const keys: string[] = [];
    for (const el of Array.from(root.querySelectorAll<HTMLElement>('[data-tab-key]'))) {
      if (full.get(el) === false && el.dataset.tabKey) keys.push(el.dataset.tabKey);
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
