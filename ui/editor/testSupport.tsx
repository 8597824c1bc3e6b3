// What CodeMirror and the editor views need from jsdom, and a store to render in.
import { EditorView } from '@codemirror/view';
import { installDomStubs, renderWithStore } from '../shell/app/testSupport';

export { renderWithStore };

export function installEditorDomStubs(): void {
  installDomStubs();
  const emptyRects = () => ({ length: 0, item: () => null, [Symbol.iterator]: function* () {} }) as unknown as DOMRectList;
  const zeroRect = () => ({ x: 0, y: 0, width: 0, height: 0, top: 0, left: 0, right: 0, bottom: 0, toJSON: () => ({}) }) as DOMRect;
  if (!Range.prototype.getClientRects) Range.prototype.getClientRects = emptyRects;
  if (!Range.prototype.getBoundingClientRect) Range.prototype.getBoundingClientRect = zeroRect;
  const doc = document as unknown as { elementFromPoint?: unknown };
  if (!doc.elementFromPoint) doc.elementFromPoint = () => null;
}

/** The CodeMirror view inside a rendered code editor. */
export function editorViewIn(root: Element): EditorView {
  const dom = root.matches('.cm-editor') ? root : root.querySelector('.cm-editor');
  const view = dom ? EditorView.findFromDOM(dom as HTMLElement) : null;
  if (!view) throw new Error('no code editor here');
  return view;
}

/** Replaces a code editor's whole text as typing would. */
export function typeInEditor(root: Element, text: string): void {
  const view = editorViewIn(root);
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, userEvent: 'input.type' });
}
