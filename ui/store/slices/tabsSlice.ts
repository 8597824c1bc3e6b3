import { createSlice, isDraft, original, type PayloadAction, type UnknownAction } from '@reduxjs/toolkit';
import { deepCopy } from '../clone';
import { createEmptyBody, createKeyValue } from '../defaults';
import { newId } from '../ids';
import { setOAuth2Config } from '../oauth2Auth';
import { copyRequestWithNewIds } from '../tree';
import type {
  ApiKeyAuth,
  Auth,
  AuthType,
  BasicAuth,
  BearerAuth,
  FormBody,
  HttpMethod,
  KeyValue,
  KeyValueListType,
  OAuth1Auth,
  OAuth2Auth,
  OAuth2Config,
  RawBodySubType,
  Request,
  RequestBody,
  RequestBodyType,
  RequestSubTab,
  RequestType,
  ResponseExample,
  ResponseRecord,
  Tab,
  TabsState,
} from '../types';
import { buildQuery, parseQuery, splitUrl } from '../urlParams';
import { extractPathParamNames } from '../../requests/variables';

/** Type texts of the asynchronous send and cancel actions (their thunks live with the request pipeline). */
export const SEND_REQUEST = 'tabs/sendRequest';
export const CANCEL_REQUEST = 'tabs/cancelRequest';
const RENAME_REQUEST = 'collections/renameRequest';
const UPDATE_REQUEST_IN_COLLECTION = 'collections/updateRequestInCollection';

export const initialTabsState: TabsState = {
  tabsById: {},
  tabOrder: [],
  activeTabId: null,
  previewTabId: null,
};

// ---------------------------------------------------------------- helpers

type WithTab<T = object> = { tabId: string } & T;

/** The tab that becomes active when the active tab `id` closes: its left neighbour, else the first of the others. */
export function tabActiveAfterClose(order: readonly string[], id: string): string | null {
  const index = order.indexOf(id);
  return (index > 0 ? order[index - 1] : order.find((other) => other !== id)) ?? null;
}

/** A working copy of a request; a request without auth is shown as "none". */
function workingCopy(request: Request): Request {
  const copy = deepCopy(request);
  if (!copy.auth) copy.auth = { type: 'none' };
  return copy;
}

function newRequestTab(request: Request, fields: Partial<Tab> = {}): Tab {
  return {
    id: newId(),
    requestId: request.id,
    name: request.name,
    request: workingCopy(request),
    response: null,
    loading: false,
    error: null,
    isDirty: false,
    requestActiveSubTab: 'params',
    ...fields,
  };
}

function folderRequest(folderId: string, folderName: string): Request {
  return { id: folderId, name: folderName, method: 'GET', url: '', params: [], headers: [], body: { type: 'none' } };
}

function appendTab(state: TabsState, tab: Tab): void {
  state.tabsById[tab.id] = tab;
  state.tabOrder.push(tab.id);
  state.activeTabId = tab.id;
}

function isReusablePreview(state: TabsState): Tab | null {
  const id = state.previewTabId;
  const tab = id ? state.tabsById[id] : undefined;
  return tab && !tab.isDirty ? tab : null;
}

/**
 * Applies an edit to a tab's request and marks the tab dirty. The edit may
 * return false to say it changed nothing, which leaves the tab clean.
 */
function editRequest(state: TabsState, tabId: string, edit: (request: Request, tab: Tab) => boolean | void): void {
  const tab = state.tabsById[tabId];
  if (!tab) return;
  if (edit(tab.request, tab) === false) return;
  tab.isDirty = true;
}

function ensureAuth(request: Request, type: AuthType = 'none'): Auth {
  if (!request.auth) request.auth = { type };
  return request.auth;
}

function keyValueList(request: Request, type: KeyValueListType, create: boolean): KeyValue[] | undefined {
  if (!request[type] && create) request[type] = [];
  return request[type];
}

function isFormBody(body: RequestBody | undefined): body is FormBody {
  return body?.type === 'form-data' || body?.type === 'x-www-form-urlencoded';
}

