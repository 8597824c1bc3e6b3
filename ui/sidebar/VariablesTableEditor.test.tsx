import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { toast } from 'sonner';
import type { Variable } from '../store/types';
import { handleDragEnd } from './SortableList';
import { IMPORT_NOT_ARRAY, parseImportedVariables, VariablesTableEditor, variablesExportName } from './VariablesTableEditor';

vi.mock('sonner', () => {
  const toast = Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() });
  return { toast, Toaster: () => null };
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

const v = (id: string, key: string, fields: Partial<Variable> = {}): Variable => ({ id, key, value: `${key}-value`, enabled: true, type: 'default', ...fields });

function Harness({ initial, seen }: { initial: Variable[]; seen: (list: Variable[]) => void }) {
  const [list, setList] = useState(initial);
  return (
    <VariablesTableEditor
      variables={list}
      onChange={(next) => {
        seen(next);
        setList(next);
      }}
    />
  );
}

describe('variables table', () => {
  it('typing into the trailing row adds a variable and keeps the caret in the same field of the new row', () => {
    const seen = vi.fn();
    render(<Harness initial={[v('a', 'host')]} seen={seen} />);
    const trailingKey = screen.getByPlaceholderText('Add variable');
    fireEvent.change(trailingKey, { target: { value: 't' } });
    const added = seen.mock.calls.at(-1)![0] as Variable[];
    expect(added.map((x) => x.key)).toEqual(['host', 't']);
    expect(added[1].id).toMatch(/^trailing-empty-/);
    expect(document.activeElement).toBe(screen.getAllByPlaceholderText('Variable')[1]);
    // A fresh trailing row is ready, under a new id.
    fireEvent.change(screen.getByPlaceholderText('Add variable'), { target: { value: 'x' } });
    const again = seen.mock.calls.at(-1)![0] as Variable[];
    expect(new Set(again.map((x) => x.id)).size).toBe(3);
  });

  it('blank typing into the trailing row adds nothing, and its checkbox and remove button are disabled', () => {
    const seen = vi.fn();
    render(<Harness initial={[]} seen={seen} />);
    fireEvent.change(screen.getByPlaceholderText('Add variable'), { target: { value: '   ' } });
    expect(seen).not.toHaveBeenCalled();
    expect((screen.getByLabelText('Enable variable new variable') as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByLabelText('Remove variable new variable') as HTMLButtonElement).disabled).toBe(true);
  });

  it('edits, flips the type and removes by id', () => {
    const seen = vi.fn();
    render(<Harness initial={[v('a', 'host'), v('b', 'token')]} seen={seen} />);
    fireEvent.click(screen.getAllByTitle('Default — click to mark secret')[1]);
    expect((seen.mock.calls.at(-1)![0] as Variable[])[1].type).toBe('secret');
    expect((screen.getByDisplayValue('token-value') as HTMLInputElement).type).toBe('password');
    fireEvent.click(screen.getByTitle('Show value'));
    expect((screen.getByDisplayValue('token-value') as HTMLInputElement).type).toBe('text');
    fireEvent.click(screen.getByLabelText('Remove variable host'));
    expect((seen.mock.calls.at(-1)![0] as Variable[]).map((x) => x.id)).toEqual(['b']);
  });

  it('Tab goes from a variable\'s name straight to its value; its buttons come after', () => {
    render(<Harness initial={[v('a', 'host')]} seen={vi.fn()} />);
    const row = screen.getAllByTestId('variable-row')[0];
    const focusable = Array.from(row.querySelectorAll<HTMLElement>('input, button')).filter((el) => !(el as HTMLButtonElement).disabled);
    const name = focusable.indexOf(screen.getByDisplayValue('host'));
    expect(focusable[name + 1]).toBe(screen.getByDisplayValue('host-value'));
  });

  it('searches by key and says when nothing matches', () => {
    render(<Harness initial={[v('a', 'Host'), v('b', 'token')]} seen={vi.fn()} />);
    fireEvent.click(screen.getByLabelText('Search variables'));
    fireEvent.change(screen.getByRole('textbox', { name: 'Search variables' }), { target: { value: 'HO' } });
    expect(screen.getAllByTestId('variable-row')).toHaveLength(1);
    fireEvent.change(screen.getByRole('textbox', { name: 'Search variables' }), { target: { value: 'zz' } });
    expect(screen.getByText('No matching variables.')).toBeTruthy();
  });

  it('importing a file that holds an object shows the array error and changes nothing', async () => {
    const seen = vi.fn();
    render(<Harness initial={[v('a', 'host')]} seen={seen} />);
    const file = new File([JSON.stringify({ key: 'x' })], 'vars.json', { type: 'application/json' });
    fireEvent.change(screen.getByTestId('variables-import-input'), { target: { files: [file] } });
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith(IMPORT_NOT_ARRAY));
    expect(seen).not.toHaveBeenCalled();
  });

  it('"Delete All" asks, then empties the list', () => {
    const seen = vi.fn();
    render(<Harness initial={[v('a', 'host'), v('b', 'x')]} seen={seen} />);
    fireEvent.click(screen.getByLabelText('More actions'));
    fireEvent.click(screen.getByText('Delete All'));
    expect(screen.getByText('Are you sure you want to delete all 2 variables? This cannot be undone.')).toBeTruthy();
    fireEvent.click(screen.getByText('Delete'));
    expect(seen).toHaveBeenLastCalledWith([]);
    expect(toast.success).toHaveBeenCalledWith('All variables deleted.');
  });
});

describe('variable files', () => {
  it('turns each element into a variable with sound defaults', () => {
    const list = parseImportedVariables(
      JSON.stringify([{ id: 'k1', key: 'a', value: 'b', enabled: false, type: 'secret', description: 'd' }, { key: 5, id: '' }, null]),
    );
    expect(list[0]).toEqual({ id: 'k1', key: 'a', value: 'b', enabled: false, type: 'secret', description: 'd' });
    expect(list[1]).toMatchObject({ key: '', value: '', enabled: true, type: 'default' });
    expect(list[1].id).not.toBe('');
    expect(list[1]).not.toHaveProperty('description');
    expect(list).toHaveLength(3);
  });

  it.each([
    ['{"a":1}', IMPORT_NOT_ARRAY],
    ['"text"', IMPORT_NOT_ARRAY],
    ['{oops', /^Import failed: /],
  ])('rejects %s', (text, message) => {
    expect(() => parseImportedVariables(text)).toThrow(message);
  });

  it('names exports by the UTC date', () => {
    expect(variablesExportName(new Date('2024-03-09T23:30:00Z'))).toBe('tivoro-variables-2024-03-09.json');
  });
});

describe('sortable list', () => {
  it.each([
    ['over another row', { active: { id: 'a' }, over: { id: 'b' } }, ['a', 'b']],
    ['on itself', { active: { id: 'a' }, over: { id: 'a' } }, null],
    ['nowhere', { active: { id: 'a' }, over: null }, null],
  ])('a drop %s', (_label, event, expected) => {
    const onReorder = vi.fn();
    handleDragEnd(event as never, onReorder);
    if (expected) expect(onReorder).toHaveBeenCalledWith(...expected);
    else expect(onReorder).not.toHaveBeenCalled();
  });
});
