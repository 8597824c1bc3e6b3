import { forwardRef, useCallback, useEffect, useRef, type Ref } from 'react';
import { CodeEditor, type CodeEditorHandle, type CodeEditorProps } from '../editor/CodeEditor';

/** Texts from this length on reach the editor piece by piece. */
export const LARGE_TEXT_MIN_CHARS = 4 << 20;
export const LARGE_TEXT_PIECE = 1 << 20;

const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export interface LargeTextEditorProps extends Omit<CodeEditorProps, 'value' | 'onChange' | 'readOnly'> {
  text: string;
  /** Called with the share of the text in the editor, 0 to 1. */
  onProgress?: (share: number) => void;
}

/**
 * A read-only code editor for a very large text. Building the editor's
 * document from the whole text at once would hold the page's thread for
 * seconds; appending it a piece at a time, with a turn of the event loop
 * between pieces, keeps the page responsive while the text fills in.
 * Mount one per text (give it a new key when the text changes).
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
      let at = 0;
      while (!stopped && at < text.length) {
        const view = inner.current?.getView();
        if (!view) {
          await pause();
          continue;
        }
        let end = Math.min(text.length, at + LARGE_TEXT_PIECE);
        const last = text.charCodeAt(end - 1);
        if (end < text.length && last >= 0xd800 && last <= 0xdbff) end--;
        view.dispatch({ changes: { from: view.state.doc.length, insert: text.slice(at, end) } });
        at = end;
        progress.current?.(at / text.length);
        if (at < text.length) await pause();
      }
    })();
    return () => {
      stopped = true;
    };
  }, [text]);

  return <CodeEditor ref={setHandle} value="" readOnly {...props} />;
});
