import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { Provider } from 'react-redux';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDomStubs } from '../shell/app/testSupport';
import { createAppStore } from '../store/store';
import { addLog } from '../store/slices/consoleSlice';
import { tab, tabsState } from '../store/testFixtures';
import type { LogEntry } from '../store/types';
import ConsolePanel from './ConsolePanel';
import { addressText, consoleLogFileName, redirectLines } from './consoleLines';

const toasts = vi.hoisted(() => Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts, Toaster: () => null }));

beforeAll(() => {
  installDomStubs();
  // jsdom lays nothing out; the virtual list needs a viewport to fill.
  // A row whose text says "tall" is two lines high.
  const sizes = [
    ['clientHeight', 'tv-console-list', () => 400],
    ['clientWidth', 'tv-console-list', () => 800],
    ['offsetHeight', 'tv-console-row', (row: HTMLElement) => (row.textContent?.includes('tall') ? 40 : 20)],
  ] as const;
  for (const [name, className, size] of sizes) {
    Object.defineProperty(HTMLElement.prototype, name, {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains(className) ? size(this) : 0;
      },
    });
  }
});
let writeText: ReturnType<typeof vi.fn>;
beforeEach(() => {
  toasts.mockClear();
  toasts.success.mockClear();
  toasts.error.mockClear();
  writeText = vi.fn(async () => {});
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function mount(entries: Partial<LogEntry>[], openTabs: string[] = []) {
  const store = createAppStore({ tabs: tabsState(openTabs.map((id) => tab(id))) });
  for (const entry of entries) store.dispatch(addLog(entry));
  render(
    <Provider store={store}>
      <ConsolePanel onClose={() => {}} />
    </Provider>,
  );
  return store;
}

const entries = () => screen.queryAllByTestId('console-entry');

describe('console lines', () => {
  it('draws redirect arrows and cookie counts', () => {
    const hops = [
      { statusCode: 302, url: 'http://a/1', cookieCount: 0 },
      { statusCode: 301, url: 'http://a/2', cookieCount: 1 },
      { statusCode: 307, url: 'http://a/3', cookieCount: 3 },
    ];
    expect(redirectLines({ redirects: hops, statusCode: 200 } as LogEntry)).toEqual([
      '302 --> http://a/1',
      '301 ---> http://a/2 (1 Cookie)',
      '307 ----> http://a/3 (3 Cookies)',
      '200 ------> (final)',
    ]);
    expect(redirectLines({ redirects: hops.slice(0, 2), statusCode: 200 } as LogEntry).at(-1)).toBe('200 -----> (final)');
  });

  it.each([
    [{ address: '10.0.0.1', port: 0 }, '10.0.0.1'],
    [{ address: '10.0.0.1', port: 443 }, '10.0.0.1:443'],
    [{ address: '::1', port: 80, family: 'IPv6' as const }, '::1:80 (IPv6)'],
  ])('address %o reads %s', (address, text) => {
    expect(addressText(address)).toBe(text);
  });

  it('names downloads by the time without colons or dots', () => {
    expect(consoleLogFileName(new Date('2026-03-01T12:34:56.789Z'))).toBe('console-logs-2026-03-01T12-34-56-789Z.log');
  });
});

describe('ConsolePanel', () => {
  it('hides levels but copies every entry; an empty log copies nothing', async () => {
    mount([
      { level: 'INFO', message: 'GET http://a/', method: 'GET', url: 'http://a/' },
      { level: 'ERROR', message: 'Request failed: boom' },
      { level: 'WARN', message: 'Vault reference not resolved: k (vault locked)' },
    ]);
    expect(entries()).toHaveLength(3);
    fireEvent.click(screen.getByTitle('Toggle filters'));
    const filters = screen.getByTestId('console-filters');
    for (const level of ['INFO', 'TRACE', 'WARN']) fireEvent.click(within(filters).getByLabelText(level));
    expect(entries().map((e) => e.dataset.level)).toEqual(['ERROR']);

    await act(async () => fireEvent.click(screen.getByTitle('Copy console logs')));
    const copied = writeText.mock.calls[0][0] as string;
    expect(copied).toContain('GET http://a/');
    expect(copied).toContain('Vault reference not resolved');
    expect(toasts.success).toHaveBeenCalledWith('Console copied to clipboard', { duration: 3000 });

    fireEvent.click(screen.getByTitle('Clear console'));
    expect(screen.getByText('No console output.')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByTitle('Copy console logs')));
    expect(toasts).toHaveBeenCalledWith('No logs to copy');
    fireEvent.click(screen.getByTitle('Download console logs'));
    expect(toasts).toHaveBeenCalledWith('No logs to download');
  });

  it('renders only a window of a long log', () => {
    mount(Array.from({ length: 3000 }, (_, i) => ({ level: 'INFO' as const, message: `line ${i}` })));
    expect(entries().length).toBeGreaterThan(0);
    expect(entries().length).toBeLessThan(100);
  });

  it('renders server text as text', () => {
    mount([{ level: 'ERROR', message: '<img src=x onerror="alert(1)"><b>bold</b>' }]);
    expect(document.querySelector('.tv-console img, .tv-console b')).toBeNull();
    expect(screen.getByText('<img src=x onerror="alert(1)"><b>bold</b>')).toBeTruthy();
  });

  it.each([
    [10_240, 'inline', true],
    [10_241, 'notice', true],
    [10_241, 'notice', false],
  ])('a response body of %i bytes shows %s (tab open: %s)', (size, form, tabOpen) => {
    mount(
      [
        {
          level: 'TRACE',
          message: 'GET http://a/',
          method: 'GET',
          url: 'http://a/',
          requestId: 't1',
          statusCode: 200,
          statusText: 'OK',
          responseTime: 5,
          bodySize: size,
          ...(size <= 10_240 ? { responseBody: 'the body' } : {}),
        },
      ],
      tabOpen ? ['t1'] : [],
    );
    fireEvent.click(screen.getByTitle('Expand details'));
    fireEvent.click(screen.getByRole('button', { name: /Response Body/ }));
    if (form === 'inline') {
      expect(screen.getByText('the body')).toBeTruthy();
    } else {
      expect(screen.getByText(/Body is more than 10 KB and can only be viewed in editor\./)).toBeTruthy();
      expect(screen.queryByRole('button', { name: 'View in editor' }) !== null).toBe(tabOpen);
    }
  });
});

describe('console list scrolling', () => {
  // The viewport is 400 px of 20 px rows: 20 rows show at a time.
  const lines = (from: number, to: number) =>
    Array.from({ length: to - from }, (_, i) => ({ level: 'INFO' as const, message: `line ${from + i}` }));
  const list = () => screen.getByTestId('console-list');
  /** The numbers of the lines placed inside the viewport, top to bottom. */
  const shown = () =>
    [...document.querySelectorAll<HTMLElement>('.tv-console-row')]
      .map((row) => ({ y: Number(/translateY\((-?[\d.]+)px\)/.exec(row.style.transform)?.[1]), text: row.textContent ?? '' }))
      .filter((row) => row.y >= 0 && row.y < 400)
      .sort((a, b) => a.y - b.y)
      .map((row) => Number(/line (\d+)/.exec(row.text)?.[1]));
  const first = () => shown()[0];
  const last = () => shown().at(-1);
  // The console draws what arrived a few frames later, paced by what drawing costs.
  const append = async (store: ReturnType<typeof mount>, from: number, to: number) =>
    act(async () => {
      for (const entry of lines(from, to)) store.dispatch(addLog(entry));
      await vi.advanceTimersByTimeAsync(4000);
    });
  const wheel = (deltaY: number, deltaMode: number) => fireEvent.wheel(list(), { deltaY, deltaMode });

  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('opens at the end of the log', () => {
    mount(lines(0, 100));
    expect(shown()).toEqual(Array.from({ length: 20 }, (_, i) => 80 + i));
  });

  it.each([
    ['pixels', 0, -100, 75],
    ['lines', 1, -3, 77],
    ['pages', 2, -1, 61],
    ['pixels past the top', 0, -5000, 0],
  ])('a wheel in %s moves the rows shown', (_unit, deltaMode, deltaY, top) => {
    mount(lines(0, 100));
    wheel(deltaY, deltaMode);
    expect(first()).toBe(top);
    expect(shown()).toHaveLength(20);
  });

  it.each([
    [['Home'], 0],
    [['Home', 'PageDown'], 19],
    [['Home', 'PageDown', 'ArrowDown'], 20],
    [['Home', 'ArrowUp'], 0],
    [['PageUp', 'PageUp'], 42],
    [['Home', 'End'], 80],
    [['Home', 'End', 'ArrowDown'], 80],
  ])('keys %j show rows from line %i', (keys, top) => {
    mount(lines(0, 100));
    for (const key of keys) fireEvent.keyDown(list(), { key });
    expect(first()).toBe(top);
  });

  it('a filter and a clear show the entries they leave, as entries keep arriving', async () => {
    // Every fourth line is an error; the rest are hidden by the filter.
    const mixed = (from: number, to: number) =>
      lines(from, to).map((entry, i) => ((from + i) % 4 === 0 ? { ...entry, level: 'ERROR' as const } : entry));
    const store = mount(mixed(0, 100));
    fireEvent.click(screen.getByTitle('Toggle filters'));
    fireEvent.click(within(screen.getByTestId('console-filters')).getByLabelText('INFO'));
    expect(shown()).toEqual(Array.from({ length: 20 }, (_, i) => 20 + 4 * i));
    await act(async () => {
      for (const entry of mixed(100, 108)) store.dispatch(addLog(entry));
      await vi.advanceTimersByTimeAsync(4000);
    });
    expect(shown().slice(-3)).toEqual([96, 100, 104]);

    // As many entries again after a clear: the rows are the new ones, not the old at the same places.
    fireEvent.click(screen.getByTitle('Clear console'));
    await act(async () => {
      for (const entry of mixed(200, 308)) store.dispatch(addLog(entry));
      await vi.advanceTimersByTimeAsync(4000);
    });
    expect(shown()).toEqual(Array.from({ length: 20 }, (_, i) => 228 + 4 * i));
  });

  it('follows new entries only while the end is shown', async () => {
    const store = mount(lines(0, 100));
    await append(store, 100, 105);
    expect(last()).toBe(104);

    wheel(-200, 0);
    expect(first()).toBe(75);
    await append(store, 105, 110);
    expect(first()).toBe(75);

    fireEvent.keyDown(list(), { key: 'End' });
    expect(last()).toBe(109);
    await append(store, 110, 111);
    expect(last()).toBe(110);

    // Reaching the end by the wheel follows again too.
    wheel(-40, 0);
    wheel(40, 0);
    await append(store, 111, 112);
    expect(last()).toBe(111);

    // A clear starts at the end again, wherever the view was.
    wheel(-200, 0);
    fireEvent.click(screen.getByTitle('Clear console'));
    await append(store, 200, 240);
    expect(last()).toBe(239);
  });

  it('builds no rows anew for the entries after a clear: the cleared rows wait hidden and take them', async () => {
    const store = mount(lines(0, 100));
    const rows = () => [...document.querySelectorAll<HTMLElement>('.tv-console-row, .tv-console-kept')];
    const before = rows();
    const same = (now: HTMLElement[], count: number) => now.length >= count && now.slice(0, count).every((row, i) => row === before[i]);
    fireEvent.click(screen.getByTitle('Clear console'));
    expect(screen.queryAllByTestId('console-entry')).toEqual([]);
    expect(screen.getByText('No console output.')).toBeTruthy();
    await append(store, 200, 203);
    expect(shown()).toEqual([200, 201, 202]);
    expect(screen.queryAllByTestId('console-entry')).toHaveLength(3);
    expect(same(rows(), 3)).toBe(true);
    await append(store, 203, 240);
    expect(same(rows(), before.length)).toBe(true);
    expect(last()).toBe(239);
  });

  it('places rows by the entries they show as rows are reused for new entries', async () => {
    const store = mount(lines(0, 100));
    await act(async () => {
      for (let i = 100; i < 105; i += 1) store.dispatch(addLog({ level: 'INFO', message: `tall line ${i}` }));
      await vi.advanceTimersByTimeAsync(4000);
    });
    const tops = [...document.querySelectorAll<HTMLElement>('.tv-console-row')]
      .filter((row) => row.textContent?.includes('tall'))
      .map((row) => Number(/translateY\((-?[\d.]+)px\)/.exec(row.style.transform)?.[1]));
    expect(tops).toEqual([200, 240, 280, 320, 360]);
    expect(shown()).toEqual(Array.from({ length: 15 }, (_, i) => 90 + i));
  });

  it("keeps an entry's opened sections with the entry as rows show other entries", async () => {
    const traced = (name: string) => ({
      level: 'TRACE' as const,
      message: `GET http://a/${name}`,
      method: 'GET',
      url: `http://a/${name}`,
      statusCode: 200,
      responseTime: 1,
      bodySize: 10,
      responseBody: `body of ${name}`,
    });
    const store = mount([...lines(0, 30), traced('a'), traced('b')]);
    for (const toggle of screen.getAllByTitle('Expand details')) fireEvent.click(toggle);
    fireEvent.click(screen.getAllByRole('button', { name: /Response Body/ })[0]);
    expect(screen.getByText('body of a')).toBeTruthy();

    // Each entry moves up a place: b is now drawn where a was.
    await append(store, 30, 31);
    expect(screen.getByText('body of a')).toBeTruthy();
    expect(screen.queryByText('body of b')).toBeNull();

    // Scrolled out of the drawn rows and back.
    fireEvent.keyDown(list(), { key: 'Home' });
    expect(screen.queryByText('body of a')).toBeNull();
    fireEvent.keyDown(list(), { key: 'End' });
    expect(screen.getByText('body of a')).toBeTruthy();
    expect(screen.queryByText('body of b')).toBeNull();
  });

  it('pages from a click in the scrollbar track and moves with a dragged thumb', () => {
    mount(lines(0, 100));
    // 2,000 px of rows in 400: the thumb is 80 px and travels 320, now at the bottom.
    const track = screen.getByTestId('console-scrollbar');
    fireEvent.pointerDown(track, { button: 0, pointerId: 1, clientY: 100 });
    expect(first()).toBe(61);

    fireEvent.keyDown(list(), { key: 'End' });
    fireEvent.pointerDown(track, { button: 0, pointerId: 1, clientY: 350 });
    fireEvent.pointerMove(track, { pointerId: 1, clientY: 190 });
    expect(first()).toBe(40);
    fireEvent.pointerUp(track, { pointerId: 1, clientY: 190 });
    fireEvent.pointerMove(track, { pointerId: 1, clientY: 0 });
    expect(first()).toBe(40);
  });
});
