import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ContextMenu, ContextMenuHost, ContextMenuLabel, placeMenu, placeSubmenu, type ContextMenuItem } from './ContextMenu';
import { CustomSelect } from './CustomSelect';
import { ModalFrame, SHADE_BANDS } from './ModalFrame';
import { NumberWithUnit, parseTyped } from './NumberWithUnit';
import { PromptDialog } from './PromptDialog';
import { openLayerCount } from './escapeStack';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const key = (k: string) => fireEvent.keyDown(document, { key: k });

/** jsdom lays nothing out; give menus the size they would have. */
function sizeMenus(width: number, height: number) {
  const real = HTMLElement.prototype.getBoundingClientRect;
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    if (this.getAttribute('role') === 'menu') return { x: 0, y: 0, left: 0, top: 0, right: width, bottom: height, width, height, toJSON() {} } as DOMRect;
    return real.call(this);
  });
}

describe('ContextMenu placement', () => {
  it('opened 10 px from the bottom-right corner opens up and to the left, 8 px inside', () => {
    sizeMenus(176, 200);
    const { innerWidth: w, innerHeight: h } = window;
    render(<ContextMenu x={w - 10} y={h - 10} items={[{ label: 'One' }, { label: 'Two' }]} onClose={() => {}} />);
    const menu = screen.getByRole('menu', { name: 'Context menu' });
    const left = parseFloat(menu.style.left);
    const top = parseFloat(menu.style.top);
    expect(left + 176).toBe(w - 8);
    expect(top).toBe(h - 10 - 200);
    expect(top + 200).toBeLessThanOrEqual(h - 8);
    expect(menu.style.transformOrigin).toBe('bottom right');
    expect(menu.style.visibility).toBe('visible');
  });

  it.each([
    // x, y, width, height, align, expected left, top, origin
    [100, 100, 176, 200, 'left', 100, 100, 'top left'],
    [100, 100, 176, 200, 'right', 8, 100, 'top right'],
    [500, 100, 176, 200, 'right', 324, 100, 'top right'],
    [1014, 100, 176, 200, 'left', 840, 100, 'top right'],
    [100, 700, 176, 200, 'left', 100, 500, 'bottom left'],
    [100, 150, 176, 700, 'left', 100, 8, 'bottom left'],
    [100, 100, 1200, 50, 'left', 8, 100, 'top right'],
  ] as const)('at (%i, %i), %i by %i, align %s → left %i, top %i, %s', (x, y, w, h, align, left, top, origin) => {
    expect(placeMenu(x, y, w, h, 1024, 768, align)).toEqual({ left, top, origin });
  });

  it.each([
    // parent left, right, top, expected left, top
    [100, 276, 100, 276, 100],
    [800, 976, 100, 624, 100],
    [100, 276, 700, 276, 560],
    [100, 276, 40, 276, 40],
  ])('submenu beside parent (%i..%i at %i) → (%i, %i)', (l, r, t, left, top) => {
    expect(placeSubmenu({ left: l, right: r, top: t }, 176, 200, 1024, 768)).toEqual({ left, top });
  });
});

