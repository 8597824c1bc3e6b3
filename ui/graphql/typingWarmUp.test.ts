import { beforeAll, describe, expect, it } from 'vitest';
import { installEditorDomStubs } from '../editor/testSupport';
import { testSchema } from './testFixtures';
import { hiddenEditor, typeIntoDom, warmKeys } from './typingWarmUp';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the typing warm-up', () => {
  beforeAll(installEditorDomStubs);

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
});
