// The subscription panel's list: arrivals gathered and applied once a frame,
// newest first, the newest MAX_SUBSCRIPTION_MESSAGES kept. The count of data
// messages counts every one that arrived, kept or not.

export type SubscriptionEntryType = 'connected' | 'data' | 'error' | 'complete' | 'disconnected';

export interface SubscriptionMessageEntry {
  id: string;
  timestamp: string;
  type: SubscriptionEntryType;
  payload: unknown;
}

export const MAX_SUBSCRIPTION_MESSAGES = 1000;

export interface MessageListState {
  entries: SubscriptionMessageEntry[];
  dataCount: number;
  /** Ids of open entries; an entry arriving at the top starts open. */
  open: ReadonlySet<string>;
}

export const EMPTY_MESSAGES: MessageListState = { entries: [], dataCount: 0, open: new Set() };

/**
 * Arrivals waiting for the next frame. Only the newest MAX_SUBSCRIPTION_MESSAGES
 * of them can be kept, so a long wait (a hidden window draws no frames) holds
 * no more than that; the data messages dropped meanwhile are still counted.
 */
export class PendingArrivals {
  private entries: SubscriptionMessageEntry[] = [];
  private droppedData = 0;

  push(entry: SubscriptionMessageEntry): void {
    this.entries.push(entry);
    if (this.entries.length < 2 * MAX_SUBSCRIPTION_MESSAGES) return;
    const dropped = this.entries.splice(0, this.entries.length - MAX_SUBSCRIPTION_MESSAGES);
    for (const e of dropped) if (e.type === 'data') this.droppedData++;
  }

  /** Everything gathered since the last take, and empties the batch. */
  take(): { entries: SubscriptionMessageEntry[]; droppedData: number } {
    const batch = { entries: this.entries, droppedData: this.droppedData };
    this.entries = [];
    this.droppedData = 0;
    return batch;
  }

  clear(): void {
    this.take();
  }
}

/**
 * The list after a batch of arrivals, oldest of the batch first; `droppedData`
 * counts data messages of the batch that never reached it. Work is bounded by
 * the kept list, not by the batch, and only evicted entries are looked up in
 * the open set.
 */
export function addArrivals(state: MessageListState, arrivals: readonly SubscriptionMessageEntry[], droppedData = 0): MessageListState {
  if (arrivals.length === 0) return droppedData === 0 ? state : { ...state, dataCount: state.dataCount + droppedData };
  let dataCount = state.dataCount + droppedData;
  for (const entry of arrivals) if (entry.type === 'data') dataCount++;
  const fresh = Math.min(arrivals.length, MAX_SUBSCRIPTION_MESSAGES);
  const carried = Math.min(state.entries.length, MAX_SUBSCRIPTION_MESSAGES - fresh);
  const entries = new Array<SubscriptionMessageEntry>(fresh + carried);
  for (let i = 0; i < fresh; i++) entries[i] = arrivals[arrivals.length - 1 - i];
  for (let i = 0; i < carried; i++) entries[fresh + i] = state.entries[i];
  const open = new Set(state.open);
  if (open.size > 0) for (let i = carried; i < state.entries.length; i++) open.delete(state.entries[i].id);
  open.add(entries[0].id);
  return { entries, dataCount, open };
}

export function toggleOpen(state: MessageListState, id: string): MessageListState {
  const open = new Set(state.open);
  if (open.has(id)) open.delete(id);
  else open.add(id);
  return { ...state, open };
}
