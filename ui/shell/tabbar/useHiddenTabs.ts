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
  /** Each entry's width when last reported, kept after it leaves so the row's gaps can stand in for it. */
  widths: Map<string, number>;
  /** Told the strip's scroll position and width after a resize or a scroll, once a frame. */
  onView: ((left: number, width: number) => void) | null;
  viewFrame: number;
}

/**
 * Which entries of a scrolling strip are not fully visible, and whether the
 * strip overflows. One observer lives as long as the strip; entries join and
 * leave it through `entryRef` as they mount and unmount, so opening or closing
 * a tab observes one element rather than all of them again. Visibility is kept
 * outside React state: scrolling the strip re-renders nothing, and
 * `hiddenKeys` reads the latest reports when a menu asks.
 */
export function useHiddenTabs(onView?: (left: number, width: number) => void) {
  const [overflows, setOverflows] = useState(false);
  const watch = useRef<Watch>({
    root: null,
    io: null,
    measure: null,
    measureFrame: 0,
    entries: new Set(),
    byKey: new Map(),
    full: new Map(),
    widths: new Map(),
    onView: null,
    viewFrame: 0,
  });
  watch.current.onView = onView ?? null;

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
            if (!w.entries.has(el)) continue;
            w.full.set(el, report.intersectionRatio >= 0.99);
            const width = report.boundingClientRect?.width;
            if (width && el.dataset.tabKey) w.widths.set(el.dataset.tabKey, width);
          }
        },
        { root, threshold: [0, 0.99, 1] },
      );
      for (const el of w.entries) w.io.observe(el);
    }
    const measure = () => {
      setOverflows(root.scrollWidth - root.clientWidth > 1);
      w.onView?.(root.scrollLeft, root.clientWidth);
    };
    w.measure = measure;
    measure();
    const onScroll = () => {
      if (w.viewFrame || typeof requestAnimationFrame === 'undefined') return;
      w.viewFrame = requestAnimationFrame(() => {
        w.viewFrame = 0;
        w.onView?.(root.scrollLeft, root.clientWidth);
      });
    };
    root.addEventListener('scroll', onScroll, { passive: true });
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
      if (w.viewFrame) cancelAnimationFrame(w.viewFrame);
      w.viewFrame = 0;
      root.removeEventListener('scroll', onScroll);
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

  /**
   * The keys of `order` not fully visible, in its order: the drawn entries last reported so, and
   * every entry not drawn (it lies beyond the strip's view); none when the strip does not overflow.
   */
  const hiddenKeys = useCallback((order: string[]): string[] => {
    const { root, full, byKey } = watch.current;
    if (!root || root.scrollWidth - root.clientWidth <= 1) return [];
    return order.filter((key) => {
      const el = byKey.get(key);
      return el ? full.get(el) === false : true;
    });
  }, []);
  const widthOf = useCallback((key: string) => watch.current.widths.get(key), []);

  const strip = useCallback(() => watch.current.root, []);
  const entryOf = useCallback((key: string) => watch.current.byKey.get(key) ?? null, []);

  return { rootRef, entryRef, hiddenKeys, strip, entryOf, widthOf, overflows };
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
