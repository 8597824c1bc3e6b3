// Typing in a tab's code editors reaches the store a moment after the keys
// stop, as the value fields' does. Only edits between a plain key's press and
// release are held: edits that no key made (the builder, an undo command, a
// paste by menu) pass on at once, and a shortcut takes what is held first.
import { useCallback, useEffect, useRef, type KeyboardEvent } from 'react';
import { useHeldEdit } from '../requests/editor/heldEdit';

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
  const typing = useHeldEdit(tabId, passOn);
  // Between a plain key's press and its release, edits are the user's typing.
  const keyDown = useRef(false);

  const onChange = useCallback(
    (text: string) => {
      typing.hold(text);
      if (!keyDown.current) typing.flush();
    },
    [typing],
  );

  const onKeyDownCapture = useCallback(
    (event: KeyboardEvent) => {
      // A shortcut (send, save, undo) acts on everything typed before it.
      if (event.ctrlKey || event.metaKey || event.altKey) {
        keyDown.current = false;
        typing.flush();
        return;
      }
      keyDown.current = true;
    },
    [typing],
  );

  const onKeyUpCapture = useCallback(() => {
    keyDown.current = false;
  }, []);

  // A value from elsewhere (another view, a reload) wins over what is held.
  useEffect(() => {
    const held = typing.held();
    if (held !== null && held !== value) typing.drop();
  }, [value, typing]);

  return { onChange, onKeyDownCapture, onKeyUpCapture, flush: typing.flush };
}
