import { useCallback, type KeyboardEvent } from 'react';
import { matchesShortcut } from '../../shell/shortcuts';
import { useAppDispatch } from '../../store/hooks';
import { sendTabRequest } from './sendActions';

/**
 * Ctrl+Enter (Command+Enter on macOS) anywhere inside the request editor
 * sends this tab's request once its waiting edits are applied. The event goes
 * no further, so the window's own shortcut does not send a second time.
 */
export function useSendKeys(tabId: string) {
  const dispatch = useAppDispatch();
  return useCallback(
    (event: KeyboardEvent<HTMLElement>) => {
      if (!matchesShortcut(event.nativeEvent, 'sendRequest')) return;
      event.preventDefault();
      event.stopPropagation();
      void sendTabRequest(dispatch, tabId);
    },
    [dispatch, tabId],
  );
}
