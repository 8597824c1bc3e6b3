import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { createRef, useRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CodeEditorHandle } from '../editor/CodeEditor';
import { SEARCH_MATCH_CLASS } from '../editor/codeSearch';
import { FIND_DEBOUNCE_MS, FindBar } from './FindBar';
import { CURRENT_MATCH_CLASS, HugeTextView, MAX_DRAWN_LINE_CHARS } from './HugeTextView';
import { JsonFormatStream } from './jsonStream';
import { textPiecesOf, type ShownText } from './textPieces';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const LINES = 10_000;
/** "line 1" to "line 10000", cut into pieces that end in the middle of lines. */
function numberedPieces() {
  const whole = Array.from({ length: LINES }, (_, i) => `line ${i + 1}`).join('\n');
  const pieces = [];
  for (let at = 0; at < whole.length; at += 997) pieces.push(whole.slice(at, at + 997));
  return { whole, text: textPiecesOf(pieces) };
}

function view(): HTMLElement {
  return screen.getByTestId('huge-text-view');
}

/** jsdom does not scroll; the view reads and writes scrollTop like a real one. */
function scrollable(element: HTMLElement): { set(top: number): void } {
  let top = 0;
  Object.defineProperty(element, 'scrollTop', { configurable: true, get: () => top, set: (value: number) => (top = value) });
  return {
    set(value) {
      top = value;
      fireEvent.scroll(element);
    },
  };
}

function drawnLines(): Array<{ number: string; text: string }> {
  return Array.from(view().querySelectorAll('.tv-huge-line')).map((row) => ({
    number: row.querySelector('.tv-huge-gutter')!.textContent!,
    text: row.querySelector('.tv-huge-text')!.textContent!,
  }));
}