function withoutTabId<T extends { tabId: string }>(payload: T): Omit<T, 'tabId'> {
  const { tabId: _ignored, ...rest } = payload;
  return rest;
}

/**
 * Bulk edit: rows replaced by the given list; a row whose key matches an old
 * row keeps that row's id and extra fields. Each old row is claimed at most
 * once, so two new rows with one key never share an id.
 */
export function mergeBulkRows(
  oldRows: KeyValue[],
  next: { key: string; value: string; enabled?: boolean }[],
  keep: (keyof KeyValue)[],
): KeyValue[] {
  const claimed = new Set<number>();
  return next.map((row) => {
    const index = row.key
      ? oldRows.findIndex((old, i) => !claimed.has(i) && old.key === row.key)
      : -1;
    const out: KeyValue = { id: newId(), key: row.key, value: row.value ?? '', enabled: row.enabled ?? true };
    if (index >= 0) {
      claimed.add(index);
      const old = oldRows[index];
      out.id = old.id;
      for (const field of keep) {
        if (field !== 'id' && old[field] !== undefined) (out as unknown as Record<string, unknown>)[field] = old[field];
      }
    }
    return out;
  });
}

/** Moves the row with fromId to the index of toId; false when nothing moves. */
function reorderRows(rows: KeyValue[] | undefined, fromId: string, toId: string): boolean {
  if (!rows || fromId === toId) return false;
  const from = rows.findIndex((r) => r.id === fromId);
  const to = rows.findIndex((r) => r.id === toId);
  if (from < 0 || to < 0) return false;
  const [row] = rows.splice(from, 1);
  rows.splice(to, 0, row);
  return true;
}

function sameRows(a: KeyValue[] | undefined, b: KeyValue[]): boolean {
  return JSON.stringify(a ?? []) === JSON.stringify(b);
}

function trimLineBreaks(url: string): string {
  return url.replace(/^[\r\n]+|[\r\n]+$/g, '');
}

// Reactions to the asynchronous send and cancel actions.

interface AsyncAction extends UnknownAction {
  payload?: unknown;
  /** `superseded`: a later send from the same tab (or its cancel) has taken over. */
  meta?: { arg?: unknown; superseded?: boolean };
  error?: { message?: string };
}

const isSuperseded = (action: AsyncAction) => action.meta?.superseded === true;

function asyncTabId(action: AsyncAction): string | undefined {
  const payload = action.payload as { tabId?: unknown } | undefined;
  if (payload && typeof payload === 'object' && typeof payload.tabId === 'string') return payload.tabId;
  const arg = action.meta?.arg;
  if (typeof arg === 'string') return arg;
  if (arg && typeof arg === 'object' && typeof (arg as { tabId?: unknown }).tabId === 'string') {
    return (arg as { tabId: string }).tabId;
  }
  return undefined;
}

function rejectionText(action: AsyncAction, fallback: string): string {
  const payload = action.payload as { error?: unknown } | string | undefined;
  if (typeof payload === 'string' && payload) return payload;
  if (payload && typeof payload === 'object' && typeof payload.error === 'string' && payload.error) return payload.error;
  const message = action.error?.message;
  return typeof message === 'string' && message && message !== 'Rejected' ? message : fallback;
}

const isType = (type: string) => (action: UnknownAction) => action.type === type;

// ------------------------------------------------------------------- slice

export interface OpenFolderTabPayload {
  folderId: string;
  folderName: string;
  collectionId: string;
}

export interface BulkRow {
  key: string;
  value: string;
  enabled?: boolean;
}

