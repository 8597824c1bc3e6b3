// The resolver and the builders read the store's globals and settings at call
// time. They reach the store through this seam rather than importing it, so the
// script workers can import them without pulling the store into a worker.
import type { Settings, Variable } from '../store/types';

/** The parts of the root state this module reads. */
export interface ReadableState {
  environments?: { globalVariables?: Variable[] };
  settings?: Partial<Settings>;
}

type StateReader = () => ReadableState | undefined;

let reader: StateReader | null = null;

/** Installs the function that answers the store's current state (null removes it). */
export function bindStateReader(next: StateReader | null): void {
  reader = next;
}

/** The current state, or undefined when no store is bound or it cannot be read. */
export function readState(): ReadableState | undefined {
  if (!reader) return undefined;
  return reader();
}
