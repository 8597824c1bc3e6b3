// Keeps the user's choices when the collection changes under the sequence
// (edits, or a running run's variable write-backs): requests still there keep
// their order and enabled state, new ones join at the end, enabled.
import type { RunSequenceItem } from './types';

export function mergeRunSequence(previous: readonly RunSequenceItem[], built: readonly RunSequenceItem[]): RunSequenceItem[] {
  const builtById = new Map(built.map((item) => [item.id, item]));
  const kept: RunSequenceItem[] = [];
  for (const item of previous) {
    const fresh = builtById.get(item.id);
    if (!fresh) continue;
    kept.push({ ...fresh, enabled: item.enabled });
    builtById.delete(item.id);
  }
  return [...kept, ...builtById.values()];
}

export function moveSequenceItem(items: readonly RunSequenceItem[], movedId: string, targetId: string): RunSequenceItem[] {
  const from = items.findIndex((item) => item.id === movedId);
  const to = items.findIndex((item) => item.id === targetId);
  if (from < 0 || to < 0 || from === to) return [...items];
  const next = [...items];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved!);
  return next;
}

export function resetSequenceOrder(items: readonly RunSequenceItem[]): RunSequenceItem[] {
  return [...items].sort((a, b) => a.originalIndex - b.originalIndex).map((item) => ({ ...item, enabled: true }));
}
