import { forwardRef, useCallback, useEffect, useRef, type Ref } from 'react';
import { Text } from '@codemirror/state';
import { CodeEditor, type CodeEditorHandle, type CodeEditorProps } from '../editor/CodeEditor';
import type { TextPieces } from './formatterClient';
import { pause } from './turn';

/** Texts from this length on reach the editor piece by piece. */
export const LARGE_TEXT_MIN_CHARS = 4 << 20;
/** Characters split into lines at a time; small enough that a step never holds the thread long. */
export const LARGE_TEXT_PIECE = 128 << 10;
/** Time spent building the document before the event loop gets a turn. */
const TURN_BUDGET_MS = 24;
/** How often the lines built so far are shown while the rest is built; each append costs the view a fixed amount. */
const SHOW_EVERY_MS = 1000;

export interface LargeTextEditorProps extends Omit<CodeEditorProps, 'value' | 'onChange' | 'readOnly'> {
  /** The text, or the pieces it comes in (never joined here). */
  text: string | TextPieces;
  /** Called with the share of the text taken in so far, 0 to 1 (1 once the editor holds all of it). */
  onProgress?: (share: number) => void;
}

/**
 * Pieces of at most `size` characters that join to the pieces given, never
 * ending between the halves of a surrogate pair or of a "\r\n" (either would
 * be split into two lines or two broken characters).
 */
export function* textSteps(pieces: readonly string[], size = LARGE_TEXT_PIECE): Generator<string> {
  let carry = '';
  for (const piece of pieces) {
    for (let at = 0; at < piece.length; ) {
      const end = Math.min(piece.length, at + size);
      let step = carry + piece.slice(at, end);
      at = end;
      carry = '';
      const last = step.charCodeAt(step.length - 1);
      if ((last >= 0xd800 && last <= 0xdbff) || last === 0x0d) {
        carry = step.slice(-1);
        step = step.slice(0, -1);
      }
      if (step) yield step;
    }
  }
  if (carry) yield carry;
}

/**
 * A read-only code editor for a very large text. Building the editor's
 * document from the whole text at once would hold the page's thread for
 * seconds, and so would handing it to the view in big appends. The
 * document is built off the view in small steps, a turn of the event loop
 * every few milliseconds, and what is built is appended to the view a few
 * times a second. Mount one per text (give it a new key when the text changes).
 */
export const LargeTextEditor = forwardRef(function LargeTextEditor(
  { text, onProgress, ...props }: LargeTextEditorProps,
  ref: Ref<CodeEditorHandle>,
) {
  const inner = useRef<CodeEditorHandle | null>(null);
  const progress = useRef(onProgress);
  progress.current = onProgress;

  const setHandle = useCallback(
    (handle: CodeEditorHandle | null) => {
      inner.current = handle;
      if (typeof ref === 'function') ref(handle);
      else if (ref) (ref as { current: CodeEditorHandle | null }).current = handle;
    },
    [ref],
  );

  useEffect(() => {
    let stopped = false;
    (async () => {
      const total = text.length;
      let built = Text.empty;
      let builtChars = 0;
      let shownChars = 0;
      let lastShown = -Infinity;
      let turnStart = performance.now();
      const show = async () => {
        let view = inner.current?.getView();
        while (!stopped && !view) {
          await new Promise<void>((resolve) => setTimeout(resolve, 0));
          view = inner.current?.getView();
        }
        if (stopped || !view) return;
        view.dispatch({ changes: { from: view.state.doc.length, insert: built } });
        shownChars = builtChars;
        built = Text.empty;
        lastShown = performance.now();
        progress.current?.(total ? shownChars / total : 1);
      };
      for (const step of textSteps(typeof text === 'string' ? [text] : text.pieces)) {
        if (stopped) return;
        built = built.append(Text.of(step.includes('\r') ? step.split(/\r\n?|\n/) : step.split('\n')));
        builtChars += step.length;
        const now = performance.now();
        // The first lines show at once; the rest in a few large appends.
        if (shownChars === 0 || now - lastShown >= SHOW_EVERY_MS) {
          // An append costs the view a turn of its own; after a full turn of building it would run long.
          if (shownChars !== 0) await pause();
          await show();
          await pause();
          turnStart = performance.now();
          continue;
        }
        if (performance.now() - turnStart >= TURN_BUDGET_MS) {
          if (builtChars < total) progress.current?.(builtChars / total);
          await pause();
          turnStart = performance.now();
        }
      }
      if (!stopped && (builtChars > shownChars || total === 0)) await show();
    })();
    return () => {
      stopped = true;
    };
  }, [text]);

  return <CodeEditor ref={setHandle} value="" readOnly {...props} />;
});
