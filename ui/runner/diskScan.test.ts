import { afterEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({
  emit: null as ((payload: unknown) => void) | null,
  answer: null as null | ((value: unknown) => void),
  asked: 0,
}));
vi.mock('../bridge/desktopAPI', () => ({
  desktopAPI: () => ({
    onArtifactDiskScan: (callback: (payload: unknown) => void) => {
      api.emit = callback;
      return () => (api.emit = null);
    },
    artifactDiskScan: () => {
      // Asked only once the event is listened to.
      expect(api.emit).not.toBeNull();
      api.asked++;
      return new Promise((resolve) => (api.answer = resolve));
    },
  }),
}));

import { installDiskScanCapture, markDiskScanHandled, onDiskScan, resetDiskScanForTests } from './diskScan';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the start-up disk scan report', () => {
  afterEach(() => {
    resetDiskScanForTests();
    api.emit = null;
    api.answer = null;
    api.asked = 0;
  });

  it.each([
    ['the answer, when the event came before the page listened', [{ scanned: true, ids: ['a', 'b'] }], [['a', 'b']]],
    ['the event, when the scan had not run at the question', [{ scanned: false, ids: [] }, 'event:c'], [['c']]],
    ['the first of the event and the answer, once', ['event:a', { scanned: true, ids: ['a'] }], [['a']]],
    ['an empty report from a hostile answer', [{ scanned: true, ids: 'not a list' }], [[]]],
    ['nothing from an answer that is not a report', [null, 7], []],
  ])('is taken from %s', async (_what, steps, expected) => {
    const seen: unknown[][] = [];
    const stop = installDiskScanCapture();
    onDiskScan((ids) => seen.push(ids));
    for (const step of steps) {
      if (typeof step === 'string') api.emit?.([step.slice('event:'.length)]);
      else api.answer?.(step);
      await settle();
    }
    expect(api.asked).toBe(1);
    expect(seen).toEqual(expected);
    stop();
  });

  it('reaches a page that opens later, until one has reconciled it', async () => {
    installDiskScanCapture();
    api.answer?.({ scanned: true, ids: ['a'] });
    await settle();
    const first = vi.fn();
    onDiskScan(first)();
    expect(first).toHaveBeenCalledWith(['a']);
    markDiskScanHandled();
    const second = vi.fn();
    onDiskScan(second);
    api.emit?.(['a']);
    expect(second).not.toHaveBeenCalled();
  });
});
