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

/**
 * True once `wanted` has held through a frame granted to this view for
 * `owner`; false again as soon as it stops or the owner changes.
 */
export function useFrameSlot(wanted: boolean, owner = ''): boolean {
  const [granted, setGranted] = useState<string | null>(null);
  useEffect(() => {
    if (!wanted) {
      setGranted(null);
      return undefined;
    }
    return requestFrameSlot(() => setGranted(owner));
  }, [wanted, owner]);
  return wanted && granted === owner;
}
