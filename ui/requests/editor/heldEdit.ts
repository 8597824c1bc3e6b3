// A field's text held back for a moment before it reaches the store: every
// store change draws the tab again, which a key's frame has no time for. While
// held, the edit is registered with the tab's pending edits, so a send takes
// it first; unmounting passes it on, so nothing typed is lost.
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { registerPendingEdit } from './pendingEdits';

/** How long a field holds its text after the last change. */
export const VALUE_DELAY_MS = 80;

export interface HeldEdit {
  /** Holds `text`, passing it on VALUE_DELAY_MS after the last hold. */
  hold(text: string): void;
  /** Passes on what is held now; answers it, or null when nothing was held. */
  flush(): string | null;
  /** Forgets what is held without passing it on (a value from elsewhere won). */
  drop(): void;
  /** What is held, or null. */
  held(): string | null;
}

/** `scope` is the tab whose pending edits list the held text; without one, a send cannot take it early. */
export function useHeldEdit(scope: string | null | undefined, passOn: (text: string) => void): HeldEdit {
  const held = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const unregister = useRef<(() => void) | null>(null);
  const passOnRef = useRef(passOn);
  passOnRef.current = passOn;

  const drop = useCallback(() => {
    clearTimeout(timer.current);
    timer.current = undefined;
    unregister.current?.();
    unregister.current = null;
    held.current = null;
  }, []);

  const flush = useCallback(() => {
    const text = held.current;
    drop();
    if (text !== null) passOnRef.current(text);
    return text;
  }, [drop]);

  const hold = useCallback(
    (text: string) => {
      held.current = text;
      clearTimeout(timer.current);
      timer.current = setTimeout(flush, VALUE_DELAY_MS);
      if (scope && !unregister.current) unregister.current = registerPendingEdit(scope, flush);
    },
    [scope, flush],
  );

  useEffect(
    () => () => {
      flush();
    },
    [flush],
  );

  return useMemo(() => ({ hold, flush, drop, held: () => held.current }), [hold, flush, drop]);
}
