// Costly mounts spread over frames: each waiting view gets its turn in a frame
// of its own, so a stream that settles with many entries open does not build
// all their editors in one stretch of the page's thread.
import { useEffect, useState } from 'react';
import { afterNextFrame } from '../../response/turn';

const waiting: Array<() => void> = [];
let running = false;

async function grantInTurn(): Promise<void> {
  running = true;
  try {
    while (waiting.length > 0) {
      await afterNextFrame();
      waiting.shift()?.();
    }
  } finally {
    running = false;
  }
}

/** Asks for a frame of its own; the returned function withdraws the request. */
export function requestFrameSlot(grant: () => void): () => void {
  waiting.push(grant);
  if (!running) void grantInTurn();
  return () => {
    const at = waiting.indexOf(grant);
    if (at >= 0) waiting.splice(at, 1);
  };
}

/** True once `wanted` has held through a frame granted to this view; false again as soon as it stops. */
export function useFrameSlot(wanted: boolean): boolean {
  const [granted, setGranted] = useState(false);
  useEffect(() => {
    if (!wanted) {
      setGranted(false);
      return undefined;
    }
    return requestFrameSlot(() => setGranted(true));
  }, [wanted]);
  return wanted && granted;
}
