import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { timeId } from '../ids';
import type { ConsoleState, LogEntry } from '../types';

export const initialConsoleState: ConsoleState = { logs: [] };

const two = (n: number) => String(n).padStart(2, '0');

/** Local time as HH:MM:SS.mmm. */
export function formatLogTime(date: Date = new Date()): string {
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}.${String(
    date.getMilliseconds(),
  ).padStart(3, '0')}`;
}

const consoleSlice = createSlice({
  name: 'console',
  initialState: initialConsoleState,
  reducers: {
    addLog(state, action: PayloadAction<Partial<LogEntry>>) {
      const now = new Date();
      const entry = {
        id: `${timeId('log-', now.getTime())}-${Math.random()}`,
        timestamp: formatLogTime(now),
        ...action.payload,
      } as LogEntry;
      state.logs.push(entry);
    },
    updateLog(state, action: PayloadAction<{ requestId: string; updates: Partial<LogEntry> }>) {
      const { requestId, updates } = action.payload;
      for (let i = state.logs.length - 1; i >= 0; i--) {
        if (state.logs[i].requestId === requestId) {
          Object.assign(state.logs[i], updates);
          return;
        }
      }
    },
    clearLogs(state) {
      state.logs = [];
    },
  },
});

export const { addLog, updateLog, clearLogs } = consoleSlice.actions;
export const consoleActions = consoleSlice.actions;
export const consoleReducer = consoleSlice.reducer;
export default consoleSlice;
