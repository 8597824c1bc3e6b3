import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { HISTORY_LIMIT } from '../defaults';
import { timeId } from '../ids';
import type { HistoryItem, HistoryState, Request } from '../types';

export const initialHistoryState: HistoryState = { requests: [] };

const historySlice = createSlice({
  name: 'history',
  initialState: initialHistoryState,
  reducers: {
    replaceHistoryState(_state, action: PayloadAction<HistoryState>) {
      return action.payload;
    },
    addHistoryItem(state, action: PayloadAction<Request>) {
      // Re-sending the newest entry from its own tab records no duplicate.
      if (state.requests[0] && state.requests[0].id === action.payload.id) return;
      const now = new Date();
      const item: HistoryItem = { ...action.payload, id: timeId('hist-', now.getTime()), timestamp: now.toISOString() };
      state.requests.unshift(item);
      if (state.requests.length > HISTORY_LIMIT) state.requests.splice(HISTORY_LIMIT);
    },
    clearHistory(state) {
      state.requests = [];
    },
  },
});

export const { replaceHistoryState, addHistoryItem, clearHistory } = historySlice.actions;
export const historyActions = historySlice.actions;
export const historyReducer = historySlice.reducer;
export default historySlice;
