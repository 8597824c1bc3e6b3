// Typing in a tab's editors reaches the store a moment after the keys stop,
// not within each key's frame: every store change draws the whole tab again,
// which a key's frame has no time for. A send, a shortcut or leaving the view
// takes what is held at once; edits that no key made (the builder, an undo
// command, a paste by menu) pass on at once.
import { useCallback, useEffect, useRef, type KeyboardEvent } from 'react';
import { registerPendingEdit } from '../requests/editor/pendingEdits';
import { VALUE_DELAY_MS } from '../requests/editor/VariableInput';

export interface HeldTyping {
  /** The editor's change handler. */
  onChange(text: string): void;
  /** Key handlers for the element around the editor, in the capture phase. */
  onKeyDownCapture(event: KeyboardEvent): void;
  onKeyUpCapture(): void;
  /** Passes on what is held now; answers it, or null when nothing was held. */
  flush(): string | null;
}

export function useHeldTyping(tabId: string, value: string, passOn: (text: string) => void): HeldTyping {
  const held = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const unregister = useRef<(() => void) | null>(null);
  // Between a plain key's press and its release, edits are the user's typing.
  const keyDown = useRef(false);
  const passOnRef = useRef(passOn);
  passOnRef.current = passOn;

  const settle = useCallback(() => {
    clearTimeout(timer.current);
    timer.current = undefined;
    unregister.current?.();
    unregister.current = null;
  }, []);

  const flush = useCallback(() => {
    settle();
    const text = held.current;
    held.current = null;
    if (text !== null) passOnRef.current(text);
    return text;
  }, [settle]);

  const onChange = useCallback(
    (text: string) => {
      held.current = text;
      if (!keyDown.current) {
        flush();
        return;
      }
      clearTimeout(timer.current);
      timer.current = setTimeout(flush, VALUE_DELAY_MS);
      unregister.current ??= registerPendingEdit(tabId, flush);
    },
    [tabId, flush],
  );

  const onKeyDownCapture = useCallback(
    (event: KeyboardEvent) => {
      // A shortcut (send, save, undo) acts on everything typed before it.
      if (event.ctrlKey || event.metaKey || event.altKey) {
        keyDown.current = false;
        flush();
        return;
      }
      keyDown.current = true;
    },
    [flush],
  );

  const onKeyUpCapture = useCallback(() => {
    keyDown.current = false;
  }, []);

  // A value from elsewhere (another view, a reload) wins over what is held.
  useEffect(() => {
    if (held.current === null || held.current === value) return;
    held.current = null;
    settle();
  }, [value, settle]);

  useEffect(
    () => () => {
      flush();
    },
    [flush],
  );

  return { onChange, onKeyDownCapture, onKeyUpCapture, flush };
}
