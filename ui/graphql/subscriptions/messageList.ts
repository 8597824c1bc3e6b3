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

/** The list after a batch of arrivals, oldest of the batch first. */
export function addArrivals(state: MessageListState, arrivals: readonly SubscriptionMessageEntry[]): MessageListState {
  if (arrivals.length === 0) return state;
  const newestFirst = [...arrivals].reverse();
  const entries = newestFirst.concat(state.entries).slice(0, MAX_SUBSCRIPTION_MESSAGES);
  const kept = new Set(entries.map((entry) => entry.id));
  const open = new Set([...state.open].filter((id) => kept.has(id)));
  open.add(newestFirst[0].id);
  const dataCount = state.dataCount + arrivals.filter((entry) => entry.type === 'data').length;
  return { entries, dataCount, open };
}

export function toggleOpen(state: MessageListState, id: string): MessageListState {
  const open = new Set(state.open);
  if (open.has(id)) open.delete(id);
  else open.add(id);
  return { ...state, open };
}
