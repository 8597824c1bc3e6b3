import { useEffect, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { toast } from 'sonner';
import type { CodeEditorHandle } from '../editor/CodeEditor';
import { IconClose, IconChevronDown, IconIncrease } from '../shell/icons';
import { IconRegex } from './icons';

export const FIND_DEBOUNCE_MS = 300;
export const FIND_FOCUS_DELAY_MS = 60;

export interface FindBarProps {
  visible: boolean;
  onClose: () => void;
  editorRef: RefObject<CodeEditorHandle | null>;
  /** Window keys (Escape) reach only the bar of the viewer on screen. */
  keysActive?: boolean;
  /**
   * Changes whenever the searched text does (a new formatting, a large text
   * fully loaded, a new editor): the search runs again so the count is of
   * what is shown, not of what was there when the text was typed.
   */
  contentKey?: unknown;
}

export function isValidRegex(text: string): boolean {
  try {
    new RegExp(text);
    return true;
  } catch {
    return false;
  }
}

export function FindBar({ visible, onClose, editorRef, keysActive = true, contentKey }: FindBarProps) {
  const [text, setText] = useState('');
  const [regex, setRegex] = useState(false);
  const [counter, setCounter] = useState('0/0');
  const inputRef = useRef<HTMLInputElement>(null);
  const wasVisible = useRef(visible);
  const position = useRef(0);
  const stopCounting = useRef<(() => void) | null>(null);

  // Closing clears the search, the text and the counter; opening focuses the input.
  useEffect(() => {
    if (visible && !wasVisible.current) {
      const timer = setTimeout(() => inputRef.current?.focus(), FIND_FOCUS_DELAY_MS);
      wasVisible.current = visible;
      return () => clearTimeout(timer);
    }
    if (!visible && wasVisible.current) {
      stopCounting.current?.();
      stopCounting.current = null;
      editorRef.current?.clearSearch();
      setText('');
      setCounter('0/0');
    }
    wasVisible.current = visible;
    return undefined;
  }, [visible, editorRef]);

  // The search the debounce has not run yet: Enter runs it first, so a quick
  // Enter walks the matches of what is typed, not of a prefix it saw earlier.
  const pendingSearch = useRef<{ timer: ReturnType<typeof setTimeout>; run: () => void } | null>(null);

  useEffect(() => {
    if (!visible) return undefined;
    const run = () => {
      pendingSearch.current = null;
      const editor = editorRef.current;
      stopCounting.current?.();
      stopCounting.current = null;
      if (text === '') {
        editor?.clearSearch();
        setCounter('0/0');
        return;
      }
      if (regex && !isValidRegex(text)) {
        toast.error('Invalid regex');
        editor?.clearSearch();
        setCounter('0/0');
        return;
      }
      const total = editor?.search(text, regex) ?? 0;
      position.current = 0;
      setCounter(`0/${total}`);
      // A long text is searched in steps: the count grows as matches are found.
      stopCounting.current = editor?.onMatchesCount?.((found) => setCounter(`${position.current}/${found}`)) ?? null;
    };
    const timer = setTimeout(run, FIND_DEBOUNCE_MS);
    pendingSearch.current = { timer, run };
    return () => {
      clearTimeout(timer);
      if (pendingSearch.current?.timer === timer) pendingSearch.current = null;
    };
  }, [text, regex, visible, editorRef, contentKey]);
  useEffect(() => () => stopCounting.current?.(), []);

  useEffect(() => {
    if (!visible || !keysActive) return undefined;
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [visible, keysActive, onClose]);

  const step = (direction: 1 | -1) => {
    const pending = pendingSearch.current;
    if (pending) {
      clearTimeout(pending.timer);
      pending.run();
    }
    const editor = editorRef.current;
    const found = direction === 1 ? editor?.nextMatch() : editor?.prevMatch();
    if (found) {
      position.current = found.index;
      setCounter(`${found.index}/${found.total}`);
    }
  };

  const onInputKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      step(event.shiftKey ? -1 : 1);
    } else if (event.key === 'ArrowDown') {
      event.preventDefault();
      step(1);
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      step(-1);
    }
  };

  return (
    <div className={visible ? 'tv-resp-bar tv-resp-bar-open' : 'tv-resp-bar'} data-testid="find-bar" aria-hidden={!visible} inert={!visible}>
      <input
        ref={inputRef}
        className="tv-input tv-resp-bar-input"
        placeholder="Find (regex optional)"
        aria-label="Find in response"
        value={text}
        spellCheck={false}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onInputKey}
      />
      <button
        type="button"
        className={regex ? 'tv-icon-button tv-resp-toggle-on' : 'tv-icon-button'}
        title="Toggle regex"
        aria-label="Toggle regex"
        aria-pressed={regex}
        onClick={() => setRegex(!regex)}
      >
        <IconRegex size={13} />
      </button>
      <button type="button" className="tv-icon-button" title="Previous" aria-label="Previous" onClick={() => step(-1)}>
        <IconIncrease size={13} />
      </button>
      <button type="button" className="tv-icon-button" title="Next" aria-label="Next" onClick={() => step(1)}>
        <IconChevronDown size={13} />
      </button>
      <span className="tv-resp-find-counter" data-testid="find-counter">
        {counter}
      </span>
      <button type="button" className="tv-icon-button" title="Close" aria-label="Close find" onClick={onClose}>
        <IconClose size={13} />
      </button>
    </div>
  );
}
