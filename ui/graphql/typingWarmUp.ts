// The first keys typed into a page's query editor ran the editor's input path
// cold: reading the DOM change, closing the bracket, the transaction, each
// plugin's update, the completion against the schema (the first "{" after a
// load took 17-29 ms to its frame, the same key later 5-9). Once a page, when
// it is idle after a schema is shown, a hidden editor of the same set-up and
// schema is typed into the way the browser types (text put in its DOM), then
// dropped: the real editor's first keys find that code compiled. What the
// copy cannot warm is the real editor's own (its keymap, built on its first
// key; its plugins' and view's first edit: about 5 ms of a first key): that
// is done in the real editor itself, with nothing of it shown or kept.
import { startCompletion } from '@codemirror/autocomplete';
import { EditorState, Transaction } from '@codemirror/state';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import type { GraphQLSchema } from 'graphql';
import { updateSchema } from 'cm6-graphql';
import { baseSetup, External } from '../editor/CodeEditor';
import { editorThemeFor } from '../editor/codeEditorThemes';
import { appliedThemeName } from '../editor/editorSettings';
import { whenIdle } from '../shell/app/whenIdle';
import { afterNextPaint } from '../store/nextFrame';
import { graphqlEditing } from './queryLint';

/**
 * Typed one a frame: the keys of a query's first line, into a root field of
 * the schema (one with arguments where there is one: the completion of an
 * argument is its own path) and its arguments.
 */
export function warmKeys(schema: GraphQLSchema): string[] {
  const fields = Object.values(schema.getQueryType()?.getFields() ?? {});
  const field = fields.find((candidate) => candidate.args.length > 0) ?? fields[0];
  return ['{', ' ', field?.name ?? 'a', '(', 'a'];
}

/** The latest the warm-up waits for an idle moment after the schema has painted. */
const WARM_WITHIN_MS = 100;

let warmed = false;
const warmedInPlace = new WeakSet<EditorView>();

/** Types `key` (a key's text, or a word at once) into `view` as the browser does: the text goes into the DOM at the cursor, the editor reads it back. */
export function typeIntoDom(view: EditorView, key: string): void {
  runScopeHandlers(view, new KeyboardEvent('keydown', { key }), 'editor');
  const { node, offset } = view.domAtPos(view.state.selection.main.head);
  if (node.nodeType === Node.TEXT_NODE) (node as Text).insertData(offset, key);
  else node.insertBefore(document.createTextNode(key), node.childNodes[offset] ?? null);
}

/** A hidden editor: laid out in the viewport (the editor measures only what is in view), never painted or reachable. */
export function hiddenEditor(schema: GraphQLSchema): { view: EditorView; remove(): void } {
  const host = document.createElement('div');
  host.setAttribute('aria-hidden', 'true');
  host.inert = true;
  host.style.cssText = 'position:fixed;left:0;top:0;width:320px;height:120px;visibility:hidden;pointer-events:none;contain:strict;z-index:-1';
  document.body.append(host);
  const view = new EditorView({
    parent: host,
    state: EditorState.create({ doc: '', extensions: [baseSetup, editorThemeFor(appliedThemeName()), graphqlEditing()] }),
  });
  updateSchema(view, schema);
  return {
    view,
    remove() {
      view.destroy();
      host.remove();
    },
  };
}

/**
 * Once per editor, while the user is not in it: a key nothing takes, then a
 * typed character taken back in the same task (so never painted), neither in
 * the history nor passed to the editor's owner. Doc and selection end as they were.
 */
export function warmInPlace(view: EditorView): void {
  if (warmedInPlace.has(view) || !view.dom.isConnected || view.hasFocus || view.state.readOnly) return;
  warmedInPlace.add(view);
  // Through the page's own handlers (the editor's, the tab's, the window's) as a key arrives.
  for (const type of ['keydown', 'keyup']) view.contentDOM.dispatchEvent(new KeyboardEvent(type, { key: 'Unidentified', bubbles: true, cancelable: true }));
  const { state } = view;
  const quiet = [Transaction.addToHistory.of(false), External.of(true)];
  const typed = state.update({ changes: { from: state.selection.main.head, insert: '{' }, userEvent: 'input.type', annotations: quiet });
  view.dispatch(typed);
  view.dispatch({ changes: typed.changes.invert(state.doc), selection: state.selection, annotations: quiet });
}

function warmSafely(view: EditorView | null | undefined): void {
  if (!view) return;
  try {
    warmInPlace(view);
  } catch (error) {
    console.error('editor warm-up failed', error);
  }
}

/**
 * The editor `view()` answers, warmed in place right after its next frame:
 * waiting for an idle moment, a click into it often came first. Answers a cancel.
 */
export function warmAfterPaint(view: () => EditorView | null | undefined): () => void {
  return afterNextPaint(() => warmSafely(view()));
}

/**
 * After `schema` is shown in `view`: once a page the hidden editor typed into,
 * a key a frame, then dropped; then, once per editor, `view` warmed in place.
 */
export function warmQueryTyping(schema: GraphQLSchema, view: EditorView | null): void {
  const inPlace = () => warmSafely(view);
  if (warmed) {
    // A later editor (a tab shown again, another tab).
    if (view && !warmedInPlace.has(view)) warmAfterPaint(() => view);
    return;
  }
  warmed = true;
  whenIdle(() => {
    let editor: ReturnType<typeof hiddenEditor>;
    try {
      editor = hiddenEditor(schema);
    } catch (error) {
      console.error('editor warm-up failed', error);
      return;
    }
    const keys = warmKeys(schema);
    const next = () => {
      try {
        const key = keys.shift();
        if (key === undefined) {
          startCompletion(editor.view);
          // The completion answers in a later turn; the editor goes after it.
          setTimeout(() => {
            editor.remove();
            inPlace();
          }, 50);
          return;
        }
        typeIntoDom(editor.view, key);
        afterNextPaint(next);
      } catch (error) {
        console.error('editor warm-up failed', error);
        editor.remove();
        inPlace();
      }
    };
    afterNextPaint(next);
  }, WARM_WITHIN_MS);
}
