import './editor.css';
import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { html } from '@codemirror/lang-html';
import { java } from '@codemirror/lang-java';
import { javascript } from '@codemirror/lang-javascript';
import { json } from '@codemirror/lang-json';
import { python } from '@codemirror/lang-python';
import { xml } from '@codemirror/lang-xml';
import { bracketMatching, foldGutter, foldKeymap, indentOnInput } from '@codemirror/language';
import { Annotation, Compartment, EditorState, Prec, type Extension } from '@codemirror/state';
import {
  EditorView,
  drawSelection,
  dropCursor,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  placeholder as placeholderExtension,
} from '@codemirror/view';
import { forwardRef, memo, useEffect, useImperativeHandle, useMemo, useRef, type Ref } from 'react';
import { editorThemeFor } from './codeEditorThemes';
import { createSearchHandle, searchExtension, type CodeEditorSearchHandle } from './codeSearch';
import { publishEditorVariables, useAppliedThemeName, useEditorFont, type EditorFont } from './editorSettings';

export type CodeEditorLanguage = 'json' | 'html' | 'xml' | 'js' | 'python' | 'java' | 'text' | string;

export interface CodeEditorProps {
  value: string;
  onChange?: (value: string) => void;
  language?: CodeEditorLanguage;
  readOnly?: boolean;
  wrap?: boolean;
  /** Added as given; pass a stable array (its identity decides when it is reapplied). */
  extraExtensions?: readonly Extension[];
  height?: string;
  placeholderText?: string;
  className?: string;
  testId?: string;
  ariaLabel?: string;
}

export interface CodeEditorHandle extends CodeEditorSearchHandle {
  focus(): void;
  /** The underlying view, for callers that need more than the search. */
  getView(): EditorView | null;
}

/** The language support of a mode name; plain text for anything unknown. */
export function languageExtension(language: CodeEditorLanguage | undefined): Extension {
  switch (language) {
    case 'json':
      return json();
    case 'html':
      return html();
    case 'xml':
      return xml();
    case 'js':
      return javascript({ jsx: true, typescript: true });
    case 'python':
      return python();
    case 'java':
      return java();
    default:
      return [];
  }
}

// Ctrl+Enter (Command+Enter on macOS) sends the request. Claiming the key here
// keeps the editor from inserting a line; the event still bubbles to the
// request editor and the window, whose handlers send.
const sendKeyClaim = Prec.highest(keymap.of([{ key: 'Mod-Enter', run: () => true }]));

/** What every code editor has, whatever its language. */
export const baseSetup: Extension = [
  lineNumbers(),
  foldGutter(),
  highlightSpecialChars(),
  history(),
  drawSelection(),
  dropCursor(),
  EditorState.allowMultipleSelections.of(true),
  indentOnInput(),
  bracketMatching(),
  closeBrackets(),
  autocompletion(),
  keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...historyKeymap, ...foldKeymap, ...completionKeymap, indentWithTab]),
  searchExtension(),
];

function sizeTheme(font: EditorFont, height: string): Extension {
  return EditorView.theme({
    '&': { height, fontSize: `${font.size}px` },
    '.cm-scroller': { fontFamily: font.family, overflow: 'auto' },
    '.cm-placeholder': { color: 'var(--editor-placeholder-color)' },
  });
}

/** Marks a change the editor's owner made itself (the value given, a warm-up): onChange does not pass it on. */
export const External = Annotation.define<boolean>();

