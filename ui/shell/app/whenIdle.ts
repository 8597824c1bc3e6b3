import { afterNextPaint } from '../../store/nextFrame';

/**
 * Runs `callback` once the page has painted and is idle: in an idle period where the engine
 * offers them (at the latest after `timeoutMs`), else `timeoutMs` after that paint. Answers the cancel.
 */
export function whenIdle(callback: () => void, timeoutMs = 1000): () => void {
  let cancelLater = () => {};
  const cancelPaint = afterNextPaint(() => {
    if (typeof requestIdleCallback === 'function') {
      const id = requestIdleCallback(() => callback(), { timeout: timeoutMs });
      cancelLater = () => cancelIdleCallback(id);
    } else {
      const id = setTimeout(callback, timeoutMs);
      cancelLater = () => clearTimeout(id);
    }
  });
  return () => {
    cancelPaint();
    cancelLater();
  };
}
