// The store actions "tabs/sendRequest" and "tabs/cancelRequest". Their effects
// on the tab live in the tabs slice; this module runs the exchange.
import { createAsyncThunk } from '@reduxjs/toolkit';
import type { RootState } from '../store/rootReducer';
import { updateRequestInCollection } from '../store/slices/collectionsSlice';
import { addHistoryItem } from '../store/slices/historySlice';
import { CANCEL_REQUEST, SEND_REQUEST, updateRequestInTab } from '../store/slices/tabsSlice';
import { findCollectionOfRequest } from '../store/tree';
import type { ResponseRecord } from '../store/types';
import { trackScriptChanges } from '../scripts/writeBack';
import { logInfo } from './logging';
import { cancelRequestById, pipelineHooks, sendRequest } from './pipeline';
import { activeEnvironmentOf, requestWithEffectiveAuth } from './sendParts';
import { variablesToMap } from './variables';

export interface TabFailure {
  tabId: string;
  error: string;
}

export interface SendInTabResult {
  tabId: string;
  response: ResponseRecord;
}

export interface CancelInTabResult {
  tabId: string;
  canceled: boolean;
}

/** On fulfilled and rejected: true when a later send or a cancel of the same tab took over. */
interface SendMeta {
  superseded: boolean;
}

// Per tab, the number of the newest send. A send whose number is no longer
// the newest ends without touching the tab: the host cancels a tab's earlier
// exchange when the tab sends again, and that late "Request cancelled" (or a
// late answer) must not end the loading state of the send that replaced it.
const newestSend = new Map<string, number>();
const sendNumberOfThunk = new Map<string, number>();
let sendCounter = 0;

function startSend(tabId: string, thunkRequestId: string): void {
  sendCounter += 1;
  newestSend.set(tabId, sendCounter);
  sendNumberOfThunk.set(thunkRequestId, sendCounter);
}

function supersedeSends(tabId: string): void {
  sendCounter += 1;
  newestSend.set(tabId, sendCounter);
}

function errorText(error: unknown, fallback: string): string {
  if (typeof error === 'string' && error) return error;
  if (error instanceof Error && error.message) return error.message;
  return fallback;
}

function failureMessage(response: ResponseRecord): string {
  const body = response.body as { message?: unknown } | null | undefined;
  return body && typeof body.message === 'string' ? body.message : 'An unknown error occurred';
}

export const sendRequestInTab = createAsyncThunk<
  SendInTabResult,
  string,
  {
    state: RootState;
    rejectValue: TabFailure;
    pendingMeta: SendMeta;
    fulfilledMeta: SendMeta;
    rejectedMeta: SendMeta;
  }
>(
  SEND_REQUEST,
  async (tabId, { getState, dispatch, requestId, fulfillWithValue, rejectWithValue }) => {
    const number = sendNumberOfThunk.get(requestId);
    sendNumberOfThunk.delete(requestId);
    const meta = (): SendMeta => ({ superseded: newestSend.get(tabId) !== number });
    try {
      const state = getState();
      const tab = state.tabs.tabsById[tabId];
      if (!tab) return rejectWithValue({ tabId, error: 'Tab not found' }, meta());

      const environment = activeEnvironmentOf(state);

      // Every attempt is recorded, unresolved.
      dispatch(addHistoryItem(tab.request));

      const collection = findCollectionOfRequest(state.collections.collections, tab.request.id);
      const request = requestWithEffectiveAuth(tab.request, state);

      const { response, autoHeaders } = await sendRequest(request, environment, tabId);
      if (meta().superseded) {
        return response.status === 0
          ? rejectWithValue({ tabId, error: failureMessage(response) }, meta())
          : fulfillWithValue({ tabId, response }, meta());
      }
      if (response.status === 0) return rejectWithValue({ tabId, error: failureMessage(response) }, meta());

      // Write-back: the tab's request, unsaved edits included, goes into its collection.
      dispatch(updateRequestInTab({ tabId, changes: { autoHeaders } }));
      const sent = getState().tabs.tabsById[tabId]?.request;
      if (sent) dispatch(updateRequestInCollection({ ...sent, autoHeaders }));

      const runTestScript = pipelineHooks().runTestScript;
      const script = tab.request.testScript;
      if (runTestScript && typeof script === 'string' && script.trim() !== '') {
        const maps = {
          environment: variablesToMap(environment?.variables ?? []),
          collectionVariables: variablesToMap(collection?.variables ?? []),
        };
        // What the script sets goes back into the environment and collection it ran against.
        const changes = trackScriptChanges(
          { getState, dispatch },
          { environmentId: environment?.id, collectionId: collection?.id },
          maps,
        );
        const testResults = await runTestScript({ request: sent ?? tab.request, response, ...maps });
        changes.write();
        return fulfillWithValue({ tabId, response: { ...response, testResults } }, meta());
      }
      return fulfillWithValue({ tabId, response }, meta());
    } catch (error) {
      return rejectWithValue({ tabId, error: errorText(error, 'An unknown error occurred') }, meta());
    }
  },
  {
    getPendingMeta: ({ arg, requestId }) => {
      startSend(arg, requestId);
      return { superseded: false };
    },
  },
);

export const cancelRequestInTab = createAsyncThunk<
  CancelInTabResult,
  string,
  { state: RootState; rejectValue: TabFailure }
>(CANCEL_REQUEST, async (tabId, { getState, rejectWithValue }) => {
  if (!getState().tabs.tabsById[tabId]) return rejectWithValue({ tabId, error: 'Tab not found' });
  try {
    const answer = await cancelRequestById(tabId);
    if (!answer?.ok) return rejectWithValue({ tabId, error: 'Failed to cancel request' });
    // The cancelled exchange now ends with "Request cancelled"; the tab shows "Canceled" instead.
    if (answer.canceled) supersedeSends(tabId);
    logInfo(`Canceled request for tab ${tabId}`);
    return { tabId, canceled: Boolean(answer.canceled) };
  } catch (error) {
    return rejectWithValue({ tabId, error: errorText(error, 'Unknown error') });
  }
});