describe('ContextMenu behaviour', () => {
  beforeEach(() => sizeMenus(176, 120));

  function open(items: ContextMenuItem[]) {
    const onClose = vi.fn();
    const utils = render(<ContextMenu x={20} y={20} items={items} onClose={onClose} />);
    return { onClose, ...utils };
  }
  const highlighted = () => document.querySelector('.tv-menu-highlighted');

  it('arrows move through every entry, separators included, wrapping at both ends', () => {
    const { onClose } = open([{ label: 'A' }, { label: '', separator: true }, { label: 'C' }]);
    expect(highlighted()?.textContent).toBe('A');
    key('ArrowUp');
    expect(highlighted()?.textContent).toBe('C');
    key('ArrowDown');
    expect(highlighted()?.textContent).toBe('A');
    key('ArrowDown');
    expect(highlighted()?.getAttribute('role')).toBe('separator');
    key('Enter');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('Enter runs the entry and closes unless keepOpen; Space does the same', () => {
    const first = vi.fn();
    const second = vi.fn();
    const { onClose } = open([
      { label: 'Keep', action: first, keepOpen: true },
      { label: 'Go', action: second },
    ]);
    key('Enter');
    expect(first).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    key('ArrowDown');
    key(' ');
    expect(second).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a press outside closes; a click on an entry runs it and closes', () => {
    const act1 = vi.fn();
    const { onClose } = open([{ label: 'Run', action: act1, shortcut: 'Ctrl R', danger: true }]);
    const entry = screen.getByRole('menuitem');
    expect(entry.className).toContain('tv-menu-danger');
    expect(entry.textContent).toContain('Ctrl R');
    fireEvent.mouseDown(entry);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(entry);
    expect(act1).toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(document.body);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('pointing opens a submenu; Escape closes the submenu first, then the menu', () => {
    const nested = vi.fn();
    const { onClose } = open([
      { label: 'More', children: [{ label: 'Nested', action: nested }] },
      { label: 'Plain' },
    ]);
    fireEvent.mouseEnter(screen.getByText('More').closest('[role=menuitem]')!);
    expect(screen.getByRole('menu', { name: 'Submenu' })).toBeTruthy();
    key('Escape');
    expect(screen.queryByRole('menu', { name: 'Submenu' })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    key('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a submenu entry runs and closes the whole menu; pointing elsewhere closes the submenu', () => {
    const nested = vi.fn();
    const { onClose } = open([
      { label: 'More', children: [{ label: 'Nested', action: nested }] },
      { label: 'Plain' },
    ]);
    const more = screen.getByText('More').closest('[role=menuitem]')!;
    fireEvent.mouseEnter(more);
    fireEvent.mouseEnter(screen.getByText('Plain').closest('[role=menuitem]')!);
    expect(screen.queryByRole('menu', { name: 'Submenu' })).toBeNull();
    fireEvent.mouseEnter(more);
    fireEvent.mouseDown(screen.getByText('Nested'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Nested'));
    expect(nested).toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('the highlight returns to the first entry when the entries change', () => {
    const onClose = () => {};
    const { rerender } = render(<ContextMenu x={1} y={1} items={[{ label: 'A' }, { label: 'B' }]} onClose={onClose} />);
    key('ArrowDown');
    expect(highlighted()?.textContent).toBe('B');
    rerender(<ContextMenu x={1} y={1} items={[{ label: 'X' }, { label: 'Y' }]} onClose={onClose} />);
    expect(highlighted()?.textContent).toBe('X');
  });
});

describe('ContextMenuHost and ContextMenuLabel', () => {
  it('shows one menu at a time in the body, at an element\'s bottom-right corner, and forgets it on close', () => {
    sizeMenus(176, 60);
    const ran = vi.fn();
    act(() => ContextMenuHost.open(30, 40, [{ label: 'First' }]));
    const anchor = document.createElement('button');
    vi.spyOn(anchor, 'getBoundingClientRect').mockReturnValue({ right: 120, bottom: 90 } as DOMRect);
    act(() => ContextMenuHost.openAtElement(anchor, [{ label: 'Second', action: ran }]));
    const menus = screen.getAllByRole('menu', { name: 'Context menu' });
    expect(menus).toHaveLength(1);
    expect(menus[0].textContent).toBe('Second');
    expect([menus[0].style.left, menus[0].style.top]).toEqual(['120px', '90px']);
    act(() => fireEvent.click(screen.getByText('Second')));
    expect(ran).toHaveBeenCalled();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(openLayerCount()).toBe(0);
  });

  it('a label wider than its box by more than 2 px scrolls by the overflow while pointed at', () => {
    vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockReturnValue(150);
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(100);
    render(<ContextMenuLabel label="A rather long entry name" />);
    const box = screen.getByText('A rather long entry name').parentElement!;
    expect(box.className).not.toContain('scrolling');
    fireEvent.mouseEnter(box);
    expect(box.className).toContain('tv-menu-label-scrolling');
    expect((box.firstElementChild as HTMLElement).style.getPropertyValue('--tv-marquee-distance')).toBe('-50px');
    fireEvent.mouseLeave(box);
    expect(box.className).not.toContain('scrolling');
  });
});

describe('Escape closes only the topmost layer', () => {
  function Stack() {
    const [outer, setOuter] = useState(true);
    const [inner, setInner] = useState(true);
    const [menu, setMenu] = useState(true);
    return (
      <>
        {outer && (
          <ModalFrame onClose={() => setOuter(false)} ariaLabel="Outer">
            outer
          </ModalFrame>
        )}
        {inner && (
          <ModalFrame onClose={() => setInner(false)} ariaLabel="Inner">
            inner
          </ModalFrame>
        )}
        {menu && <ContextMenu x={5} y={5} items={[{ label: 'Item' }]} onClose={() => setMenu(false)} />}
      </>
    );
  }

  it('closes the menu, then the inner frame, then the outer frame, one per Escape', () => {
    render(<Stack />);
    expect(openLayerCount()).toBe(3);
    key('Escape');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getAllByRole('dialog')).toHaveLength(2);
    key('Escape');
    expect(screen.getByRole('dialog').getAttribute('aria-label')).toBe('Outer');
    key('Escape');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(openLayerCount()).toBe(0);
  });

  it('a backdrop click closes the frame; a click inside the panel does not', () => {
    const onClose = vi.fn();
    render(
      <ModalFrame onClose={onClose} ariaLabel="Dialog">
        <button>inside</button>
      </ModalFrame>,
    );
    const dialog = screen.getByRole('dialog', { name: 'Dialog' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    fireEvent.click(screen.getByText('inside'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('modal-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps one backdrop and one layer for every dialog: shown while any is open, a click closes only the topmost', () => {
    function Two() {
      const [open, setOpen] = useState({ outer: true, inner: true });
      return (
        <>
          {open.outer && (
            <ModalFrame onClose={() => setOpen((o) => ({ ...o, outer: false }))} ariaLabel="Outer">
              outer
            </ModalFrame>
          )}
          {open.inner && (
            <ModalFrame onClose={() => setOpen((o) => ({ ...o, inner: false }))} ariaLabel="Inner">
              inner
            </ModalFrame>
          )}
        </>
      );
    }
    render(<Two />);
    const backdrop = screen.getByTestId('modal-backdrop');
    const layer = backdrop.parentElement!;
    expect(backdrop.hasAttribute('data-open')).toBe(true);
    // Both panels sit in the layer beside the backdrop, not in it: the backdrop alone spans the window.
    expect(screen.getAllByRole('dialog').map((d) => d.parentElement)).toEqual([layer, layer]);
    expect(layer.parentElement).toBe(document.body);
    const steps: [string[], boolean][] = [
      [['Outer'], true],
      [[], false],
    ];
    for (const [left, shown] of steps) {
      fireEvent.click(screen.getByTestId('modal-backdrop'));
      expect(screen.queryAllByRole('dialog').map((d) => d.getAttribute('aria-label'))).toEqual(left);
      expect(backdrop.hasAttribute('data-open')).toBe(shown);
    }
    // Closed, the same backdrop stays; the next dialog shows it again.
    cleanup();
    render(<ModalFrame onClose={() => {}} ariaLabel="Again" />);
    expect(screen.getByTestId('modal-backdrop')).toBe(backdrop);
    expect(backdrop.hasAttribute('data-open')).toBe(true);
  });
});

describe('the backdrop dim', () => {
  // Frames by hand: each paint runs the frame callbacks, then what they set to run after the frame.
  let frames = new Map<number, FrameRequestCallback>();
  let lastFrame = 0;
  beforeEach(() => {
    vi.useFakeTimers();
    frames = new Map();
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => (frames.set(++lastFrame, cb), lastFrame));
    vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    delete document.documentElement.dataset.painting;
  });
  const paint = () => {
    const due = [...frames.values()];
    frames.clear();
    act(() => {
      for (const cb of due) cb(0);
      vi.advanceTimersByTime(0);
    });
  };
  const dimmed = () => document.querySelectorAll('.tv-modal-shade[data-dim]').length;

  function Toggle({ open }: { open: boolean }) {
    return open ? <ModalFrame onClose={() => {}} ariaLabel="Dim" /> : null;
  }

  // Strips dimmed at the commit, then after each frame; the dialog closes, then opens again while the strips clear.
  const cases: { painting: string | undefined; opening: number[]; closing: number[]; reopened: number[] }[] = [
    { painting: undefined, opening: [SHADE_BANDS, SHADE_BANDS], closing: [0, 0, 0], reopened: [SHADE_BANDS, SHADE_BANDS] },
    {
      painting: 'software',
      // None in the dialog's own frame, then one a frame.
      opening: Array.from({ length: SHADE_BANDS + 3 }, (_, i) => Math.max(0, Math.min(i - 1, SHADE_BANDS))),
      closing: [SHADE_BANDS, SHADE_BANDS, SHADE_BANDS - 1, SHADE_BANDS - 2],
      reopened: [SHADE_BANDS - 2, SHADE_BANDS - 2, SHADE_BANDS - 1, SHADE_BANDS, SHADE_BANDS],
    },
  ];
  it.each(cases)('painting $painting: one strip a frame only without compositing', ({ painting, opening, closing, reopened }) => {
    if (painting) document.documentElement.dataset.painting = painting;
    const seen = (count: number) => Array.from({ length: count }, (_, i) => (i === 0 ? dimmed() : (paint(), dimmed())));
    const { rerender } = render(<Toggle open />);
    expect(screen.getByTestId('modal-backdrop').hasAttribute('data-open')).toBe(true);
    expect(seen(opening.length)).toEqual(opening);
    rerender(<Toggle open={false} />);
    // Clicks go through at once, whatever the dim still shows.
    expect(screen.getByTestId('modal-backdrop').hasAttribute('data-open')).toBe(false);
    expect(seen(closing.length)).toEqual(closing);
    rerender(<Toggle open />);
    expect(seen(reopened.length)).toEqual(reopened);
  });

  it('a key typed while the strips change gets the next frame to itself', () => {
    document.documentElement.dataset.painting = 'software';
    render(<Toggle open />);
    expect(dimmed()).toBe(0);
    const typed = (keys: boolean[]) =>
      keys.map((press) => {
        if (press) fireEvent.keyDown(document.body, { key: 'a' });
        paint();
        return dimmed();
      });
    // After the dialog's frame (no strip yet), a key before each of two frames: neither adds a strip.
    expect(typed([false, true, true, false, false, false, false])).toEqual([0, 0, 0, 1, 2, 3, SHADE_BANDS]);
  });
});

describe('NumberWithUnit', () => {
  function Field(props: { initial?: number; min?: number; max?: number; step?: number; onValue?: (v: number) => void }) {
    const [value, setValue] = useState<number>(props.initial ?? 0);
    return (
      <NumberWithUnit
        value={value}
        min={props.min}
        max={props.max}
        step={props.step}
        unit="px"
        onChange={(v) => {
          props.onValue?.(v);
          setValue(v);
        }}
      />
    );
  }
  const input = () => screen.getByRole('textbox', { name: 'numeric input' }) as HTMLInputElement;

  it.each([
    ['4a0', 36],
    ['-5', 0],
    ['12', 12],
    ['--5', 0],
    ['-', 0],
    ['', 0],
    ['7-3', 7],
    ['abc', 0],
  ])('with range 0–36, typing %j gives %i', (text, expected) => {
    const seen: number[] = [];
    render(<Field initial={3} min={0} max={36} onValue={(v) => seen.push(v)} />);
    fireEvent.change(input(), { target: { value: text } });
    expect(seen).toEqual([expected]);
    expect(input().value).toBe(String(expected));
  });

  it.each([
    ['--5', 0],
    ['-5', -5],
    ['5-', 5],
    ['x-12y', -12],
  ])('never yields NaN: %j reads as %i', (text, expected) => {
    expect(parseTyped(text)).toBe(expected);
  });

  it('holding Increase gives 1 at once, 2 at 400 ms, then one more every 100 ms until release', () => {
    vi.useFakeTimers();
    const seen: number[] = [];
    render(<Field initial={0} step={1} onValue={(v) => seen.push(v)} />);
    fireEvent.mouseEnter(input().parentElement!);
    const inc = screen.getByRole('button', { name: 'Increase value' });
    fireEvent.mouseDown(inc, { button: 0 });
    expect(seen).toEqual([1]);
    act(() => vi.advanceTimersByTime(399));
    expect(seen).toEqual([1]);
    act(() => vi.advanceTimersByTime(1));
    expect(seen).toEqual([1, 2]);
    act(() => vi.advanceTimersByTime(100));
    expect(seen).toEqual([1, 2, 3]);
    act(() => vi.advanceTimersByTime(200));
    expect(seen).toEqual([1, 2, 3, 4, 5]);
    fireEvent.mouseUp(document.body);
    act(() => vi.advanceTimersByTime(1000));
    expect(seen).toEqual([1, 2, 3, 4, 5]);
    expect(input().value).toBe('5');
  });

  it('leaving the button stops the repeat; Decrease clamps at min', () => {
    vi.useFakeTimers();
    const seen: number[] = [];
    render(<Field initial={2} min={0} onValue={(v) => seen.push(v)} />);
    fireEvent.mouseEnter(input().parentElement!);
    const dec = screen.getByRole('button', { name: 'Decrease value' });
    fireEvent.mouseDown(dec, { button: 0 });
    act(() => vi.advanceTimersByTime(600));
    expect(seen).toEqual([1, 0, 0, 0]);
    fireEvent.mouseLeave(dec);
    act(() => vi.advanceTimersByTime(1000));
    expect(seen).toHaveLength(4);
  });

  it('arrow keys and the wheel step once each, within range', () => {
    const seen: number[] = [];
    render(<Field initial={35} max={36} step={1} onValue={(v) => seen.push(v)} />);
    fireEvent.keyDown(input(), { key: 'ArrowUp' });
    fireEvent.keyDown(input(), { key: 'ArrowUp' });
    fireEvent.wheel(input(), { deltaY: 100 });
    fireEvent.wheel(input(), { deltaY: -100 });
    expect(seen).toEqual([36, 36, 35, 36]);
  });

  it('pasting text with other characters sets the stripped text', () => {
    const seen: number[] = [];
    render(<Field initial={1} max={1000} onValue={(v) => seen.push(v)} />);
    fireEvent.paste(input(), { clipboardData: { getData: () => '1,500 ms' } });
    fireEvent.paste(input(), { clipboardData: { getData: () => 'ms' } });
    expect(seen).toEqual([1000]);
  });

  it('a disabled field ignores input and shows no step buttons', () => {
    const onChange = vi.fn();
    render(<NumberWithUnit value={undefined} onChange={onChange} disabled />);
    expect(input().value).toBe('0');
    fireEvent.mouseEnter(input().parentElement!);
    expect(screen.queryByRole('button', { name: 'Increase value' })).toBeNull();
    fireEvent.wheel(input(), { deltaY: -100 });
    fireEvent.keyDown(input(), { key: 'ArrowUp' });
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe('PromptDialog', () => {
  it.each([
    ['  api  ', ['api']],
    ['   ', []],
    ['', []],
  ])('submitting %j gives %j', (text, expected) => {
    const onSubmit = vi.fn();
    const onClose = vi.fn();
    render(<PromptDialog title="Rename" label="Name" initialValue="old" onClose={onClose} onSubmit={onSubmit} />);
    const field = document.getElementById('dialog-input') as HTMLInputElement;
    expect(field.value).toBe('old');
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: text } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSubmit.mock.calls.map((c) => c[0])).toEqual(expected);
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('Cancel and Close both call onClose', () => {
    const onClose = vi.fn();
    render(<PromptDialog title="T" label="L" onClose={onClose} onSubmit={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('CustomSelect', () => {
  const items = [
    { id: 'a', label: 'Alpha' },
    { id: 'b', label: 'Beta' },
    { id: 'c', label: 'Gamma' },
  ];

  it.each([
    [{ value: 'b' }, 'Beta'],
    [{ value: 'zz' }, 'Select…'],
    [{ value: undefined, placeholder: 'Pick' }, 'Pick'],
    [{ value: null, placeholder: '' }, 'Select option'],
  ])('button label for %j is %s', (props, label) => {
    render(<CustomSelect items={items} onChange={() => {}} {...props} />);
    expect(screen.getByRole('button', { name: label })).toBeTruthy();
  });

  it('keys move through the shown rows, null option included, and Enter chooses', () => {
    const onChange = vi.fn();
    render(<CustomSelect items={items} value="a" onChange={onChange} includeNullOptionLabel="None" showCheckmark />);
    fireEvent.click(screen.getByRole('button', { name: 'Alpha' }));
    const rows = screen.getAllByRole('option');
    expect(rows.map((r) => r.id)).toEqual(['custom-opt-0', 'custom-opt-1', 'custom-opt-2', 'custom-opt-3']);
    expect(rows[1].getAttribute('aria-selected')).toBe('true');
    key('ArrowUp');
    key('ArrowUp');
    key('Enter');
    expect(onChange).toHaveBeenLastCalledWith('b');
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Alpha' }));
    key('Enter');
    expect(onChange).toHaveBeenLastCalledWith(null);
  });

  it('search filters by label ignoring case and resets the highlight', () => {
    const onChange = vi.fn();
    render(<CustomSelect items={items} value="a" onChange={onChange} searchable />);
    fireEvent.click(screen.getByRole('button', { name: 'Alpha' }));
    const search = screen.getByPlaceholderText('Search…');
    expect(document.activeElement).toBe(search);
    key('ArrowDown');
    fireEvent.change(search, { target: { value: 'AMM' } });
    expect(screen.getAllByRole('option').map((r) => r.textContent)).toEqual(['Gamma']);
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(onChange).toHaveBeenCalledWith('c');
  });

  it('Escape and a press outside close; the top action runs and closes; disabled never opens', () => {
    const top = vi.fn();
    const { rerender } = render(
      <CustomSelect items={items} value="a" onChange={() => {}} topAction={{ label: 'Manage', onClick: top }} />,
    );
    const button = screen.getByRole('button', { name: 'Alpha' });
    fireEvent.click(button);
    key('Escape');
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(button);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(button);
    fireEvent.click(screen.getByText('Manage'));
    expect(top).toHaveBeenCalled();
    expect(screen.queryByRole('listbox')).toBeNull();
    rerender(<CustomSelect items={items} value="a" onChange={() => {}} disabled />);
    fireEvent.click(screen.getByRole('button', { name: 'Alpha' }));
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});
