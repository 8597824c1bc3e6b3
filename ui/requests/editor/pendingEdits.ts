// Edits that fields hold back for a moment (the URL's parameter sync, a value
// field's short delay) register here while they wait, so a send can apply them
// first: a query typed or pasted just before Ctrl+Enter goes with the request.

type Flush = () => void;

const pendingByTab = new Map<string, Set<Flush>>();

/** Registers a waiting edit of a tab; the answer removes it again (call it once the edit is applied). */
export function registerPendingEdit(tabId: string, flush: Flush): () => void {
  let set = pendingByTab.get(tabId);
  if (!set) pendingByTab.set(tabId, (set = new Set()));
  set.add(flush);
  return () => {
    const current = pendingByTab.get(tabId);
    if (!current) return;
    current.delete(flush);
    if (current.size === 0) pendingByTab.delete(tabId);
  };
}

/** Applies every waiting edit of the tab now, in the order they were registered. */
export function flushPendingEdits(tabId: string): void {
  const set = pendingByTab.get(tabId);
  if (!set) return;
  pendingByTab.delete(tabId);
  for (const flush of [...set]) {
    try {
      flush();
    } catch (error) {
      console.error('Error applying a pending edit', error);
    }
  }
}

export function hasPendingEdits(tabId: string): boolean {
  return (pendingByTab.get(tabId)?.size ?? 0) > 0;
}
