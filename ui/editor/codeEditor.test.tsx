import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { tags } from '@lezer/highlight';
import { CodeEditor, type CodeEditorHandle } from './CodeEditor';
import { EDITOR_PALETTES, EDITOR_THEMES, editorHighlightStyle, editorThemeFor } from './codeEditorThemes';
import { findMatches, SEARCH_MATCH_CLASS } from './codeSearch';
import { appliedThemeName, editorColoursFor } from './editorSettings';
import { editorViewIn, installEditorDomStubs, typeInEditor } from './testSupport';

beforeAll(installEditorDomStubs);

function run<T>(call: () => T): T {
  let out!: T;
  act(() => {
    out = call();
  });
  return out;
}
afterEach(cleanup);

describe('search', () => {
  const text = 'a.b axb a.b ayb\na-b';

  it('a plain query matches only the literal text; the same text as a regular expression matches more', () => {
    const plain = findMatches(text, { text: 'a.b', regex: false });
    const regex = findMatches(text, { text: 'a.b', regex: true });
    expect(plain).toEqual([
      { from: 0, to: 3 },
      { from: 8, to: 11 },
    ]);
    expect(regex).toHaveLength(5);
    expect(plain.length).toBeLessThan(regex.length);
  });

  it.each([
    ['(', true, 0],
    ['(', false, 0],
    ['x*', true, 1],
    ['', false, 0],
    ['A.B', false, 0],
  ])('query %j (regex %s) finds %d matches, empty ones skipped', (query, regex, count) => {
    expect(findMatches(query === '(' && !regex ? 'no paren here' : text, { text: query, regex })).toHaveLength(count);
  });

  it('the handle counts, walks matches cyclically, marks them and clears', () => {
    const ref = createRef<CodeEditorHandle>();
    const { container } = render(<CodeEditor ref={ref} value={'one two one two one'} />);
    const handle = ref.current!;
    expect(run(() => handle.search('one'))).toBe(3);
    expect(container.querySelectorAll(`.${SEARCH_MATCH_CLASS}`)).toHaveLength(3);
    expect(run(() => handle.nextMatch())).toEqual({ index: 1, total: 3 });
    expect(run(() => handle.nextMatch())).toEqual({ index: 2, total: 3 });
    expect(run(() => handle.prevMatch())).toEqual({ index: 1, total: 3 });
    expect(run(() => handle.prevMatch())).toEqual({ index: 3, total: 3 });
    const view = editorViewIn(container);
    expect(view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to)).toBe('one');
    expect(view.state.selection.main.from).toBe(16);

    // Editing recomputes the matches and keeps the current index in range.
    act(() => typeInEditor(container, 'one'));
    expect(handle.getMatchesCount()).toBe(1);
    expect(run(() => handle.nextMatch())).toEqual({ index: 1, total: 1 });

    run(() => handle.clearSearch());
    expect(handle.getMatchesCount()).toBe(0);
    expect(run(() => handle.nextMatch())).toBeNull();
    expect(container.querySelectorAll(`.${SEARCH_MATCH_CLASS}`)).toHaveLength(0);
  });
});

describe('CodeEditor', () => {
  it('reports typing, takes new values from outside without echoing them, and keeps Ctrl+Enter from adding a line', () => {
    const onChange = vi.fn();
    const { container, rerender } = render(<CodeEditor value="{}" onChange={onChange} language="json" />);
    act(() => typeInEditor(container, '{"a":1}'));
    expect(onChange).toHaveBeenLastCalledWith('{"a":1}');

    onChange.mockClear();
    rerender(<CodeEditor value="[1]" onChange={onChange} language="json" />);
    const view = editorViewIn(container);
    expect(view.state.doc.toString()).toBe('[1]');
    expect(onChange).not.toHaveBeenCalled();

    const outside = vi.fn();
    document.addEventListener('keydown', outside);
    view.dispatch({ selection: { anchor: 1 } });
    fireEvent.keyDown(view.contentDOM, { key: 'Enter', code: 'Enter', keyCode: 13, ctrlKey: true });
    document.removeEventListener('keydown', outside);
    expect(view.state.doc.toString()).toBe('[1]');
    // The key travels on to the handlers that send.
    expect(outside).toHaveBeenCalledTimes(1);
    expect(outside.mock.calls[0][0].defaultPrevented).toBe(true);
  });

  it('switches language, read-only state and placeholder in place', () => {
    const { container, rerender } = render(<CodeEditor value="" language="json" placeholderText="Enter request body" />);
    expect(container.querySelector('.cm-placeholder')?.textContent).toBe('Enter request body');
    rerender(<CodeEditor value="" language="xml" readOnly placeholderText="other" />);
    const view = editorViewIn(container);
    expect(view.state.readOnly).toBe(true);
    expect(container.querySelector('[data-testid="code-editor"]')?.getAttribute('data-language')).toBe('xml');
    expect(container.querySelector('.cm-placeholder')?.textContent).toBe('other');
  });

  it('publishes the editor font and colours as CSS variables', () => {
    document.documentElement.className = 'light theme-github-light';
    render(<CodeEditor value="" />);
    const style = document.documentElement.style;
    expect(style.getPropertyValue('--editor-font')).toContain('IBM Plex Mono');
    expect(style.getPropertyValue('--editor-font-size')).toBe('12px');
    expect(style.getPropertyValue('--editor-caret-color')).toBe('#1F2328');
    document.documentElement.className = '';
  });
});

describe('themes', () => {
  it('offers the eight named dark themes, each colouring tags from its palette', () => {
    expect(Object.keys(EDITOR_THEMES).sort()).toEqual(
      ['catppuccin-mocha', 'dracula', 'github-dark', 'monokai', 'nord', 'one-dark-pro', 'solarized-dark', 'tokyo-night'],
    );
    const state = EditorState.create({ extensions: EDITOR_THEMES.dracula });
    expect(state.facet(EditorState.readOnly)).toBe(false);
    const style = editorHighlightStyle(EDITOR_PALETTES.dracula);
    expect(style.style([tags.keyword])).toBeTruthy();
    expect(style.style([tags.string])).not.toBe(style.style([tags.keyword]));
  });

  it('falls back to stock looks for "dark" and unnamed light themes', () => {
    expect(editorThemeFor('nord')).toBe(EDITOR_THEMES.nord);
    expect(editorThemeFor('dark')).not.toBe(editorThemeFor('light'));
    expect(editorThemeFor('solarized-light')).toBe(editorThemeFor('light'));
  });

  it.each([
    ['', 'dark'],
    ['light', 'light'],
    ['light theme-one-light', 'one-light'],
    ['theme-nord', 'nord'],
  ])('root classes %j apply the theme %j', (classes, name) => {
    const root = document.createElement('html');
    root.className = classes;
    expect(appliedThemeName(root)).toBe(name);
  });

  it('placeholder and caret colours follow light and dark looks', () => {
    expect(editorColoursFor('dark').caret).toBe('#E6E6E6');
    expect(editorColoursFor('dracula').placeholder).toBe('rgba(230,230,230,0.45)');
    expect(editorColoursFor('light').placeholder).toBe('rgba(31,35,40,0.45)');
  });
});
