import { undo, undoDepth } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { CodeEditor } from '../editor/CodeEditor';
import { editorViewIn, installEditorDomStubs } from '../editor/testSupport';
import { graphqlEditing } from './queryLint';
import { testSchema } from './testFixtures';
import { hiddenEditor, typeIntoDom, warmInPlace, warmKeys } from './typingWarmUp';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the typing warm-up', () => {
  beforeAll(installEditorDomStubs);
  afterEach(cleanup);

  // Worth something only if the editor takes the keys as typing: read back
  // from its DOM and through its input handlers (the bracket closes), and
  // nothing of it stays in the page.
  it('types into a hidden editor of the query set-up, which leaves nothing behind', async () => {
    const before = document.body.childElementCount;
    const schema = testSchema();
    const editor = hiddenEditor(schema);
    const seen: string[] = [];
    for (const key of warmKeys(schema)) {
      typeIntoDom(editor.view, key);
      await settle();
      seen.push(editor.view.state.doc.toString());
    }
    expect(seen).toEqual(['{}', '{ }', '{ user}', '{ user()}', '{ user(a)}']);
    expect(editor.view.dom.closest('[aria-hidden="true"]')).not.toBeNull();
    editor.remove();
    expect(document.body.childElementCount).toBe(before);
  });

  // The real editor's own warm-up edits it: the user's text, selection and
  // undo history must come out as they were, and its owner (the store) sees nothing.
  it.each([
    ['an empty editor', '', 0, 0],
    ['a cursor inside a query', '{ user(id: 1) }', 7, 7],
    ['a selection', '{ user(id: 1) }', 2, 6],
  ])('warms %s in place and leaves it as it was', (_, text, anchor, head) => {
    const onChange = vi.fn();
    const { container } = render(<CodeEditor value={text} onChange={onChange} language="graphql" extraExtensions={graphqlEditing()} />);
    const view = editorViewIn(container);
    view.dispatch({ selection: EditorSelection.single(anchor, head) });
    warmInPlace(view);
    expect(view.state.doc.toString()).toBe(text);
    expect([view.state.selection.main.anchor, view.state.selection.main.head]).toEqual([anchor, head]);
    expect(undoDepth(view.state)).toBe(0);
    expect(onChange).not.toHaveBeenCalled();
    // Typing afterwards is the user's, and one undo takes it back whole.
    view.dispatch({ changes: { from: head, insert: 'x' }, userEvent: 'input.type' });
    expect(onChange).toHaveBeenLastCalledWith(text.slice(0, head) + 'x' + text.slice(head));
    undo(view);
    expect(view.state.doc.toString()).toBe(text);
  });
});
