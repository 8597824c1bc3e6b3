import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { openTabNew, setActiveTab } from '../../store/slices/tabsSlice';
import { req, tab, tabsState } from '../../store/testFixtures';
import { App } from '../app/App';
import { installDomStubs, renderWithStore } from '../app/testSupport';

/** Records what the strip asks of its visibility observer and lets a test report on entries. */
class FakeIntersectionObserver {
  static all: FakeIntersectionObserver[] = [];
  observed = new Set<Element>();
  /** Every element passed to observe or unobserve since the last `mark` (StrictMode attaches refs twice). */
  touched = new Set<Element>();
  constructor(private readonly callback: IntersectionObserverCallback) {
    FakeIntersectionObserver.all.push(this);
  }
  observe(el: Element) {
    this.touched.add(el);
    this.observed.add(el);
  }
  unobserve(el: Element) {
    this.touched.add(el);
    this.observed.delete(el);
  }
  mark() {
    this.touched.clear();
  }
  disconnect() {
    this.observed.clear();
  }
  report(ratios: Record<string, number>) {
    const entries = [...this.observed]
      .filter((el) => (el as HTMLElement).dataset.tabKey! in ratios)
      .map((target) => ({ target, intersectionRatio: ratios[(target as HTMLElement).dataset.tabKey!] }) as unknown as IntersectionObserverEntry);
    act(() => this.callback(entries, this as unknown as IntersectionObserver));
  }
}

const live = () => FakeIntersectionObserver.all.filter((io) => io.observed.size > 0);
const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
const tabs = (n: number) => Array.from({ length: n }, (_, i) => tab(`t${i}`, { request: req(`r${i}`, { name: `Tab ${i}` }) }));

async function renderStrip(n: number) {
  const utils = renderWithStore(<App />, { tabs: tabsState(tabs(n)) });
  await settle();
  return utils;
}

/** Makes the strip overflow, as jsdom lays nothing out. */
function overflow(width: number) {
  const strip = document.querySelector<HTMLElement>('.tv-tabbar-scroll')!;
  Object.defineProperty(strip, 'scrollWidth', { configurable: true, value: width });
  Object.defineProperty(strip, 'clientWidth', { configurable: true, value: 500 });
}

function listedInTabActions(): string[] {
  fireEvent.click(screen.getByRole('button', { name: 'Tab actions' }));
  const menu = document.querySelector<HTMLElement>('.tv-menu')!;
  const labels = within(menu)
    .queryAllByText(/^Tab \d+$/)
    .map((el) => el.textContent!);
  fireEvent.keyDown(document.body, { key: 'Escape' });
  fireEvent.mouseDown(document.body);
  return labels;
}

beforeAll(installDomStubs);
beforeEach(() => {
  FakeIntersectionObserver.all = [];
  (window as unknown as { IntersectionObserver: unknown }).IntersectionObserver = FakeIntersectionObserver;
});
afterEach(cleanup);

