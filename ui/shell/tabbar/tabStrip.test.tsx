import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { openTabNew, setActiveTab } from '../../store/slices/tabsSlice';
import { req, tab, tabsState } from '../../store/testFixtures';
import { App } from '../app/App';
import { installDomStubs, renderWithStore } from '../app/testSupport';

/** Counts what is handed to any visibility observer: the strip must not watch its entries. */
class FakeIntersectionObserver {
  static observed = new Set<Element>();
  observe(el: Element) {
    FakeIntersectionObserver.observed.add(el);
  }
  unobserve() {}
  disconnect() {}
}

/**
 * Lays the strip out as jsdom does not: entries `width` px wide side by side, scrolled by the
 * strip's scrollLeft, in a view from 0 to `viewRight`. Records which elements were measured.
 */
function layOut(viewRight = 500, width = 100) {
  const measured = new Set<Element>();
  const spy = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    measured.add(this);
    const key = this.dataset.tabKey;
    const scroll = document.querySelector<HTMLElement>('.tv-tabbar-scroll')?.scrollLeft ?? 0;
    const left = key ? Number(key.slice(1)) * width - scroll : 0;
    const right = key ? left + width : viewRight;
    return { left, right, width: right - left, top: 0, bottom: 36, height: 36, x: left, y: 0 } as DOMRect;
  });
  return { measured, restore: () => spy.mockRestore() };
}

function scrollStrip(left: number) {
  Object.defineProperty(document.querySelector<HTMLElement>('.tv-tabbar-scroll')!, 'scrollLeft', { configurable: true, value: left });
}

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
  FakeIntersectionObserver.observed.clear();
  (window as unknown as { IntersectionObserver: unknown }).IntersectionObserver = FakeIntersectionObserver;
});
afterEach(cleanup);

describe('the tab strip with many tabs', { timeout: 20_000 }, () => {
  it('opening or closing a tab neither watches nor measures the other entries', async () => {
    const { store } = await renderStrip(50);
    const layout = layOut();
    try {
      const actives = new Set([store.getState().tabs.activeTabId]);
      fireEvent.click(closeButtonOf('t10'));
      actives.add(store.getState().tabs.activeTabId);
      act(() => {
        store.dispatch(openTabNew(req('fresh', { name: 'Fresh' })));
      });
      actives.add(store.getState().tabs.activeTabId);
      expect(store.getState().tabs.tabOrder).toHaveLength(50);
      // Only the entry made active each time, to scroll it into view.
      const measured = [...layout.measured].map((el) => (el as HTMLElement).dataset.tabKey).filter((key) => key !== undefined);
      expect(measured.length).toBeGreaterThan(0);
      expect(measured.filter((key) => !actives.has(key))).toEqual([]);
      expect(FakeIntersectionObserver.observed.size).toBe(0);
    } finally {
      layout.restore();
    }
  });

  it('Tab actions lists the entries not fully visible, in strip order, and only while the strip overflows', async () => {
    await renderStrip(8);
    // View 0-449.5 px scrolled by 50: t0 half out, t1-t3 in, t4 99.5% in, t5 on past the edge.
    const layout = layOut(449.5);
    try {
      overflow(2000);
      scrollStrip(50);
      expect(listedInTabActions()).toEqual(['Tab 0', 'Tab 5', 'Tab 6', 'Tab 7']);
      scrollStrip(0);
      expect(listedInTabActions()).toEqual(['Tab 4', 'Tab 5', 'Tab 6', 'Tab 7']);
      overflow(500);
      expect(listedInTabActions()).toEqual([]);
    } finally {
      layout.restore();
    }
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

  it('a closed entry out of view is no longer listed', async () => {
    await renderStrip(8);
    const layout = layOut();
    try {
      overflow(2000);
      fireEvent.click(closeButtonOf('t6'));
      expect(listedInTabActions()).toEqual(['Tab 5', 'Tab 7']);
    } finally {
      layout.restore();
    }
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
    const layout = layOut();
    try {
      const { store } = await renderStrip(20);
      const strip = document.querySelector<HTMLElement>('.tv-tabbar-scroll')!;
      Object.defineProperty(strip, 'clientWidth', { configurable: true, value: 500 });
      const scrollTo = vi.fn();
      strip.scrollTo = scrollTo as unknown as HTMLElement['scrollTo'];
      scrollStrip(scrollLeft);
      act(() => void act_(store));
      expect(scrollTo).toHaveBeenLastCalledWith({ left, behavior: 'smooth' });
    } finally {
      layout.restore();
    }
  });
});

type Store = Awaited<ReturnType<typeof renderStrip>>['store'];
const closeButtonOf = (key: string) =>
  within(screen.getAllByTestId('tab-entry').find((el) => el.dataset.tabKey === key)!).getByRole('button', { name: 'Close tab' });
