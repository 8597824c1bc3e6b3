import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { VirtualRows } from './VirtualRows';

/** A resize observer the test reports through, as the engine does after a frame's layout. */
class FakeResizeObserver {
  static live: FakeResizeObserver[] = [];
  readonly targets = new Set<Element>();
  constructor(private readonly callback: ResizeObserverCallback) {
    FakeResizeObserver.live.push(this);
  }
  observe(target: Element) {
    this.targets.add(target);
  }
  unobserve(target: Element) {
    this.targets.delete(target);
  }
  disconnect() {
    this.targets.clear();
  }
  static report(target: Element, height: number) {
    for (const observer of FakeResizeObserver.live) {
      if (!observer.targets.has(target)) continue;
      const size = [{ inlineSize: 200, blockSize: height }];
      observer.callback([{ target, borderBoxSize: size, contentRect: { width: 200, height } } as never], observer as never);
    }
  }
}

// Every way a row or the list could read its layout, counted.
function countLayoutReads() {
  const reads = { count: 0 };
  const rect = vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function () {
    reads.count++;
    return { x: 0, y: 0, top: 0, left: 0, right: 200, bottom: 0, width: 200, height: 0, toJSON() {} } as DOMRect;
  });
  const sizes = [
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get'),
    vi.spyOn(Element.prototype, 'clientHeight', 'get'),
    vi.spyOn(Element.prototype, 'clientWidth', 'get'),
  ].map((spy) =>
    spy.mockImplementation(() => {
      reads.count++;
      return 0;
    }),
  );
  return { reads, restore: () => [rect, ...sizes].forEach((spy) => spy.mockRestore()) };
}

const ROWS = Array.from({ length: 500 }, (_, i) => (i % 50 === 49 ? `note ${i}` : `row ${i}`));
const knownSize = (index: number) => (ROWS[index]!.startsWith('note') ? undefined : 26);

function renderList(props: Partial<Parameters<typeof VirtualRows>[0]> = {}) {
  return render(
    <VirtualRows
      count={ROWS.length}
      estimateSize={26}
      rowKey={(index) => ROWS[index]!}
      renderRow={(index) => <span>{ROWS[index]}</span>}
      testId="list"
      {...props}
    />,
  );
}

beforeEach(() => {
  FakeResizeObserver.live = [];
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const painted = () => act(() => new Promise((resolve) => setTimeout(resolve, 50)));

/** The list's height as its element reports it; the observer tells the list it changed. */
function sizeList(height: number) {
  const list = screen.getByTestId('list');
  Object.defineProperty(list, 'clientHeight', { configurable: true, get: () => height });
  act(() => FakeResizeObserver.report(list, height));
}

describe('a list of rows', () => {
  // A read in the commit forces the whole window's layout before its first paint.
  it.each([
    { name: 'rows of a known height', props: { knownSize } },
    { name: 'rows measured as they render', props: {} },
  ])('reads no layout before its first paint: $name', ({ props }) => {
    const { reads, restore } = countLayoutReads();
    try {
      renderList(props);
      expect(reads.count).toBe(0);
    } finally {
      restore();
    }
  });

  it('mounts about a window of rows until it has painted, then what its own size shows', async () => {
    renderList({ knownSize, overscan: 2 });
    expect(screen.getAllByText(/^row /).length).toBeGreaterThan(10);
    await painted();
    sizeList(26 * 4);
    // Four rows in view and two beyond its edge.
    expect(screen.getAllByText(/^row /).length).toBe(6);
  });

  it('places known rows at their height and a measured row by its report', async () => {
    renderList({ knownSize, overscan: 60 });
    await painted();
    sizeList(900);
    const top = (text: string) => (screen.getByText(text).parentElement as HTMLElement).style.transform;
    expect(top('row 48')).toBe('translateY(1248px)');
    act(() => FakeResizeObserver.report(screen.getByText('note 49').parentElement!, 60));
    expect(top('row 50')).toBe('translateY(1334px)');
    expect(top('row 90')).toBe(`translateY(${1334 + 40 * 26}px)`);
  });
});
