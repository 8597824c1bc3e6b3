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

// A traced run logs tens of thousands of entries. Copying the whole list on
// each one made a run quadratic (20,000 entries: seconds of copying, and the
// garbage collections it brought paused the page). The list is kept as sealed
// pieces and an open last piece, so an append copies at most one piece; the
// whole list is joined once per state, when something reads `logs`.
const PIECE = 256;

interface LogPieces {
  sealed: readonly (readonly LogEntry[])[];
  open: readonly LogEntry[];
  count: number;
}

const piecesOfState = new WeakMap<ConsoleState, LogPieces>();

function stateOf(pieces: LogPieces): ConsoleState {
  let joined: LogEntry[] | undefined;
  const state = {} as ConsoleState;
  Object.defineProperty(state, 'logs', {
    enumerable: true,
    get: () => (joined ??= pieces.sealed.length === 0 ? (pieces.open as LogEntry[]) : [...pieces.sealed.flat(), ...pieces.open]),
  });
  piecesOfState.set(state, pieces);
  return state;
}

/**
 * The pieces of a state. One made elsewhere (initial, preloaded) is cut into
 * pieces once: every sealed piece then holds exactly PIECE entries, so an
 * entry is found by its index alone.
 */
function piecesOf(state: ConsoleState): LogPieces {
  const known = piecesOfState.get(state);
  if (known) return known;
  const logs = state.logs;
  const sealed: LogEntry[][] = [];
  let start = 0;
  for (; logs.length - start > PIECE; start += PIECE) sealed.push(logs.slice(start, start + PIECE));
  const pieces = { sealed, open: start === 0 ? logs : logs.slice(start), count: logs.length };
  piecesOfState.set(state, pieces);
  return pieces;
}

/** How many entries the console holds, without joining its list. */
export function logCount(state: ConsoleState): number {
  return piecesOf(state).count;
}

/** The console's entries read by index (0 the oldest), without joining its list. */
export interface LogList {
  readonly count: number;
  at(index: number): LogEntry;
}

export function logList(state: ConsoleState): LogList {
  const { sealed, open, count } = piecesOf(state);
  const sealedCount = sealed.length * PIECE;
  return {
    count,
    at: (index) => (index < sealedCount ? sealed[Math.floor(index / PIECE)][index % PIECE] : open[index - sealedCount]),
  };
}

function appended(pieces: LogPieces, entry: LogEntry): LogPieces {
  if (pieces.open.length < PIECE) return { sealed: pieces.sealed, open: [...pieces.open, entry], count: pieces.count + 1 };
  return { sealed: [...pieces.sealed, pieces.open], open: [entry], count: pieces.count + 1 };
}

/** The pieces with the newest entry of `requestId` merged with `updates`; null when there is none. */
function updated(pieces: LogPieces, requestId: string, updates: Partial<LogEntry>): LogPieces | null {
  const all = [...pieces.sealed, pieces.open];
  for (let p = all.length - 1; p >= 0; p--) {
    const piece = all[p];
    for (let i = piece.length - 1; i >= 0; i--) {
      if (piece[i].requestId !== requestId) continue;
      const copy = piece.slice();
      copy[i] = { ...copy[i], ...updates };
      all[p] = copy;
      return { sealed: all.slice(0, -1), open: all[all.length - 1], count: pieces.count };
    }
  }
  return null;
}

export function consoleReducer(state: ConsoleState = initialConsoleState, action: UnknownAction): ConsoleState {
  if (addLog.match(action)) {
    const now = new Date();
    const entry = {
      id: `${timeId('log-', now.getTime())}-${Math.random()}`,
      timestamp: formatLogTime(now),
      ...action.payload,
    } as LogEntry;
    return stateOf(appended(piecesOf(state), entry));
  }
  if (updateLog.match(action)) {
    const { requestId, updates } = action.payload;
    const next = updated(piecesOf(state), requestId, updates);
    return next ? stateOf(next) : state;
  }
  // Not a spread of the state: that would join its whole list only to drop it.
  if (clearLogs.match(action)) return { logs: [] };
  return state;
}
