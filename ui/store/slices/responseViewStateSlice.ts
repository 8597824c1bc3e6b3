import { createSlice, type PayloadAction, type UnknownAction } from '@reduxjs/toolkit';
import type { ResponseView, ResponseViewStateSlice, TabsState } from '../types';

export const initialResponseViewState: ResponseViewStateSlice = {
  byTabId: {},
  defaultWrapLines: true,
};

export function defaultResponseView(defaultWrapLines: boolean): ResponseView {
  return {
    activeTab: 'body',
    wrapLines: defaultWrapLines,
    filterVisible: false,
    filterQuery: '',
    showSearch: false,
    pdfMode: 'preview',
  };
}

/**
 * Payload of the per-tab setters: {tabId, value}. The field's own name is
 * accepted in place of `value` ({tabId, wrapLines: false}).
 */
export type ResponseViewPayload<K extends keyof ResponseView> = { tabId: string; value?: ResponseView[K] } & {
  [P in K]?: ResponseView[K];
};

function entry(state: ResponseViewStateSlice, tabId: string): ResponseView {
  if (!state.byTabId[tabId]) state.byTabId[tabId] = defaultResponseView(state.defaultWrapLines);
  return state.byTabId[tabId];
}

function valueOf<K extends keyof ResponseView>(payload: ResponseViewPayload<K>, field: K): ResponseView[K] {
  return ('value' in payload ? payload.value : payload[field]) as ResponseView[K];
}

function setter<K extends keyof ResponseView>(field: K) {
  return (state: ResponseViewStateSlice, action: PayloadAction<ResponseViewPayload<K>>) => {
    entry(state, action.payload.tabId)[field] = valueOf(action.payload, field);
  };
}

const responseViewStateSlice = createSlice({
  name: 'responseViewState',
  initialState: initialResponseViewState,
  reducers: {
    setResponseActiveTab: setter('activeTab'),
    setResponseWrapLines(state, action: PayloadAction<ResponseViewPayload<'wrapLines'>>) {
      const wrap = valueOf(action.payload, 'wrapLines');
      entry(state, action.payload.tabId).wrapLines = wrap;
      // The next tab starts with the user's last choice.
      state.defaultWrapLines = wrap;
    },
    setResponseFilterVisible: setter('filterVisible'),
    setResponseFilterQuery: setter('filterQuery'),
    setResponseShowSearch: setter('showSearch'),
    setResponsePdfMode: setter('pdfMode'),
    resetResponseViewForPayloadChange(state, action: PayloadAction<{ tabId: string }>) {
      const view = entry(state, action.payload.tabId);
      view.activeTab = 'body';
      view.filterVisible = false;
      view.filterQuery = '';
      view.showSearch = false;
    },
    clearResponseViewState(state, action: PayloadAction<{ tabId: string } | string>) {
      const tabId = typeof action.payload === 'string' ? action.payload : action.payload.tabId;
      if (state.byTabId[tabId]) delete state.byTabId[tabId];
    },
  },
  extraReducers: (builder) => {
    builder
      .addMatcher(
        (action: UnknownAction) => action.type === 'tabs/closeTab',
        (state, action: UnknownAction) => {
          const tabId = (action as PayloadAction<string>).payload;
          if (state.byTabId[tabId]) delete state.byTabId[tabId];
        },
      )
      .addMatcher(
        (action: UnknownAction) => action.type === 'tabs/closeAllTabs',
        (state) => {
          if (Object.keys(state.byTabId).length) state.byTabId = {};
        },
      )
      .addMatcher(
        (action: UnknownAction) => action.type === 'tabs/replaceTabsState',
        (state, action: UnknownAction) => {
          const order = new Set((action as PayloadAction<TabsState>).payload?.tabOrder ?? []);
          for (const tabId of Object.keys(state.byTabId)) {
            if (!order.has(tabId)) delete state.byTabId[tabId];
          }
        },
      );
  },
});

export const {
  setResponseActiveTab,
  setResponseWrapLines,
  setResponseFilterVisible,
  setResponseFilterQuery,
  setResponseShowSearch,
  setResponsePdfMode,
  resetResponseViewForPayloadChange,
  clearResponseViewState,
} = responseViewStateSlice.actions;

export const responseViewStateActions = responseViewStateSlice.actions;
export const responseViewStateReducer = responseViewStateSlice.reducer;
export default responseViewStateSlice;
