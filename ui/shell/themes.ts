// Theme names whose look is light; every other name is dark.
export const LIGHT_THEMES: readonly string[] = [
  'light',
  'solarized-light',
  'github-light',
  'one-light',
  'catppuccin-latte',
  'quiet-light',
  'rose-pine-dawn',
];

export const isLightTheme = (name: string | undefined | null) => !!name && LIGHT_THEMES.includes(name);
