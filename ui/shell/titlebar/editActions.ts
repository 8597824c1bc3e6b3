// The Edit menu acts on the element that had focus when the menu opened (the
// menu never takes focus): code editors through their own commands, text
// fields through their selection, so React and the editor see each change.
type TextField = HTMLInputElement | HTMLTextAreaElement;

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'url', 'tel', 'password', 'email', 'number', '']);

function textField(el: Element | null): TextField | null {
  if (el instanceof HTMLTextAreaElement) return el;
  if (el instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(el.type)) return el;
  return null;
}

async function codeEditorOf(el: Element | null) {
  const dom = el?.closest?.('.cm-editor');
  if (!dom) return null;
  const [{ EditorView }, commands] = await Promise.all([import('@codemirror/view'), import('@codemirror/commands')]);
  const view = EditorView.findFromDOM(dom as HTMLElement);
  return view ? { view, commands } : null;
}

function fieldSelection(field: TextField): [number, number] {
  try {
    return [field.selectionStart ?? field.value.length, field.selectionEnd ?? field.value.length];
  } catch {
    // Number fields have no selection.
    return [field.value.length, field.value.length];
  }
}

/** Replaces the field's selection as typing would: caret after the text, a bubbling "input". */
export function insertIntoField(field: TextField, text: string) {
  const [start, end] = fieldSelection(field);
  try {
    field.setRangeText(text, start, end, 'end');
  } catch {
    field.value = field.value.slice(0, start) + text + field.value.slice(end);
  }
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

async function writeClipboard(text: string) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // Clipboard refused: nothing copied.
  }
}

async function readClipboard(): Promise<string | null> {
  try {
    return await navigator.clipboard.readText();
  } catch {
    return null;
  }
}

export type EditAction = 'edit-undo' | 'edit-redo' | 'edit-cut' | 'edit-copy' | 'edit-paste' | 'edit-select-all';

export async function runEditAction(action: EditAction, target: Element | null = document.activeElement): Promise<void> {
  const editor = await codeEditorOf(target);
  if (editor) {
    const { view, commands } = editor;
    const selected = view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to);
    switch (action) {
      case 'edit-undo':
        commands.undo(view);
        break;
      case 'edit-redo':
        commands.redo(view);
        break;
      case 'edit-select-all':
        commands.selectAll(view);
        break;
      case 'edit-copy':
        if (selected) await writeClipboard(selected);
        break;
      case 'edit-cut':
        if (selected) {
          await writeClipboard(selected);
          if (!view.state.readOnly) view.dispatch(view.state.replaceSelection(''));
        }
        break;
      case 'edit-paste': {
        const text = await readClipboard();
        if (text !== null && !view.state.readOnly) view.dispatch(view.state.replaceSelection(text));
        break;
      }
    }
    view.focus();
    return;
  }

  const field = textField(target);
  if (field) {
    const [start, end] = fieldSelection(field);
    const selected = field.value.slice(start, end);
    const editable = !field.readOnly && !field.disabled;
    switch (action) {
      case 'edit-undo':
      case 'edit-redo':
        field.focus();
        document.execCommand(action === 'edit-undo' ? 'undo' : 'redo');
        break;
      case 'edit-select-all':
        field.select();
        break;
      case 'edit-copy':
        if (selected) await writeClipboard(selected);
        break;
      case 'edit-cut':
        if (selected) {
          await writeClipboard(selected);
          if (editable) insertIntoField(field, '');
        }
        break;
      case 'edit-paste': {
        const text = await readClipboard();
        if (text !== null && editable) insertIntoField(field, text);
        break;
      }
    }
    return;
  }

  // Outside editables only copying means anything; Cut must not delete nodes React owns.
  if (action === 'edit-copy' || action === 'edit-cut') {
    const text = document.getSelection()?.toString() ?? '';
    if (text) await writeClipboard(text);
  }
}