describe('HugeTextView', () => {
  it('indexes the pieces, reports it, and draws only the lines on screen with their numbers', () => {
    const { whole, text } = numberedPieces();
    const onProgress = vi.fn();
    render(<HugeTextView text={text} onProgress={onProgress} />);
    const root = view();
    expect(root.dataset.done).toBe('true');
    expect(Number(root.dataset.chars)).toBe(whole.length);
    expect(Number(root.dataset.lines)).toBe(LINES);
    expect(onProgress).toHaveBeenLastCalledWith(1);

    const first = drawnLines();
    expect(first[0]).toEqual({ number: '1', text: 'line 1' });
    expect(first.length).toBeGreaterThan(10);
    expect(first.length).toBeLessThan(100);
    // Each drawn line's text is its own, up to a piece boundary and past it.
    expect(first.every(({ number, text: line }) => line === `line ${number}`)).toBe(true);

    const lineHeight = parseFloat(root.style.lineHeight);
    const spacer = root.querySelector<HTMLElement>('.tv-huge-spacer')!;
    expect(parseFloat(spacer.style.height)).toBe(LINES * lineHeight);

    act(() => scrollable(root).set(5000 * lineHeight));
    const later = drawnLines();
    const numbers = later.map(({ number }) => Number(number));
    expect(numbers).toContain(5001);
    expect(numbers).not.toContain(1);
    expect(later.every(({ number, text: line }) => line === `line ${number}`)).toBe(true);
    const block = root.querySelector<HTMLElement>('.tv-huge-lines')!;
    expect(parseFloat(block.style.top)).toBe((numbers[0] - 1) * lineHeight);
  });

  it.each([
    ['"\\r\\n" split between pieces', ['a\r', '\nb'], ['a', 'b']],
    ['a plain string', 'x\ny\n', ['x', 'y', '']],
    ['an empty text', '', ['']],
  ])('draws the lines of %s', (_, text, expected) => {
    render(<HugeTextView text={typeof text === 'string' ? text : textPiecesOf(text)} />);
    expect(drawnLines().map((line) => line.text)).toEqual(expected);
  });

  it('draws UTF-8 pieces cut inside characters, and marks matches after characters of several bytes', () => {
    vi.useFakeTimers();
    const lines = Array.from({ length: 300 }, (_, i) => (i % 7 === 0 ? `é😀 ${i} needle é` : `row ${i}`));
    const bytes = new TextEncoder().encode(lines.join('\n'));
    const pieces = [];
    for (let at = 0; at < bytes.length; at += 5) pieces.push(bytes.subarray(at, at + 5));
    render(<FindHarness text={{ bytes: pieces, length: bytes.length }} />);
    const root = view();
    expect(root.dataset.done).toBe('true');
    expect(Number(root.dataset.lines)).toBe(lines.length);
    expect(drawnLines().map((line) => line.text)).toEqual(lines.slice(0, drawnLines().length));

    const input = screen.getByPlaceholderText('Find (regex optional)');
    fireEvent.change(input, { target: { value: 'needle é' } });
    act(() => vi.advanceTimersByTime(FIND_DEBOUNCE_MS));
    expect(screen.getByTestId('find-counter').textContent).toBe(`0/${Math.ceil(lines.length / 7)}`);
    const marked = Array.from(root.querySelectorAll(`.${SEARCH_MATCH_CLASS}`)).map((mark) => [mark.textContent, mark.closest('.tv-huge-text')!.textContent]);
    expect(marked.length).toBeGreaterThan(1);
    expect(marked.every(([mark, line]) => mark === 'needle é' && /^é😀 \d+ needle é$/.test(line!))).toBe(true);
  });

  it('draws formatted JSON written without its indentation as the indented text, and finds in that', () => {
    vi.useFakeTimers();
    const json = JSON.stringify({ items: Array.from({ length: 200 }, (_, i) => ({ id: i, name: `é${i}`, tags: [[i]] })) });
    const indented = JSON.stringify(JSON.parse(json), null, 2);
    const input = new TextEncoder().encode(json);
    const stream = new JsonFormatStream(input.length, 2, 1000, true);
    stream.push(input);
    const bytes = stream.finishPieces()!;
    const lines = { marks: [stream.takeLineMarks()], count: stream.lineCount, indentedLength: stream.indentedLength };
    render(<FindHarness text={{ bytes, length: stream.indentedLength, lines }} />);
    const root = view();
    expect([root.dataset.done, Number(root.dataset.chars), Number(root.dataset.lines)]).toEqual(['true', new TextEncoder().encode(indented).length, indented.split('\n').length]);
    expect(drawnLines().map((line) => line.text)).toEqual(indented.split('\n').slice(0, drawnLines().length));

    // A query that starts in the indentation counts as over the indented text.
    fireEvent.change(screen.getByPlaceholderText('Find (regex optional)'), { target: { value: '      "id"' } });
    act(() => vi.advanceTimersByTime(FIND_DEBOUNCE_MS));
    expect(screen.getByTestId('find-counter').textContent).toBe('0/200');
    const marked = Array.from(root.querySelectorAll(`.${SEARCH_MATCH_CLASS}`)).map((mark) => [mark.textContent, mark.closest('.tv-huge-text')!.textContent]);
    expect(marked.length).toBeGreaterThan(1);
    expect(marked.every(([mark, line]) => mark === '      "id"' && /^ {6}"id": \d+,$/.test(line!))).toBe(true);
  });

  it('marks a line longer than it draws as cut', () => {
    const long = 'y'.repeat(MAX_DRAWN_LINE_CHARS + 5);
    render(<HugeTextView text={textPiecesOf([long.slice(0, 10), long.slice(10)])} />);
    const row = view().querySelector('.tv-huge-text')!;
    expect(row.textContent).toBe(`${long.slice(0, MAX_DRAWN_LINE_CHARS)}…`);
    expect(row.querySelector('.tv-huge-cut')).not.toBeNull();
  });

  it('has no editor view and takes the focus itself', () => {
    const ref = createRef<CodeEditorHandle>();
    render(<HugeTextView ref={ref} text="abc" />);
    expect(ref.current!.getView()).toBeNull();
    ref.current!.focus();
    expect(document.activeElement).toBe(view());
  });
});

function FindHarness({ text }: { text: ShownText }) {
  const ref = useRef<CodeEditorHandle>(null);
  return (
    <>
      <FindBar visible onClose={() => {}} editorRef={ref} />
      <HugeTextView ref={ref} text={text} />
    </>
  );
}