describe('the tab strip with many tabs', { timeout: 20_000 }, () => {
  it('watches each entry once: opening or closing a tab observes or drops only that entry', async () => {
    const { store } = await renderStrip(50);
    expect(live()).toHaveLength(1);
    const [io] = live();
    expect(io.observed.size).toBe(50);
    io.mark();

    const entry = screen.getAllByTestId('tab-entry').find((el) => el.dataset.tabKey === 't10')!;
    fireEvent.click(within(entry).getByRole('button', { name: 'Close tab' }));
    expect(store.getState().tabs.tabOrder).toHaveLength(49);
    expect(io.observed.size).toBe(49);
    expect(io.observed.has(entry)).toBe(false);
    expect([...io.touched]).toEqual([entry]);

    io.mark();
    act(() => {
      store.dispatch(openTabNew(req('fresh', { name: 'Fresh' })));
    });
    expect(io.observed.size).toBe(50);
    expect([...io.touched].map((el) => (el as HTMLElement).title)).toEqual(['Fresh']);
    expect(live()).toEqual([io]);
  });

  it('Tab actions lists the entries last reported not fully visible, in strip order, and only while the strip overflows', async () => {
    await renderStrip(6);
    const [io] = live();
    overflow(2000);
    io.report({ t4: 0.5, t1: 0, t2: 1, t5: 0.995 });
    expect(listedInTabActions()).toEqual(['Tab 1', 'Tab 4']);

    io.report({ t4: 1 });
    expect(listedInTabActions()).toEqual(['Tab 1']);

    overflow(500);
    expect(listedInTabActions()).toEqual([]);
  });

  it('the fade shows once opened tabs overflow the strip and goes once closed ones no longer do', async () => {
    const { store } = await renderStrip(3);
    const fade = () => document.querySelector('.tv-tabbar-fade');
    const frame = () => act(async () => new Promise((resolve) => setTimeout(resolve, 50)));
    overflow(400);
    expect(fade()).toBeNull();
    // The row keeps the strip's width: only the entries joining tell that the content grew.
    overflow(2000);
    act(() => {
      store.dispatch(openTabNew(req('wide', { name: 'Wide' })));
    });
    await frame();
    expect(fade()).not.toBeNull();
    overflow(400);
    fireEvent.click(within(screen.getAllByTestId('tab-entry').find((el) => el.title === 'Wide')!).getByRole('button', { name: 'Close tab' }));
    await frame();
    expect(fade()).toBeNull();
  });

  it('forgets a closed entry: its last report does not list it, nor a late report about it', async () => {
    await renderStrip(4);
    const [io] = live();
    overflow(2000);
    const entry = screen.getAllByTestId('tab-entry').find((el) => el.dataset.tabKey === 't2')!;
    io.report({ t2: 0 });
    fireEvent.click(within(entry).getByRole('button', { name: 'Close tab' }));
    act(() =>
      (io as unknown as { callback: IntersectionObserverCallback }).callback(
        [{ target: entry, intersectionRatio: 0 } as unknown as IntersectionObserverEntry],
        io as unknown as IntersectionObserver,
      ),
    );
    expect(listedInTabActions()).toEqual([]);
  });

  describe('drawing only the entries near the view', () => {
    const drawnKeys = () => screen.getAllByTestId('tab-entry').map((el) => el.dataset.tabKey);
    /** Lays the 100-tab strip out 500 px wide at `left`, as a resize or a scroll would report it. */
    async function viewAt(left: number, how: 'resize' | 'scroll') {
      const strip = document.querySelector<HTMLElement>('.tv-tabbar-scroll')!;
      Object.defineProperty(strip, 'scrollLeft', { configurable: true, value: left });
      overflow(14_000);
      if (how === 'resize') act(() => void window.dispatchEvent(new Event('resize')));
      else {
        fireEvent.scroll(strip);
        await act(async () => new Promise((resolve) => requestAnimationFrame(() => resolve())));
      }
    }

    it('draws the entries within a margin of the view and the active one wherever it is', async () => {
      renderWithStore(<App />, { tabs: tabsState(tabs(100), { activeTabId: 't80' }) });
      await settle();
      expect(drawnKeys()).toHaveLength(100);
      await viewAt(0, 'resize');
      // 140 px a guessed entry: 0..1300 px holds t0..t9.
      expect(drawnKeys()).toEqual([...Array.from({ length: 10 }, (_, i) => `t${i}`), 't80']);
      await viewAt(7000, 'scroll');
      expect(drawnKeys()).toEqual(Array.from({ length: 16 }, (_, i) => `t${i + 44}`).concat('t80'));
    });

    it('Tab actions lists the tabs not drawn too, and choosing one draws it', async () => {
      const { store } = renderWithStore(<App />, { tabs: tabsState(tabs(100), { activeTabId: 't1' }) });
      await settle();
      await viewAt(0, 'resize');
      const [io] = live();
      io.report(Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`t${i}`, i < 3 ? 1 : 0])));
      const listed = listedInTabActions();
      expect(listed).toEqual(Array.from({ length: 97 }, (_, i) => `Tab ${i + 3}`));
      fireEvent.click(screen.getByRole('button', { name: 'Tab actions' }));
      fireEvent.click(within(document.querySelector<HTMLElement>('.tv-menu')!).getByText('Tab 50'));
      expect(store.getState().tabs.activeTabId).toBe('t50');
      expect(drawnKeys()).toContain('t50');
    });
  });

  // Entries 100 px wide side by side in a strip 500 px wide.
  it.each([
    ['choosing an entry right of the view brings its right edge in', 0, (s: Store) => s.dispatch(setActiveTab('t10')), 1100 + 8 - 500],
    ['choosing an entry left of the view brings its left edge in', 300, (s: Store) => s.dispatch(setActiveTab('t1')), 100 - 8],
    [
      'closing the active last tab brings the one before it in',
      0,
      (s: Store) => {
        s.dispatch(setActiveTab('t19'));
        fireEvent.click(closeButtonOf('t19'));
      },
      1900 + 8 - 500,
    ],
  ])('%s', async (_name, scrollLeft, act_, left) => {
    const rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const key = this.dataset.tabKey;
      const x = key ? Number(key.slice(1)) * 100 - (document.querySelector<HTMLElement>('.tv-tabbar-scroll')?.scrollLeft ?? 0) : 0;
      return { left: x, right: x + (key ? 100 : 500), width: key ? 100 : 500, top: 0, bottom: 36, height: 36, x, y: 0 } as DOMRect;
    });
    try {
      const { store } = await renderStrip(20);
      const strip = document.querySelector<HTMLElement>('.tv-tabbar-scroll')!;
      Object.defineProperty(strip, 'clientWidth', { configurable: true, value: 500 });
      const scrollTo = vi.fn();
      strip.scrollTo = scrollTo as unknown as HTMLElement['scrollTo'];
      Object.defineProperty(strip, 'scrollLeft', { configurable: true, value: scrollLeft });
      act(() => void act_(store));
      expect(scrollTo).toHaveBeenLastCalledWith({ left, behavior: 'smooth' });
    } finally {
      rect.mockRestore();
    }
  });
});

type Store = Awaited<ReturnType<typeof renderStrip>>['store'];
const closeButtonOf = (key: string) =>
  within(screen.getAllByTestId('tab-entry').find((el) => el.dataset.tabKey === key)!).getByRole('button', { name: 'Close tab' });
