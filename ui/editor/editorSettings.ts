// What the code editor reads from outside itself: the font settings of the
// store (defaults without one) and the theme applied to the document root.
import { useContext, useEffect, useState, useSyncExternalStore } from 'react';
import { ReactReduxContext } from 'react-redux';
import { DEFAULT_EDITOR_FONT_FAMILY, DEFAULT_EDITOR_FONT_SIZE } from '../store/defaults';
import type { Settings } from '../store/types';
import { LIGHT_THEMES } from '../shell/themes';

export interface EditorFont {
  family: string;
  size: number;
}

const noStore = () => () => {};

/** The editor font from the settings; the defaults outside a store. */
export function useEditorFont(): EditorFont {
  const context = useContext(ReactReduxContext);
  const store = context?.store;
  const read = () => (store?.getState() as { settings?: Partial<Settings> } | undefined)?.settings;
  const family = useSyncExternalStore(store ? store.subscribe : noStore, () => read()?.editorFontFamily);
  const size = useSyncExternalStore(store ? store.subscribe : noStore, () => read()?.editorFontSize);
  return {
    family: typeof family === 'string' && family.trim() !== '' ? family : DEFAULT_EDITOR_FONT_FAMILY,
    size: typeof size === 'number' && size > 0 ? size : DEFAULT_EDITOR_FONT_SIZE,
  };
}

const THEME_CLASS = /^theme-(.+)$/;

/**
 * The theme name the shell has applied to the root element: the "theme-"
 * class when there is one, else "light" or "dark". Following the root element
 * rather than the setting resolves "system" the way the shell did.
 */
export function appliedThemeName(root: Element = document.documentElement): string {
  for (const name of Array.from(root.classList)) {
    const match = THEME_CLASS.exec(name);
    if (match) return match[1];
  }
  return root.classList.contains('light') ? 'light' : 'dark';
}

export function useAppliedThemeName(): string {
  const [name, setName] = useState(() => appliedThemeName());
  useEffect(() => {
    const root = document.documentElement;
    const observer = new MutationObserver(() => setName(appliedThemeName(root)));
    observer.observe(root, { attributes: true, attributeFilter: ['class'] });
    setName(appliedThemeName(root));
    return () => observer.disconnect();
  }, []);
  return name;
}

export interface EditorColours {
  placeholder: string;
  caret: string;
}

/** Light text on every dark theme, not only on "dark": dark text would vanish on the named dark themes. */
export function editorColoursFor(theme: string): EditorColours {
  return LIGHT_THEMES.includes(theme)
    ? { placeholder: 'rgba(31,35,40,0.45)', caret: '#1F2328' }
    : { placeholder: 'rgba(230,230,230,0.45)', caret: '#E6E6E6' };
}

/** Publishes the font and colours as CSS variables on the root, for styles outside the editor too. */
export function publishEditorVariables(font: EditorFont, theme: string, root: HTMLElement = document.documentElement): void {
  const colours = editorColoursFor(theme);
  root.style.setProperty('--editor-font', font.family);
  root.style.setProperty('--editor-font-size', `${font.size}px`);
  root.style.setProperty('--editor-placeholder-color', colours.placeholder);
  root.style.setProperty('--editor-caret-color', colours.caret);
}