const tabsSlice = createSlice({
  name: 'tabs',
  initialState: initialTabsState,
  reducers: {
    replaceTabsState(_state, action: PayloadAction<TabsState>) {
      return action.payload;
    },

    // Auth ------------------------------------------------------------------
    updateAuthType(state, action: PayloadAction<WithTab<{ type: AuthType }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        ensureAuth(request).type = action.payload.type;
      });
    },
    updateAuthBasic(state, action: PayloadAction<WithTab<Partial<BasicAuth>>>) {
      editRequest(state, action.payload.tabId, (request) => {
        const auth = ensureAuth(request);
        const { username, password } = action.payload;
        auth.basic = {
          username: username ?? auth.basic?.username ?? '',
          password: password ?? auth.basic?.password ?? '',
        };
      });
    },
    updateAuthBearer(state, action: PayloadAction<WithTab<BearerAuth>>) {
      editRequest(state, action.payload.tabId, (request) => {
        ensureAuth(request).bearer = withoutTabId(action.payload);
      });
    },
    updateAuthApiKey(state, action: PayloadAction<WithTab<ApiKeyAuth>>) {
      editRequest(state, action.payload.tabId, (request) => {
        ensureAuth(request).apikey = withoutTabId(action.payload);
      });
    },
    updateAuthOAuth1(state, action: PayloadAction<WithTab<OAuth1Auth>>) {
      editRequest(state, action.payload.tabId, (request) => {
        ensureAuth(request).oauth1 = withoutTabId(action.payload);
      });
    },
    updateAuthOAuth2(state, action: PayloadAction<WithTab<OAuth2Auth>>) {
      editRequest(state, action.payload.tabId, (request) => {
        ensureAuth(request).oauth2 = withoutTabId(action.payload);
      });
    },
    updateAuthOAuth2Config(state, action: PayloadAction<WithTab<{ config: OAuth2Config }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        setOAuth2Config(ensureAuth(request, 'oauth2'), action.payload.config);
      });
    },

    // Opening and closing ---------------------------------------------------
    openTab(state, action: PayloadAction<Request>) {
      const request = action.payload;
      const existing = state.tabOrder.find((id) => {
        const tab = state.tabsById[id];
        return tab && !tab.exampleId && tab.requestId === request.id;
      });
      if (existing) {
        state.activeTabId = existing;
        return;
      }
      const preview = isReusablePreview(state);
      if (preview) {
        preview.requestId = request.id;
        preview.name = request.name;
        preview.request = workingCopy(request);
        preview.response = null;
        preview.loading = false;
        preview.error = null;
        preview.isDirty = false;
        preview.requestActiveSubTab = 'params';
        delete preview.exampleId;
        delete preview.folderTabId;
        delete preview.folderTabCollectionId;
        state.activeTabId = preview.id;
        return;
      }
      const tab = newRequestTab(request);
      appendTab(state, tab);
      state.previewTabId = tab.id;
    },
    openTabNew(state, action: PayloadAction<Request>) {
      appendTab(state, newRequestTab(action.payload));
    },
    openFolderTab(state, action: PayloadAction<OpenFolderTabPayload>) {
      const { folderId, folderName, collectionId } = action.payload;
      const existing = state.tabOrder.find((id) => state.tabsById[id]?.folderTabId === folderId);
      if (existing) {
        state.activeTabId = existing;
        return;
      }
      const preview = isReusablePreview(state);
      if (preview && !preview.folderTabId) {
        // The tab now stands for the folder, so nothing may save it back over the request it showed.
        preview.requestId = folderId;
        preview.request = folderRequest(folderId, folderName);
        preview.folderTabId = folderId;
        preview.folderTabCollectionId = collectionId;
        preview.name = folderName;
        preview.response = null;
        preview.loading = false;
        preview.error = null;
        preview.requestActiveSubTab = 'params';
        delete preview.exampleId;
        state.activeTabId = preview.id;
        return;
      }
      const tab: Tab = {
        id: newId(),
        requestId: folderId,
        name: folderName,
        request: folderRequest(folderId, folderName),
        response: null,
        loading: false,
        error: null,
        isDirty: false,
        requestActiveSubTab: 'params',
        folderTabId: folderId,
        folderTabCollectionId: collectionId,
      };
      appendTab(state, tab);
      state.previewTabId = tab.id;
    },
    openExampleTab(state, action: PayloadAction<{ request: Request; example: ResponseExample }>) {
      const { request, example } = action.payload;
      const id = `example-${example.id}`;
      if (state.tabsById[id]) {
        state.activeTabId = id;
        return;
      }
      appendTab(state, {
        id,
        requestId: request.id,
        exampleId: example.id,
        name: example.name,
        request: deepCopy(request),
        response: deepCopy(example.response) as ResponseRecord,
        loading: false,
        error: null,
        isDirty: false,
        requestActiveSubTab: 'params',
      });
    },
    closeTab(draft, action: PayloadAction<string>) {
      const id = action.payload;
      const state = (isDraft(draft) ? original(draft) : draft) as TabsState;
      const index = state.tabOrder.indexOf(id);
      if (index < 0 && !state.tabsById[id]) return;
      // Built from the plain state and frozen here: through the draft, the splice and the copy of the
      // id map went through the proxy, and finishing the draft walked every tab again.
      const tabsById = { ...state.tabsById };
      delete tabsById[id];
      return Object.freeze({
        ...state,
        tabsById: Object.freeze(tabsById),
        tabOrder: index >= 0 ? Object.freeze(state.tabOrder.filter((_, at) => at !== index)) : state.tabOrder,
        activeTabId: state.activeTabId === id ? tabActiveAfterClose(state.tabOrder, id) : state.activeTabId,
        previewTabId: state.previewTabId === id ? null : state.previewTabId,
      }) as TabsState;
    },
    closeAllTabs() {
      return { tabsById: {}, tabOrder: [], activeTabId: null, previewTabId: null };
    },
    closeUnmodifiedTabs(state) {
      const kept = state.tabOrder.filter((id) => state.tabsById[id]?.isDirty);
      if (kept.length === state.tabOrder.length) return;
      const tabsById: Record<string, Tab> = {};
      for (const id of kept) tabsById[id] = state.tabsById[id];
      state.tabsById = tabsById;
      state.tabOrder = kept;
      if (!state.activeTabId || !tabsById[state.activeTabId]) state.activeTabId = kept[kept.length - 1] ?? null;
      if (state.previewTabId && !tabsById[state.previewTabId]) state.previewTabId = null;
    },
    closeOtherTabs(state, action: PayloadAction<string>) {
      const id = action.payload;
      const tab = state.tabsById[id];
      // A stale id must not close every tab, unsaved ones included.
      if (!tab) return;
      state.tabsById = { [id]: tab };
      state.tabOrder = [id];
      state.activeTabId = id;
      if (state.previewTabId !== id) state.previewTabId = null;
    },
    duplicateTab(state, action: PayloadAction<string>) {
      const source = state.tabsById[action.payload];
      if (!source) return;
      const copy: Tab = deepCopy(source);
      copy.id = newId();
      delete copy.requestId;
      // New ids all through, so saving the copy creates a request instead of overwriting the source.
      copy.request = copyRequestWithNewIds(source.request);
      copy.isDirty = true;
      // No send of this tab is in flight, so it must not look like one.
      copy.loading = false;
      state.tabsById[copy.id] = copy;
      const index = state.tabOrder.indexOf(source.id);
      state.tabOrder.splice(index >= 0 ? index + 1 : state.tabOrder.length, 0, copy.id);
      state.activeTabId = copy.id;
    },
    setActiveTab(state, action: PayloadAction<string | null>) {
      state.activeTabId = action.payload;
    },
    setRequestActiveSubTab(state, action: PayloadAction<WithTab<{ subTab: RequestSubTab }>>) {
      const tab = state.tabsById[action.payload.tabId];
      if (tab) tab.requestActiveSubTab = action.payload.subTab;
    },
    markTabAsSaved(state, action: PayloadAction<string>) {
      const tab = state.tabsById[action.payload];
      if (tab) tab.isDirty = false;
    },

    // Editing ---------------------------------------------------------------
    updateRequestInTab(state, action: PayloadAction<WithTab<{ changes: Partial<Request> }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        Object.assign(request, action.payload.changes);
      });
    },
    updateRequestKeyValue(
      state,
      action: PayloadAction<WithTab<{ type: KeyValueListType; updatedKeyValue: KeyValue }>>,
    ) {
      const { type, updatedKeyValue } = action.payload;
      editRequest(state, action.payload.tabId, (request) => {
        const rows = keyValueList(request, type, false);
        const index = rows ? rows.findIndex((r) => r.id === updatedKeyValue.id) : -1;
        if (!rows || index < 0) return false;
        rows[index] = updatedKeyValue;
      });
    },
    addRequestKeyValue(state, action: PayloadAction<WithTab<{ type: KeyValueListType }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        keyValueList(request, action.payload.type, true)!.push(createKeyValue());
      });
    },
    removeRequestKeyValue(state, action: PayloadAction<WithTab<{ type: KeyValueListType; id: string }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        const rows = keyValueList(request, action.payload.type, false);
        const index = rows ? rows.findIndex((r) => r.id === action.payload.id) : -1;
        if (!rows || index < 0) return false;
        rows.splice(index, 1);
      });
    },
    setBulkRequestKeyValues(
      state,
      action: PayloadAction<WithTab<{ type: KeyValueListType; keyValues: BulkRow[] }>>,
    ) {
      const { type, keyValues } = action.payload;
      editRequest(state, action.payload.tabId, (request) => {
        const old = keyValueList(request, type, false) ?? [];
        request[type] = mergeBulkRows(old, keyValues, ['description', 'type', 'required', 'deprecated']);
      });
    },
    reorderRequestKeyValues(
      state,
      action: PayloadAction<WithTab<{ type: KeyValueListType; fromId: string; toId: string }>>,
    ) {
      const { type, fromId, toId } = action.payload;
      editRequest(state, action.payload.tabId, (request) =>
        reorderRows(keyValueList(request, type, false), fromId, toId),
      );
    },
    updateRequestBody(state, action: PayloadAction<WithTab<{ content: string }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        if (request.body?.type !== 'raw') return false;
        request.body.content = action.payload.content;
      });
    },
    updateGraphQLQuery(state, action: PayloadAction<WithTab<{ query: string }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        if (request.body?.type !== 'graphql') return false;
        request.body.query = action.payload.query;
      });
    },
    updateGraphQLVariables(state, action: PayloadAction<WithTab<{ variables: string }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        if (request.body?.type !== 'graphql') return false;
        request.body.variables = action.payload.variables;
      });
    },
    updateGraphQLOperationName(state, action: PayloadAction<WithTab<{ operationName: string }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        if (request.body?.type !== 'graphql') return false;
        if (action.payload.operationName) request.body.operationName = action.payload.operationName;
        else delete request.body.operationName;
      });
    },
    updateRequestMethod(state, action: PayloadAction<WithTab<{ method: HttpMethod }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        request.method = action.payload.method;
      });
    },
    updateRequestUrl(state, action: PayloadAction<WithTab<{ url: string }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        request.url = trimLineBreaks(action.payload.url ?? '');
      });
    },
    reconcileRequestPathParams(state, action: PayloadAction<WithTab<{ url: string }>>) {
      const tab = state.tabsById[action.payload.tabId];
      if (!tab) return;
      const old = tab.request.pathParams ?? [];
      const next = extractPathParamNames(action.payload.url ?? '').map(
        (key) => old.find((row) => row.key === key) ?? createKeyValue({ key }),
      );
      if (!sameRows(tab.request.pathParams, next)) tab.request.pathParams = next;
    },
    syncQueryParamsFromUrl(state, action: PayloadAction<WithTab<{ url: string }>>) {
      const tab = state.tabsById[action.payload.tabId];
      if (!tab) return;
      const old = tab.request.params ?? [];
      const { query } = splitUrl(action.payload.url ?? '');
      let next: KeyValue[];
      if (query === null) {
        next = old.filter((row) => !row.enabled || row.key.trim() === '');
      } else {
        const enabled = old.filter((row) => row.enabled);
        const lastMatch = new Map<string, number>();
        next = parseQuery(query).map(({ key, value }) => {
          const after = lastMatch.get(key) ?? -1;
          const index = enabled.findIndex((row, i) => i > after && row.key === key);
          if (index < 0) return createKeyValue({ key, value });
          lastMatch.set(key, index);
          return { ...enabled[index], value };
        });
        next.push(...old.filter((row) => !row.enabled));
      }
      if (!sameRows(tab.request.params, next)) tab.request.params = next;
    },
    rebuildUrlFromParams(state, action: PayloadAction<WithTab>) {
      editRequest(state, action.payload.tabId, (request) => {
        const { base, fragment } = splitUrl(request.url ?? '');
        const pairs = (request.params ?? [])
          .filter((row) => row.enabled && row.key.trim() !== '')
          .map((row) => ({ key: row.key, value: row.value ?? '' }));
        let url = base;
        if (pairs.length) url += `?${buildQuery(pairs)}`;
        if (fragment !== null) url += `#${fragment}`;
        if (url === request.url) return false;
        request.url = url;
      });
    },
    setRequestBodyType(state, action: PayloadAction<WithTab<{ type: RequestBodyType }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        request.body = createEmptyBody(action.payload.type);
      });
    },
    setRawBodySubType(state, action: PayloadAction<WithTab<{ subType: RawBodySubType }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        if (request.body?.type !== 'raw') return false;
        request.body.subType = action.payload.subType;
      });
    },
    setBinaryBody(state, action: PayloadAction<WithTab<{ fileName: string; dataBase64: string }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        request.body = { type: 'binary', fileName: action.payload.fileName, dataBase64: action.payload.dataBase64 };
      });
    },
    updateFormDataPair(state, action: PayloadAction<WithTab<{ pair: KeyValue }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        if (!isFormBody(request.body)) return false;
        const index = request.body.pairs.findIndex((p) => p.id === action.payload.pair.id);
        if (index < 0) return false;
        request.body.pairs[index] = action.payload.pair;
      });
    },
    addFormDataPair(state, action: PayloadAction<WithTab>) {
      editRequest(state, action.payload.tabId, (request) => {
        if (!isFormBody(request.body)) request.body = { type: 'form-data', pairs: [] };
        const body = request.body as FormBody;
        if (!body.pairs) body.pairs = [];
        body.pairs.push(createKeyValue());
      });
    },
    removeFormDataPair(state, action: PayloadAction<WithTab<{ id: string }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        if (!isFormBody(request.body)) return false;
        const index = request.body.pairs.findIndex((p) => p.id === action.payload.id);
        if (index < 0) return false;
        request.body.pairs.splice(index, 1);
      });
    },
    setBulkFormDataPairs(state, action: PayloadAction<WithTab<{ pairs: BulkRow[] }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        if (!isFormBody(request.body)) return false;
        request.body.pairs = mergeBulkRows(request.body.pairs ?? [], action.payload.pairs, ['description']);
      });
    },
    reorderFormDataPairs(state, action: PayloadAction<WithTab<{ fromId: string; toId: string }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        if (!isFormBody(request.body)) return false;
        return reorderRows(request.body.pairs, action.payload.fromId, action.payload.toId);
      });
    },
    updatePreRequestScript(state, action: PayloadAction<WithTab<{ script: string }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        request.preRequestScript = action.payload.script;
      });
    },
    updateTestScript(state, action: PayloadAction<WithTab<{ script: string }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        request.testScript = action.payload.script;
      });
    },
    setRequestType(state, action: PayloadAction<WithTab<{ type: RequestType }>>) {
      editRequest(state, action.payload.tabId, (request) => {
        request.requestType = action.payload.type;
        if (action.payload.type === 'graphql') {
          if (request.body?.type !== 'graphql') request.body = createEmptyBody('graphql');
          request.method = 'POST';
        } else if (request.body?.type === 'graphql') {
          request.body = { type: 'none' };
        }
      });
    },
  },
  extraReducers: (builder) => {
    builder
      .addMatcher(isType(`${SEND_REQUEST}/pending`), (state, action: AsyncAction) => {
        const tab = state.tabsById[asyncTabId(action) ?? ''];
        if (!tab) return;
        tab.loading = true;
        tab.error = null;
        tab.response = null;
      })
      .addMatcher(isType(`${SEND_REQUEST}/fulfilled`), (state, action: AsyncAction) => {
        if (isSuperseded(action)) return;
        const id = asyncTabId(action) ?? '';
        const tab = state.tabsById[id];
        if (!tab) return;
        const payload = action.payload as { response?: ResponseRecord } | ResponseRecord | undefined;
        tab.loading = false;
        tab.response =
          payload && typeof payload === 'object' && 'response' in payload
            ? (payload.response ?? null)
            : ((payload as ResponseRecord | undefined) ?? null);
        // A tab that has shown a response is kept; the next open from the sidebar adds a new tab.
        if (state.previewTabId === id) state.previewTabId = null;
      })
      .addMatcher(isType(`${SEND_REQUEST}/rejected`), (state, action: AsyncAction) => {
        if (isSuperseded(action)) return;
        const tab = state.tabsById[asyncTabId(action) ?? ''];
        if (!tab) return;
        tab.loading = false;
        tab.error = rejectionText(action, 'An unknown error occurred');
      })
      .addMatcher(isType(`${CANCEL_REQUEST}/fulfilled`), (state, action: AsyncAction) => {
        const tab = state.tabsById[asyncTabId(action) ?? ''];
        if (!tab) return;
        tab.loading = false;
        if ((action.payload as { canceled?: boolean } | undefined)?.canceled) {
          tab.error = 'Canceled';
          tab.response = null;
        }
      })
      .addMatcher(isType(`${CANCEL_REQUEST}/rejected`), (state, action: AsyncAction) => {
        const tab = state.tabsById[asyncTabId(action) ?? ''];
        if (!tab) return;
        tab.loading = false;
        tab.error = rejectionText(action, 'Failed to cancel request');
      })
      .addMatcher(isType(RENAME_REQUEST), (state, action: UnknownAction) => {
        const { id, name } = (action as PayloadAction<{ id: string; name: string }>).payload;
        for (const tabId of state.tabOrder) {
          const tab = state.tabsById[tabId];
          if (!tab || tab.requestId !== id) continue;
          // An example tab is titled by its example, not by the request.
          if (!tab.exampleId) tab.name = name;
          if (tab.request?.id === id) tab.request.name = name;
        }
      })
      .addMatcher(isType(UPDATE_REQUEST_IN_COLLECTION), (state, action: UnknownAction) => {
        const request = (action as PayloadAction<Request>).payload;
        // The request's own tab takes it, not an example tab of the same request.
        const tabId = state.tabOrder.find((id) => {
          const tab = state.tabsById[id];
          return tab && !tab.exampleId && tab.requestId === request.id;
        });
        if (!tabId) return;
        const tab = state.tabsById[tabId];
        tab.request = deepCopy(request);
        tab.isDirty = true;
      });
  },
});

