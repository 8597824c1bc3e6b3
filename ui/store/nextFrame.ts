/** Runs `callback` before the next paint (or soon, where nothing paints); answers the cancel. */
export function nextFrame(callback: () => void): () => void {
  if (typeof requestAnimationFrame === 'function') {
    const id = requestAnimationFrame(callback);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(callback, 16);
  return () => clearTimeout(id);
}

/** Runs `callback` in the first frame at least `ms` from now (the next frame when `ms` is not above 0); answers the cancel. */
export function frameAfter(ms: number, callback: () => void): () => void {
  if (!(ms > 0)) return nextFrame(callback);
  let cancelFrame: (() => void) | null = null;
  const timer = setTimeout(() => (cancelFrame = nextFrame(callback)), ms);
  return () => {
    clearTimeout(timer);
    cancelFrame?.();
  };
}

/** Runs `callback` once the next frame has painted, so its work never holds that frame back; answers the cancel. */
export function afterNextPaint(callback: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancelFrame = nextFrame(() => {
    timer = setTimeout(callback, 0);
  });
  return () => {
    cancelFrame();
    clearTimeout(timer);
  };
}
