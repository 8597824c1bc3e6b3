// Send and Cancel of a request tab. Every way of sending (the button, the
// keys inside the editor, the window's shortcut) goes through sendTabRequest
// so the tab's waiting edits are applied before the request is read.
import type { AppDispatch } from '../../store/store';
import { cancelRequestInTab, sendRequestInTab } from '../tabThunks';
import { flushPendingEdits } from './pendingEdits';

export function sendTabRequest(dispatch: AppDispatch, tabId: string): Promise<unknown> {
  flushPendingEdits(tabId);
  // Failures end up on the tab itself; nothing is thrown at the caller.
  return Promise.resolve(dispatch(sendRequestInTab(tabId))).catch(() => undefined);
}

export function cancelTabRequest(dispatch: AppDispatch, tabId: string): Promise<unknown> {
  return Promise.resolve(dispatch(cancelRequestInTab(tabId))).catch(() => undefined);
}
