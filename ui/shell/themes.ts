// The colour themes: their names, labels, groups and preview colours, and how a
// chosen name lands on the root element as classes.
import { LIGHT_THEMES } from '../store/defaults';

export { LIGHT_THEMES };

export const isLightTheme = (name: string | undefined | null) => !!name && LIGHT_THEMES.includes(name);

/** background, panel, rail, border, input, accent, text, muted */
export type ThemePreview = readonly [string, string, string, string, string, string, string, string];

export interface ThemeDefinition {
  name: string;
  label: string;
  group: 'light' | 'dark';
  preview: ThemePreview;
}

const theme = (name: string, label: string, ...preview: ThemePreview): ThemeDefinition => ({
  name,
  label,
  group: LIGHT_THEMES.includes(name) ? 'light' : 'dark',
  preview,
});

export const THEMES: readonly ThemeDefinition[] = [
  theme('light', 'Light', '#F7F8FA', '#FFFFFF', '#ECECEE', '#D5D7DB', '#FFFFFF', '#2e86ff', '#2B2D30', '#8B9098'),
  theme('solarized-light', 'Solarized Light', '#FDF6E3', '#EEE8D5', '#E3DECA', '#C8C2AF', '#FDF6E3', '#268BD2', '#586E75', '#93A1A1'),
  theme('github-light', 'GitHub Light', '#FFFFFF', '#F6F8FA', '#EAEEF2', '#D0D7DE', '#FFFFFF', '#0969DA', '#24292F', '#6E7781'),
  theme('one-light', 'One Light', '#FAFAFA', '#F0F0F0', '#E8E8E8', '#DCDCDC', '#FAFAFA', '#4078F2', '#383A42', '#A0A1A7'),
  theme('catppuccin-latte', 'Catppuccin Latte', '#EFF1F5', '#E6E9EF', '#DCE0E8', '#CCD0DA', '#EFF1F5', '#1E66F5', '#4C4F69', '#8C8FA1'),
  theme('quiet-light', 'Quiet Light', '#F5F5F5', '#EAEAEA', '#E0E0E0', '#D4D4D4', '#F5F5F5', '#4C8BB0', '#333333', '#888888'),
  theme('rose-pine-dawn', 'Rosé Pine Dawn', '#FAF4ED', '#F2E9E1', '#EAE0D6', '#D4C9BF', '#FAF4ED', '#D7827A', '#575279', '#9893A5'),
  theme('dark', 'Dark', '#2B2D30', '#232427', '#1C1D1F', '#3F4042', '#3C3F41', '#2e86ff', '#C5C8CE', '#8B9098'),
  theme('dracula', 'Dracula', '#282A36', '#21222C', '#191A21', '#44475A', '#383A4B', '#BD93F9', '#F8F8F2', '#6272A4'),
  theme('nord', 'Nord', '#2E3440', '#3B4252', '#242933', '#4C566A', '#3B4252', '#88C0D0', '#ECEFF4', '#D8DEE9'),
  theme('solarized-dark', 'Solarized Dark', '#002B36', '#073642', '#001E26', '#073642', '#073642', '#268BD2', '#EEE8D5', '#657B83'),
  theme('one-dark-pro', 'One Dark Pro', '#282C34', '#21252B', '#1A1D23', '#3E4451', '#2C323C', '#61AFEF', '#ABB2BF', '#5C6370'),
  theme('monokai', 'Monokai', '#272822', '#1E1F1A', '#16170F', '#3E3D32', '#333329', '#A6E22E', '#F8F8F2', '#75715E'),
  theme('github-dark', 'GitHub Dark', '#0D1117', '#161B22', '#090D14', '#30363D', '#161B22', '#58A6FF', '#E6EDF3', '#7D8590'),
  theme('tokyo-night', 'Tokyo Night', '#1A1B26', '#16161E', '#13131A', '#292E42', '#1F2335', '#7AA2F7', '#C0CAF5', '#565F89'),
  theme('catppuccin-mocha', 'Catppuccin Mocha', '#1E1E2E', '#181825', '#11111B', '#313244', '#1E1E2E', '#89B4FA', '#CDD6F4', '#585B70'),
];

const KNOWN = new Set(THEMES.map((t) => t.name));

/** The named themes that carry a class of their own ("light" and "dark" are the base looks). */
const NAMED_CLASSES = THEMES.filter((t) => t.name !== 'light' && t.name !== 'dark').map((t) => `theme-${t.name}`);

/**
 * A stored name that is not a theme (an old or hand-edited settings row)
 * applies as "dark"; passing it on could also make classList.add throw.
 */
export function knownThemeName(name: unknown): string {
  return typeof name === 'string' && KNOWN.has(name) ? name : 'dark';
}

/** Puts a theme's classes on the root element; answers the title-bar look it needs. */
export function applyThemeClasses(root: HTMLElement, name: string): 'light' | 'dark' {
  const applied = knownThemeName(name);
  root.classList.remove('light', 'dark', ...NAMED_CLASSES);
  const light = isLightTheme(applied);
  if (light) root.classList.add('light');
  if (applied !== 'light' && applied !== 'dark') root.classList.add(`theme-${applied}`);
  return light ? 'light' : 'dark';
}
