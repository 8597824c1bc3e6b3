import { afterEach, describe, expect, it, vi } from 'vitest';
import { req } from '../testFixtures';
import type { HistoryItem, HistoryState } from '../types';
import { addLog, clearLogs, consoleReducer, formatLogTime, initialConsoleState, logCount, logList, updateLog } from './consoleSlice';
import { addHistoryItem, historyReducer, initialHistoryState } from './historySlice';

afterEach(() => vi.useRealTimers());

const item = (n: number): HistoryItem => ({ ...req(`hist-${n}`), timestamp: new Date(n).toISOString() });

describe('history', () => {
  it('addHistoryItem on an empty list stores one "hist-" entry with an ISO time', () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_123);
    const next = historyReducer(initialHistoryState, addHistoryItem(req('r1', { name: 'One' })));
    expect(next.requests).toEqual([
      { ...req('r1', { name: 'One' }), id: 'hist-1700000000123', timestamp: '2023-11-14T22:13:20.123Z' },
    ]);
  });

  it('addHistoryItem on a full list of 50 puts the new one first and drops the oldest', () => {
    const full: HistoryState = { requests: Array.from({ length: 50 }, (_, i) => item(50 - i)) };
    const next = historyReducer(full, addHistoryItem(req('new')));
    expect(next.requests).toHaveLength(50);
    expect(next.requests[0].name).toBe('new');
    expect(next.requests[49].id).toBe('hist-2');
  });

  it('re-sending the newest entry from its tab records nothing', () => {
    const state: HistoryState = { requests: [item(2), item(1)] };
    expect(historyReducer(state, addHistoryItem(item(2)))).toBe(state);
  });

  it('two entries made in the same millisecond get different ids', () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_000);
    let state = historyReducer(initialHistoryState, addHistoryItem(req('a')));
    state = historyReducer(state, addHistoryItem(req('b')));
    state = historyReducer(state, addHistoryItem(req('c')));
    const ids = state.requests.map((r) => r.id);
    expect(new Set(ids).size).toBe(3);
    ids.forEach((id) => expect(id).toMatch(/^hist-1700000000000/));
  });
});

describe('console', () => {
  it('addLog stamps an id and local time, and the payload wins over both', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2024, 0, 2, 3, 4, 5, 6));
    let state = consoleReducer(initialConsoleState, addLog({ level: 'INFO', message: 'a' }));
    state = consoleReducer(state, addLog({ level: 'INFO', message: 'b' }));
    state = consoleReducer(state, addLog({ level: 'ERROR', message: 'c', id: 'mine', timestamp: 'then' }));
    const [a, b, c] = state.logs;
    expect(a.timestamp).toBe('03:04:05.006');
    expect(a.id).toMatch(/^log-\d+-/);
    expect(a.id).not.toBe(b.id);
    expect(c).toEqual({ id: 'mine', timestamp: 'then', level: 'ERROR', message: 'c' });
  });

  it('updateLog merges into the newest entry of that request only', () => {
    let state = consoleReducer(initialConsoleState, addLog({ level: 'TRACE', message: 'old', requestId: 't1' }));
    state = consoleReducer(state, addLog({ level: 'TRACE', message: 'new', requestId: 't1' }));
    const before = state;
    state = consoleReducer(state, updateLog({ requestId: 't1', updates: { statusCode: 201 } }));
    expect(state.logs.map((l) => l.statusCode)).toEqual([undefined, 201]);
    // Views compare by reference: the earlier state and its entries stay as they were.
    expect(before.logs.map((l) => l.statusCode)).toEqual([undefined, undefined]);
    expect(consoleReducer(before, addLog({ level: 'INFO', message: 'more' })).logs).toHaveLength(3);
    expect(before.logs).toHaveLength(2);
    expect(consoleReducer(state, updateLog({ requestId: 'none', updates: { statusCode: 1 } }))).toBe(state);
    expect(consoleReducer(state, clearLogs()).logs).toEqual([]);
  });

  it('reads every entry by its index, in the pieces made here and in a list made elsewhere', () => {
    const logged = (count: number, state = initialConsoleState) => {
      for (let i = logCount(state); i < count; i++) state = consoleReducer(state, addLog({ level: 'INFO', message: `m${i}`, requestId: `r${i}` }));
      return state;
    };
    const built = logged(600);
    const cases = [
      ['built here', built],
      ['updated in a sealed piece', consoleReducer(built, updateLog({ requestId: 'r3', updates: { statusCode: 204 } }))],
      ['preloaded, longer than a piece', { logs: built.logs.slice(0, 300) }],
      ['preloaded, one piece exactly, then appended to', logged(259, { logs: built.logs.slice(0, 256) })],
      ['preloaded, several pieces, then appended to', logged(700, { logs: built.logs.slice(0, 513) })],
    ] as const;
    for (const [what, state] of cases) {
      const list = logList(state);
      const read = Array.from({ length: list.count }, (_, i) => list.at(i));
      expect(read, what).toEqual(state.logs);
    }
    expect(logList(cases[1][1]).at(3).statusCode).toBe(204);
  });

  it('a long list keeps its order, counts and updates across the pieces it is stored in, and earlier states stay as they were', () => {
    let state = initialConsoleState;
    const states = [];
    for (let i = 0; i < 1300; i++) {
      state = consoleReducer(state, addLog({ level: 'TRACE', message: `m${i}`, requestId: `r${i % 700}` }));
      if (i % 250 === 0) states.push([i + 1, state] as const);
    }
    expect(logCount(state)).toBe(1300);
    expect(state.logs.map((l) => l.message)).toEqual(Array.from({ length: 1300 }, (_, i) => `m${i}`));
    expect(state.logs).toBe(state.logs);
    // "r5" was logged at 5 and at 705: only the newer one, in an earlier piece than the last, changes.
    const updatedState = consoleReducer(state, updateLog({ requestId: 'r5', updates: { statusCode: 204 } }));
    expect(updatedState.logs.filter((l) => l.statusCode === 204).map((l) => l.message)).toEqual(['m705']);
    expect(state.logs.some((l) => l.statusCode === 204)).toBe(false);
    expect(logCount(updatedState)).toBe(1300);
    for (const [count, earlier] of states) {
      expect(logCount(earlier)).toBe(count);
      expect(earlier.logs.map((l) => l.message)).toEqual(Array.from({ length: count }, (_, i) => `m${i}`));
    }
    // A state made elsewhere (preloaded) goes on from its list.
    const preloaded = consoleReducer({ logs: state.logs }, addLog({ level: 'INFO', message: 'next' }));
    expect(logCount(preloaded)).toBe(1301);
    expect(preloaded.logs.at(-1)?.message).toBe('next');
    expect(logCount(consoleReducer(state, clearLogs()))).toBe(0);
  });

  it.each([
    [new Date(2024, 5, 6, 0, 0, 0, 0), '00:00:00.000'],
    [new Date(2024, 5, 6, 23, 59, 9, 45), '23:59:09.045'],
  ])('formatLogTime(%s) is %s', (date, text) => {
    expect(formatLogTime(date)).toBe(text);
  });
});