describe('FindBar over HugeTextView', () => {
  it('counts matches across pieces, walks them into view with the current one marked, and clears', () => {
    vi.useFakeTimers();
    // "needle" is cut by a piece boundary on line 3, and sits whole on line 9000.
    const lines = Array.from({ length: 10_000 }, (_, i) => (i === 2 || i === 8999 ? `x needle ${i + 1}` : `row ${i + 1}`));
    const whole = lines.join('\n');
    const cut = whole.indexOf('needle') + 3;
    render(<FindHarness text={textPiecesOf([whole.slice(0, cut), whole.slice(cut)])} />);
    const root = view();
    scrollable(root);
    const input = screen.getByPlaceholderText('Find (regex optional)');
    const counter = () => screen.getByTestId('find-counter').textContent;
    const marks = () => Array.from(root.querySelectorAll(`.${SEARCH_MATCH_CLASS}`));

    input.focus();
    fireEvent.change(input, { target: { value: 'needle' } });
    act(() => vi.advanceTimersByTime(FIND_DEBOUNCE_MS));
    expect(counter()).toBe('0/2');
    // The match on line 3, across the boundary, is marked whole.
    expect(marks().map((mark) => mark.textContent)).toEqual(['needle']);

    fireEvent.keyDown(input, { key: 'Enter' });
    expect(counter()).toBe('1/2');
    expect(root.querySelector(`.${CURRENT_MATCH_CLASS}`)?.closest('.tv-huge-line')?.textContent).toBe('3x needle 3');

    fireEvent.keyDown(input, { key: 'Enter' });
    expect(counter()).toBe('2/2');
    // Line 9000 was scrolled into view.
    const current = root.querySelector(`.${CURRENT_MATCH_CLASS}`);
    expect(current?.textContent).toBe('needle');
    expect(current?.closest('.tv-huge-line')?.textContent).toBe('9000x needle 9000');
    expect(root.scrollTop).toBeGreaterThan(0);

    fireEvent.keyDown(input, { key: 'Enter' });
    expect(counter()).toBe('1/2');
    // Walking the matches leaves the focus in the find field.
    expect(document.activeElement).toBe(input);

    fireEvent.click(screen.getByRole('button', { name: 'Toggle regex' }));
    fireEvent.change(input, { target: { value: 'ne+dle \\d+' } });
    act(() => vi.advanceTimersByTime(FIND_DEBOUNCE_MS));
    expect(counter()).toBe('0/2');

    fireEvent.change(input, { target: { value: '' } });
    act(() => vi.advanceTimersByTime(FIND_DEBOUNCE_MS));
    expect(counter()).toBe('0/0');
    expect(marks()).toEqual([]);
  });

  it('brings a match beyond the lines indexed so far into view once they are', async () => {
    // Each look at the clock costs 20 ms, so indexing takes a turn after every step.
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (now += 20));
    const lines = Array.from({ length: 120_000 }, (_, i) => (i === 119_990 ? 'the needle' : `row ${i + 1}`));
    const ref = createRef<CodeEditorHandle>();
    render(<HugeTextView ref={ref} text={textPiecesOf([lines.join('\n')])} />);
    const root = view();
    scrollable(root);
    expect(root.dataset.done).toBe('false');
    expect(ref.current!.search('needle')).toBe(1);
    act(() => void expect(ref.current!.nextMatch()).toEqual({ index: 1, total: 1 }));
    await waitFor(() => expect(root.dataset.done).toBe('true'), { timeout: 5000 });
    await waitFor(() => expect(root.querySelector(`.${CURRENT_MATCH_CLASS}`)?.closest('.tv-huge-line')?.textContent).toBe('119991the needle'));
    expect(root.scrollTop).toBeGreaterThan(0);
  });

  it('searches a long text in steps, the count growing to the whole, and Enter reaches a match near the end', async () => {
    // Each look at the clock finds a stretch used up: one piece per turn of the event loop.
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 20));
    const filler = 'row of filler text\n'.repeat(60_000);
    const pieces = [`needle 1\n${filler}`, filler, filler, `${filler}needle 2\n`];
    const ref = createRef<CodeEditorHandle>();
    render(<HugeTextView ref={ref} text={textPiecesOf(pieces)} />);
    await waitFor(() => expect(view().dataset.done).toBe('true'));

    const heard: Array<[number, boolean]> = [];
    ref.current!.onMatchesCount!((total, complete) => heard.push([total, complete]));
    // The first stretch searched the first piece only.
    expect(ref.current!.search('needle')).toBe(1);
    await waitFor(() => expect(heard.at(-1)).toEqual([2, true]));
    expect(heard.every(([total], i) => i === 0 || total >= heard[i - 1][0])).toBe(true);
    expect(ref.current!.getMatchesCount()).toBe(2);
    vi.restoreAllMocks();
  });

  it('counts in the find bar as a search in steps goes on, and walks to a match near the end', async () => {
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 20));
    const filler = 'row of filler text\n'.repeat(60_000);
    render(<FindHarness text={textPiecesOf([`needle 1\n${filler}`, filler, `${filler}needle 2\n`])} />);
    const root = view();
    scrollable(root);
    await waitFor(() => expect(root.dataset.done).toBe('true'));
    const input = screen.getByPlaceholderText('Find (regex optional)');
    const counter = () => screen.getByTestId('find-counter').textContent;
    fireEvent.change(input, { target: { value: 'needle' } });
    await waitFor(() => expect(counter()).toBe('0/2'), { timeout: FIND_DEBOUNCE_MS + 2000 });
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(counter()).toBe('2/2');
    expect(root.querySelector(`.${CURRENT_MATCH_CLASS}`)?.closest('.tv-huge-line')?.textContent).toMatch(/needle 2$/);
    vi.restoreAllMocks();
  });
});
