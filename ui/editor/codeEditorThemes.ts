import { oneDark } from '@codemirror/theme-one-dark';
// Code editor colours by page theme. Each named dark theme is built from a
// palette of thirteen colours; "dark" and the light themes use stock looks.
import { HighlightStyle, defaultHighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import type { Extension } from '@codemirror/state';
import { tags as t } from '@lezer/highlight';

export interface EditorPalette {
  fg: string;
  selection: string;
  cursor: string;
  activeLine: string;
  matchBracket: string;
  keyword: string;
  string: string;
  number: string;
  comment: string;
  property: string;
  func: string;
  operator: string;
  constant: string;
}

const palette = (...c: string[]): EditorPalette => ({
  fg: c[0],
  selection: c[1],
  cursor: c[2],
  activeLine: c[3],
  matchBracket: c[4],
  keyword: c[5],
  string: c[6],
  number: c[7],
  comment: c[8],
  property: c[9],
  func: c[10],
  operator: c[11],
  constant: c[12],
});

export const EDITOR_PALETTES: Readonly<Record<string, EditorPalette>> = {
  dracula: palette('#f8f8f2', '#44475a', '#f8f8f2', '#ffffff0d', '#ffffff26', '#ff79c6', '#f1fa8c', '#bd93f9', '#6272a4', '#ff79c6', '#50fa7b', '#ff79c6', '#bd93f9'),
  nord: palette('#d8dee9', '#434c5e', '#d8dee9', '#ffffff0a', '#ffffff1a', '#81a1c1', '#a3be8c', '#b48ead', '#4c566a', '#88c0d0', '#88c0d0', '#81a1c1', '#b48ead'),
  'solarized-dark': palette('#839496', '#073642', '#839496', '#ffffff08', '#ffffff18', '#859900', '#2aa198', '#d33682', '#586e75', '#268bd2', '#268bd2', '#859900', '#cb4b16'),
  'one-dark-pro': palette('#abb2bf', '#3e4451', '#528bff', '#ffffff0b', '#bad0f847', '#c678dd', '#98c379', '#e5c07b', '#5c6370', '#e06c75', '#61afef', '#56b6c2', '#d19a66'),
  monokai: palette('#f8f8f2', '#49483e', '#f8f8f0', '#ffffff0d', '#ffffff26', '#f92672', '#e6db74', '#ae81ff', '#75715e', '#f92672', '#a6e22e', '#f92672', '#ae81ff'),
  'github-dark': palette('#e6edf3', '#264f78', '#e6edf3', '#ffffff08', '#ffffff18', '#ff7b72', '#a5d6ff', '#79c0ff', '#8b949e', '#ffa657', '#d2a8ff', '#ff7b72', '#79c0ff'),
  'tokyo-night': palette('#a9b1d6', '#283457', '#c0caf5', '#ffffff08', '#ffffff18', '#bb9af7', '#9ece6a', '#ff9e64', '#565f89', '#f7768e', '#7aa2f7', '#89ddff', '#ff9e64'),
  'catppuccin-mocha': palette('#cdd6f4', '#45475a', '#f5e0dc', '#ffffff08', '#ffffff18', '#cba6f7', '#a6e3a1', '#fab387', '#6c7086', '#f38ba8', '#89b4fa', '#89dceb', '#fab387'),
};

export const INVALID_COLOR = '#ff5555';

/** The highlight rules of a palette; exported so tests can read the colour of a tag. */
export function editorHighlightStyle(p: EditorPalette): HighlightStyle {
  return HighlightStyle.define([
    { tag: t.keyword, color: p.keyword },
    { tag: [t.name, t.deleted, t.character, t.propertyName, t.macroName], color: p.property },
    { tag: [t.function(t.variableName), t.labelName], color: p.func },
    { tag: [t.color, t.constant(t.name), t.standard(t.name), t.atom, t.bool, t.special(t.variableName)], color: p.constant },
    { tag: [t.definition(t.name), t.separator], color: p.fg },
    {
      tag: [t.typeName, t.className, t.number, t.changed, t.annotation, t.modifier, t.self, t.namespace],
      color: p.number,
    },
    { tag: [t.operator, t.operatorKeyword, t.url, t.escape, t.regexp, t.link, t.special(t.string)], color: p.operator },
    { tag: [t.meta, t.comment], color: p.comment },
    { tag: t.strong, fontWeight: 'bold' },
    { tag: t.emphasis, fontStyle: 'italic' },
    { tag: t.strikethrough, textDecoration: 'line-through' },
    { tag: t.link, color: p.comment, textDecoration: 'underline' },
    { tag: t.heading, fontWeight: 'bold', color: p.property },
    { tag: [t.string, t.processingInstruction, t.inserted], color: p.string },
    { tag: t.invalid, color: INVALID_COLOR },
  ]);
}

/** A dark editor theme from a palette: chrome colours plus syntax colours. */
export function buildEditorTheme(p: EditorPalette): Extension {
  const chrome = EditorView.theme(
    {
      '&': { color: p.fg, backgroundColor: 'transparent' },
      '.cm-content': { caretColor: p.cursor },
      '.cm-cursor, .cm-dropCursor': { borderLeftColor: p.cursor },
      '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection':
        { backgroundColor: p.selection },
      '.cm-activeLine': { backgroundColor: p.activeLine },
      '.cm-selectionMatch': { backgroundColor: p.matchBracket },
      '&.cm-focused .cm-matchingBracket, &.cm-focused .cm-nonmatchingBracket': { backgroundColor: p.matchBracket },
      '.cm-gutters': { backgroundColor: 'var(--editor-gutter-bg, transparent)', color: p.comment, border: 'none' },
      '.cm-activeLineGutter': { backgroundColor: p.activeLine },
    },
    { dark: true },
  );
  return [chrome, syntaxHighlighting(editorHighlightStyle(p))];
}

export const EDITOR_THEMES: Readonly<Record<string, Extension>> = Object.fromEntries(
  Object.entries(EDITOR_PALETTES).map(([name, p]) => [name, buildEditorTheme(p)]),
);

// The stock dark look is the editor's own One Dark theme.
const STOCK_DARK: Extension = oneDark;
const STOCK_LIGHT: Extension = syntaxHighlighting(defaultHighlightStyle, { fallback: true });

/** The editor theme for a page theme name. */
export function editorThemeFor(pageTheme: string | null | undefined): Extension {
  const name = pageTheme ?? '';
  if (Object.prototype.hasOwnProperty.call(EDITOR_THEMES, name)) return EDITOR_THEMES[name];
  if (name === 'dark') return STOCK_DARK;
  return STOCK_LIGHT;
}