function CodeEditorInner(
  {
    value,
    onChange,
    language,
    readOnly = false,
    wrap = false,
    extraExtensions,
    height = '100%',
    placeholderText,
    className,
    testId = 'code-editor',
    ariaLabel,
  }: CodeEditorProps,
  ref: Ref<CodeEditorHandle>,
) {
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;

  const font = useEditorFont();
  const theme = useAppliedThemeName();

  const compartments = useMemo(
    () => ({
      language: new Compartment(),
      readOnly: new Compartment(),
      wrap: new Compartment(),
      theme: new Compartment(),
      size: new Compartment(),
      placeholder: new Compartment(),
      extra: new Compartment(),
      label: new Compartment(),
    }),
    [],
  );

  // The first render's settings build the view; later changes reconfigure it.
  const initial = useRef({ value, language, readOnly, wrap, extraExtensions, placeholderText, font, height, theme, ariaLabel });

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const first = initial.current;
    const view = new EditorView({
      parent: host,
      state: EditorState.create({
        doc: first.value ?? '',
        extensions: [
          sendKeyClaim,
          baseSetup,
          compartments.language.of(languageExtension(first.language)),
          compartments.readOnly.of(EditorState.readOnly.of(first.readOnly)),
          compartments.wrap.of(first.wrap ? EditorView.lineWrapping : []),
          compartments.theme.of(editorThemeFor(first.theme)),
          compartments.size.of(sizeTheme(first.font, first.height)),
          compartments.placeholder.of(first.placeholderText ? placeholderExtension(first.placeholderText) : []),
          compartments.extra.of(first.extraExtensions ? [...first.extraExtensions] : []),
          compartments.label.of(first.ariaLabel ? EditorView.contentAttributes.of({ 'aria-label': first.ariaLabel }) : []),
          EditorView.updateListener.of((update) => {
            if (!update.docChanged) return;
            if (update.transactions.some((tr) => tr.annotation(External))) return;
            onChangeRef.current?.(update.state.doc.toString());
          }),
        ],
      }),
    });
    viewRef.current = view;
    return () => {
      view.destroy();
      viewRef.current = null;
    };
  }, [compartments]);

  const reconfigure = (compartment: Compartment, extension: Extension) => {
    viewRef.current?.dispatch({ effects: compartment.reconfigure(extension) });
  };

  useEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    const current = view.state.doc.toString();
    if (current === (value ?? '')) return;
    view.dispatch({ changes: { from: 0, to: current.length, insert: value ?? '' }, annotations: External.of(true) });
  }, [value]);

  useEffect(() => reconfigure(compartments.language, languageExtension(language)), [language, compartments]);
  useEffect(() => reconfigure(compartments.readOnly, EditorState.readOnly.of(readOnly)), [readOnly, compartments]);
  useEffect(() => reconfigure(compartments.wrap, wrap ? EditorView.lineWrapping : []), [wrap, compartments]);
  useEffect(() => reconfigure(compartments.theme, editorThemeFor(theme)), [theme, compartments]);
  useEffect(() => reconfigure(compartments.size, sizeTheme(font, height)), [font.family, font.size, height, compartments]);
  useEffect(
    () => reconfigure(compartments.placeholder, placeholderText ? placeholderExtension(placeholderText) : []),
    [placeholderText, compartments],
  );
  useEffect(() => reconfigure(compartments.extra, extraExtensions ? [...extraExtensions] : []), [extraExtensions, compartments]);
  useEffect(
    () => reconfigure(compartments.label, ariaLabel ? EditorView.contentAttributes.of({ 'aria-label': ariaLabel }) : []),
    [ariaLabel, compartments],
  );

  useEffect(() => publishEditorVariables(font, theme), [font.family, font.size, theme]);

  useImperativeHandle(
    ref,
    () => ({
      ...createSearchHandle(() => viewRef.current),
      focus: () => viewRef.current?.focus(),
      getView: () => viewRef.current,
    }),
    [],
  );

  return (
    <div
      ref={hostRef}
      className={['tv-code-editor', className].filter(Boolean).join(' ')}
      data-testid={testId}
      data-language={language || 'text'}
      style={{ height }}
    />
  );
}

/** The code editor of bodies, scripts, bulk tables and response views. */
export const CodeEditor = memo(forwardRef<CodeEditorHandle, CodeEditorProps>(CodeEditorInner));
