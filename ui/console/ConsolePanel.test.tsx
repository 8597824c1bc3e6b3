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
  const sizes = [
    ['clientHeight', 'tv-console-list', 400],
    ['clientWidth', 'tv-console-list', 800],
    ['offsetHeight', 'tv-console-row', 20],
  ] as const;
  for (const [name, className, size] of sizes) {
    Object.defineProperty(HTMLElement.prototype, name, {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains(className) ? size : 0;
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