export const {
  replaceTabsState,
  updateAuthType,
  updateAuthBasic,
  updateAuthBearer,
  updateAuthApiKey,
  updateAuthOAuth1,
  updateAuthOAuth2,
  updateAuthOAuth2Config,
  openTab,
  openTabNew,
  openFolderTab,
  closeTab,
  closeAllTabs,
  closeUnmodifiedTabs,
  closeOtherTabs,
  duplicateTab,
  setActiveTab,
  setRequestActiveSubTab,
  updateRequestInTab,
  updateRequestKeyValue,
  addRequestKeyValue,
  removeRequestKeyValue,
  setBulkRequestKeyValues,
  reorderRequestKeyValues,
  updateRequestBody,
  updateGraphQLQuery,
  updateGraphQLVariables,
  updateGraphQLOperationName,
  updateRequestMethod,
  updateRequestUrl,
  reconcileRequestPathParams,
  syncQueryParamsFromUrl,
  rebuildUrlFromParams,
  setRequestBodyType,
  setRawBodySubType,
  setBinaryBody,
  updateFormDataPair,
  addFormDataPair,
  removeFormDataPair,
  setBulkFormDataPairs,
  reorderFormDataPairs,
  markTabAsSaved,
  updatePreRequestScript,
  updateTestScript,
  openExampleTab,
  setRequestType,
} = tabsSlice.actions;

export const tabsActions = tabsSlice.actions;
export const tabsReducer = tabsSlice.reducer;
export default tabsSlice;
