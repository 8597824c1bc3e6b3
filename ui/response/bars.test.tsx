import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useRef, useState } from 'react';
import { afterEach, beforeAll, describe, expect, it, onTestFinished, vi } from 'vitest';
import { toast } from 'sonner';
import { CodeEditor, type CodeEditorHandle } from '../editor/CodeEditor';
import { editorViewIn, installEditorDomStubs } from '../editor/testSupport';
import { FIND_DEBOUNCE_MS, FindBar } from './FindBar';
import { childSuggestions, JsonPathFilterBar, matchingSuggestions, SUGGEST_DEBOUNCE_MS } from './JsonPathFilterBar';
import { LARGE_TEXT_MIN_CHARS, LargeTextEditor, textSteps } from './LargeTextEditor';
import { PDF_UNAVAILABLE_NOTE, PdfPreview } from './MediaViews';

beforeAll(() => installEditorDomStubs());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function FindHarness({ onClose }: { onClose: () => void }) {
  const ref = useRef<CodeEditorHandle>(null);
  return (
    <>
      <FindBar visible onClose={onClose} editorRef={ref} />
      <CodeEditor ref={ref} value={'alpha beta\nalpha gamma\nALPHA'} readOnly />
    </>
  );
}

describe('FindBar', () => {
  it('counts matches after a pause, walks them cyclically, and reports an invalid regex', () => {
    vi.useFakeTimers();
    const invalid = vi.spyOn(toast, 'error').mockImplementation(() => 0 as never);
    const onClose = vi.fn();
    render(<FindHarness onClose={onClose} />);
    const input = screen.getByPlaceholderText('Find (regex optional)');
    const counter = () => screen.getByTestId('find-counter').textContent;
    expect(counter()).toBe('0/0');

    fireEvent.change(input, { target: { value: 'alpha' } });
    act(() => vi.advanceTimersByTime(FIND_DEBOUNCE_MS - 1));
    expect(counter()).toBe('0/0');
    act(() => vi.advanceTimersByTime(1));
    expect(counter()).toBe('0/2');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(counter()).toBe('1/2');
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(counter()).toBe('1/2');
    fireEvent.keyDown(input, { key: 'Enter', shiftKey: true });
    expect(counter()).toBe('2/2');

    fireEvent.click(screen.getByRole('button', { name: 'Toggle regex' }));
    fireEvent.change(input, { target: { value: '(alpha' } });
    act(() => vi.advanceTimersByTime(FIND_DEBOUNCE_MS));
    expect(invalid).toHaveBeenCalledWith('Invalid regex');
    expect(counter()).toBe('0/0');
    fireEvent.change(input, { target: { value: 'a(l|L)pha|ALPHA' } });
    act(() => vi.advanceTimersByTime(FIND_DEBOUNCE_MS));
    expect(counter()).toBe('0/3');

    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalled();
  });

  it('an Enter typed before the pause ends walks the matches of the whole text typed', () => {
    vi.useFakeTimers();
    render(<FindHarness onClose={() => {}} />);
    const input = screen.getByPlaceholderText('Find (regex optional)');
    const counter = () => screen.getByTestId('find-counter').textContent;
    fireEvent.change(input, { target: { value: 'a' } });
    act(() => vi.advanceTimersByTime(FIND_DEBOUNCE_MS));
    expect(counter()).toBe('0/7');
    // "alpha g" is typed and Enter pressed at once: the pending search must not reset the walk later.
    fireEvent.change(input, { target: { value: 'alpha g' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(counter()).toBe('1/1');
    act(() => vi.advanceTimersByTime(FIND_DEBOUNCE_MS * 2));
    expect(counter()).toBe('1/1');
    fireEvent.change(input, { target: { value: 'alpha' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    act(() => vi.advanceTimersByTime(FIND_DEBOUNCE_MS * 2));
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(counter()).toBe('2/2');
  });

  it('counts again when the text searched changes under a typed query, and walking keeps the focus in the field', () => {
    vi.useFakeTimers();
    function Changing({ value }: { value: string }) {
      const ref = useRef<CodeEditorHandle>(null);
      return (
        <>
          <FindBar visible onClose={() => {}} editorRef={ref} contentKey={value} />
          <CodeEditor ref={ref} value={value} readOnly />
        </>
      );
    }
    const { rerender } = render(<Changing value="one needle" />);
    const input = screen.getByPlaceholderText('Find (regex optional)');
    const counter = () => screen.getByTestId('find-counter').textContent;
    input.focus();
    fireEvent.change(input, { target: { value: 'needle' } });
    act(() => vi.advanceTimersByTime(FIND_DEBOUNCE_MS));
    expect(counter()).toBe('0/1');
    // The rest of a large text arrives, or the worker's formatting replaces the page's.
    rerender(<Changing value={'one needle\ntwo needle\nthree needle'} />);
    act(() => vi.advanceTimersByTime(FIND_DEBOUNCE_MS));
    expect(counter()).toBe('0/3');
    for (const expected of ['1/3', '2/3', '3/3']) {
      fireEvent.keyDown(input, { key: 'Enter' });
      expect(counter()).toBe(expected);
      expect(document.activeElement).toBe(input);
    }
  });
});

function FilterHarness({ suggestions, onApply }: { suggestions: string[]; onApply: (value?: string) => void }) {
  const [value, setValue] = useState('');
  return (
    <JsonPathFilterBar
      visible
      value={value}
      onChange={setValue}
      onApply={(v) => onApply(v ?? value)}
      onClear={() => setValue('')}
      onClose={() => {}}
      suggestions={suggestions}
    />
  );
}

describe('JsonPathFilterBar', () => {
  const paths = ['$.store', '$.store.book', '$.store.book[]', '$.store.book[0].title', '$.store.bicycle', '$.count'];

  it('matches suggestions in any case, eight at most, and lists the children of an entry', () => {
    expect(matchingSuggestions(paths, 'BOOK')).toEqual(['$.store.book', '$.store.book[]', '$.store.book[0].title']);
    expect(matchingSuggestions(paths, '')).toEqual([]);
    expect(matchingSuggestions(Array.from({ length: 20 }, (_, i) => `$.k${i}`), 'k')).toHaveLength(8);
    expect(childSuggestions(paths, '$.store.book')).toEqual(['$.store.book[]', '$.store.book[0].title']);
  });

  it('Enter on an entry with children descends into them; on a leaf it applies the filter', () => {
    vi.useFakeTimers();
    const onApply = vi.fn();
    render(<FilterHarness suggestions={paths} onApply={onApply} />);
    const input = screen.getByPlaceholderText('Filter using JSONPath e.g. $.store.*') as HTMLInputElement;
    fireEvent.change(input, { target: { value: 'store' } });
    act(() => vi.advanceTimersByTime(SUGGEST_DEBOUNCE_MS));
    const options = () => within(screen.getByTestId('jsonpath-suggestions')).getAllByRole('option').map((o) => o.textContent);
    expect(options()).toEqual(['$.store', '$.store.book', '$.store.book[]', '$.store.book[0].title', '$.store.bicycle']);

    fireEvent.keyDown(window, { key: 'ArrowDown' });
    fireEvent.keyDown(window, { key: 'ArrowDown' });
    fireEvent.keyDown(window, { key: 'Enter' });
    expect(input.value).toBe('$.store.book');
    act(() => vi.advanceTimersByTime(SUGGEST_DEBOUNCE_MS));
    // The children stay listed: the text came from a suggestion, not from typing.
    expect(options()).toEqual(['$.store.book[]', '$.store.book[0].title']);
    expect(onApply).not.toHaveBeenCalled();

    fireEvent.keyDown(window, { key: 'ArrowDown' });
    fireEvent.keyDown(window, { key: 'ArrowDown' });
    fireEvent.keyDown(window, { key: 'Enter' });
    expect(input.value).toBe('$.store.book[0].title');
    expect(onApply).toHaveBeenCalledWith('$.store.book[0].title');
    expect(screen.queryByTestId('jsonpath-suggestions')).toBeNull();

    fireEvent.change(input, { target: { value: '$.count' } });
    fireEvent.keyDown(window, { key: 'Enter' });
    expect(onApply).toHaveBeenLastCalledWith('$.count');
  });
});

describe('LargeTextEditor', () => {
  it.each([
    ['a surrogate pair', ['ab\ud83d', '\ude00cd'], 3],
    ['a CR LF', ['ab\r', '\ncd'], 3],
    ['a pair cut by the step size', ['a\ud83d\ude00b'], 2],
    ['nothing special', ['abcdef', 'gh'], 4],
  ])('never ends a step inside %s', (_name, pieces, size) => {
    const steps = [...textSteps(pieces, size)];
    expect(steps.join('')).toBe(pieces.join(''));
    for (const step of steps) {
      const last = step.charCodeAt(step.length - 1);
      expect(last >= 0xd800 && last <= 0xdbff).toBe(false);
      expect(step.endsWith('\r')).toBe(false);
      expect(step.length).toBeGreaterThan(0);
    }
  });

  it('fills the editor piece by piece until it holds the whole text', async () => {
    const line = '  "name": "Item — ünïcødé 😀",\n';
    const text = line.repeat(Math.ceil((LARGE_TEXT_MIN_CHARS + 10) / line.length));
    const shares: number[] = [];
    // A clock that moves with every reading, so the number of turns does not depend on this machine's speed.
    let clock = 0;
    const now = vi.spyOn(performance, 'now').mockImplementation(() => (clock += 5));
    onTestFinished(() => now.mockRestore());
    render(<LargeTextEditor text={text} testId="large" onProgress={(share) => shares.push(share)} />);
    const view = () => editorViewIn(screen.getByTestId('large'));
    expect(view().state.doc.length).toBeLessThan(text.length);
    await waitFor(() => expect(view().state.doc.length).toBe(text.length), { timeout: 10_000 });
    expect(view().state.doc.toString()).toBe(text);
    expect(shares.length).toBeGreaterThan(4);
    expect(shares[shares.length - 1]).toBe(1);
  });
});

describe('PdfPreview', () => {
  it('frames the data URL where the web view shows PDFs, and offers no frame where it cannot', () => {
    const { unmount } = render(<PdfPreview base64Data="JVBERi0=" />);
    expect(screen.getByTitle('PDF').getAttribute('src')).toBe('data:application/pdf;base64,JVBERi0=#toolbar=0&navpanes=0&scrollbar=0');
    unmount();

    // A frame the web view cannot show would turn into a download.
    Object.defineProperty(navigator, 'pdfViewerEnabled', { value: false, configurable: true });
    try {
      render(<PdfPreview base64Data="JVBERi0=" />);
    } finally {
      delete (navigator as { pdfViewerEnabled?: boolean }).pdfViewerEnabled;
    }
    expect(screen.queryByTitle('PDF')).toBeNull();
    expect(screen.getByText(PDF_UNAVAILABLE_NOTE)).toBeTruthy();
    cleanup();

    render(<PdfPreview base64Data="" />);
    expect(screen.getByText('No PDF content')).toBeTruthy();
  });
});
