import { createAction, type UnknownAction } from '@reduxjs/toolkit';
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

export const addLog = createAction<Partial<LogEntry>>('console/addLog');
export const updateLog = createAction<{ requestId: string; updates: Partial<LogEntry> }>('console/updateLog');
export const clearLogs = createAction('console/clearLogs');

export const consoleActions = { addLog, updateLog, clearLogs };

/**
 * Written by hand rather than through a draft: a traced run logs thousands of
 * entries, and a draft would copy and finalise the whole list element by
 * element on every one. A plain array copy keeps each append cheap.
 */
export function consoleReducer(state: ConsoleState = initialConsoleState, action: UnknownAction): ConsoleState {
  if (addLog.match(action)) {
    const now = new Date();
    const entry = {
      id: `${timeId('log-', now.getTime())}-${Math.random()}`,
      timestamp: formatLogTime(now),
      ...action.payload,
    } as LogEntry;
    const logs = state.logs.slice();
    logs.push(entry);
    return { ...state, logs };
  }
  if (updateLog.match(action)) {
    const { requestId, updates } = action.payload;
    for (let i = state.logs.length - 1; i >= 0; i--) {
      if (state.logs[i].requestId === requestId) {
        const logs = state.logs.slice();
        logs[i] = { ...logs[i], ...updates };
        return { ...state, logs };
      }
    }
    return state;
  }
  if (clearLogs.match(action)) return { ...state, logs: [] };
  return state;
}
