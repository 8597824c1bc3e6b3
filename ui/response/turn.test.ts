import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { afterNextFrame, FRAME_WAIT_MS } from './turn';

describe('afterNextFrame', () => {
  let frames: Array<() => void>;

  beforeEach(() => {
    vi.useFakeTimers();
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (callback: () => void) => frames.push(callback));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  const watch = () => {
    const state = { resolved: false };
    void afterNextFrame().then(() => (state.resolved = true));
    return state;
  };

  it('resolves in a timer turn after the frame is drawn, not in the frame callback', async () => {
    const state = watch();
    await vi.advanceTimersByTimeAsync(FRAME_WAIT_MS - 1);
    expect(state.resolved).toBe(false);
    expect(frames).toHaveLength(1);
    frames[0]();
    await Promise.resolve();
    expect(state.resolved).toBe(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(state.resolved).toBe(true);
  });

  it('goes on where no frame comes, as in a hidden window, and a late frame changes nothing', async () => {
    const state = watch();
    await vi.advanceTimersByTimeAsync(FRAME_WAIT_MS + 1);
    expect(state.resolved).toBe(true);
    frames[0]();
    expect(vi.getTimerCount()).toBe(0);
  });
});
