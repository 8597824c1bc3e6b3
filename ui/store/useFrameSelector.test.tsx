import { act, render } from '@testing-library/react';
import { Provider } from 'react-redux';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppStore } from './store';
import { addLog, clearLogs } from './slices/consoleSlice';
import type { RootState } from './store';
import type { LogEntry } from './types';
import { useFrameSelector } from './useFrameSelector';

const selectLogs = (state: RootState) => state.console.logs;
const isEmpty = (logs: LogEntry[]) => logs.length === 0;

function mount() {
  const store = createAppStore({});
  const drawn: number[] = [];
  function View() {
    const logs = useFrameSelector(selectLogs, isEmpty);
    drawn.push(logs.length);
    return null;
  }
  render(
    <Provider store={store}>
      <View />
    </Provider>,
  );
  return { store, drawn };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('useFrameSelector', () => {
  it('draws a burst of actions in a few frames, ending on the newest state', async () => {
    const { store, drawn } = mount();
    const before = drawn.length;
    for (let i = 0; i < 1000; i++) {
      store.dispatch(addLog({ level: 'INFO', message: `line ${i}` }));
      if (i % 50 === 0) await act(async () => vi.advanceTimersByTime(4));
    }
    await act(async () => vi.advanceTimersByTime(2000));
    expect(drawn.length - before).toBeLessThan(20);
    expect(drawn.at(-1)).toBe(1000);
  });

  it('draws at once what must not wait: the list cleared', async () => {
    const { store, drawn } = mount();
    store.dispatch(addLog({ level: 'INFO', message: 'a' }));
    await act(async () => vi.advanceTimersByTime(100));
    expect(drawn.at(-1)).toBe(1);
    act(() => {
      store.dispatch(clearLogs());
    });
    expect(drawn.at(-1)).toBe(0);
  });
});
