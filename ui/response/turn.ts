/** A zero timer's turn: it runs after the timers already due, which a message to oneself may not. */
export const afterTimers = (): Promise<void> => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * A turn of the event loop. A chain of zero timers is held back a few
 * milliseconds a link, which over a thousand turns adds whole seconds; a
 * message to oneself is not.
 */
function makePause(): () => Promise<void> {
  if (typeof MessageChannel === 'undefined') return afterTimers;
  const channel = new MessageChannel();
  const waiting: Array<() => void> = [];
  channel.port1.onmessage = () => waiting.shift()?.();
  // Node's ports would keep a test run alive; the page's have no such method.
  (channel.port1 as { unref?: () => void }).unref?.();
  return () =>
    new Promise<void>((resolve) => {
      waiting.push(resolve);
      channel.port2.postMessage(null);
    });
}

let sharedPause: (() => Promise<void>) | null = null;

/** Resolves after the event loop has had a turn (timers, input, drawing). */
export const pause = (): Promise<void> => (sharedPause ??= makePause())();

/** How long a wait for the next frame may last where none comes (a hidden window draws none). */
export const FRAME_WAIT_MS = 50;

/**
 * Resolves in a turn of its own after the page has drawn its next frame.
 * Work started then never shares a stretch of the page's thread with the
 * drawing of what changed before it.
 */
export function afterNextFrame(): Promise<void> {
  if (typeof requestAnimationFrame !== 'function') return pause();
  return new Promise<void>((resolve) => {
    let settled = false;
    const go = () => {
      if (settled) return;
      settled = true;
      clearTimeout(fallback);
      // Frame callbacks run just before the drawing; a timer set in one runs after it.
      setTimeout(resolve, 0);
    };
    const fallback = setTimeout(go, FRAME_WAIT_MS);
    requestAnimationFrame(go);
  });
}
