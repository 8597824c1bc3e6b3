import { describe, expect, it } from 'vitest';
import { requestFrameSlot } from './frameSlots';

describe('requestFrameSlot', () => {
  it('grants in request order, one per turn, and never a withdrawn request', async () => {
    const granted: string[] = [];
    let turnOfLastGrant = false;
    const sharedTurns: string[] = [];
    const slot = (name: string) => () => {
      if (turnOfLastGrant) sharedTurns.push(name);
      granted.push(name);
      turnOfLastGrant = true;
      setTimeout(() => (turnOfLastGrant = false), 0);
    };
    requestFrameSlot(slot('a'));
    const withdraw = requestFrameSlot(slot('b'));
    requestFrameSlot(slot('c'));
    withdraw();
    const last = new Promise<void>((resolve) => requestFrameSlot(resolve));
    await last;
    expect(granted).toEqual(['a', 'c']);
    expect(sharedTurns).toEqual([]);
  });
});
