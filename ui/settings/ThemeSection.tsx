import { useState } from 'react';
import { isLightTheme, THEMES, type ThemeDefinition } from '../shell/themes';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { setSystemDarkTheme, setSystemLightTheme, setTheme } from '../store/slices/settingsSlice';
import { ThemePreview } from './ThemePreview';

export type Appearance = 'light' | 'dark' | 'system';

export function appearanceOf(theme: string): Appearance {
  if (theme === 'system') return 'system';
  return isLightTheme(theme) ? 'light' : 'dark';
}

const isKnownDark = (theme: string) => THEMES.some((t) => t.name === theme && t.group === 'dark');

/** The theme stored when the user picks an appearance: the current one when it already fits. */
export function themeForAppearance(current: string, appearance: Appearance): string {
  if (appearance === 'system') return 'system';
  if (appearance === 'light') return isLightTheme(current) ? current : 'light';
  return isKnownDark(current) ? current : 'dark';
}

const LIGHT = THEMES.filter((t) => t.group === 'light');
const DARK = THEMES.filter((t) => t.group === 'dark');

function ThemeGrid({ themes, group, selected, onSelect }: { themes: ThemeDefinition[]; group: string; selected: string; onSelect: (name: string) => void }) {
  return (
    <div className="tv-theme-grid" role="radiogroup" aria-label={group}>
      {themes.map((t) => (
        <label key={t.name} className={t.name === selected ? 'tv-theme-card tv-theme-card-selected' : 'tv-theme-card'}>
          <input
            type="radio"
            className="tv-visually-hidden"
            name={group}
            value={t.name}
            checked={t.name === selected}
            onChange={() => onSelect(t.name)}
          />
          <ThemePreview colours={t.preview} />
          <span className="tv-theme-label">{t.label}</span>
        </label>
      ))}
    </div>
  );
}

export function ThemeSettingsSection() {
  const dispatch = useAppDispatch();
  const theme = useAppSelector((s) => s.settings.theme) || 'system';
  const systemLight = useAppSelector((s) => s.settings.systemLightTheme) || 'light';
  const systemDark = useAppSelector((s) => s.settings.systemDarkTheme) || 'dark';
  const [appearance, setAppearance] = useState<Appearance>(() => appearanceOf(theme));
  const choose = (next: Appearance) => {
    setAppearance(next);
    dispatch(setTheme(themeForAppearance(theme, next)));
  };
  return (
    <div className="tv-settings-rows">
      <div className="tv-setting-title">Appearance</div>
      <div className="tv-segmented" role="group" aria-label="Appearance">
        {(['light', 'dark', 'system'] as const).map((a) => (
          <button key={a} type="button" aria-pressed={appearance === a} className={appearance === a ? 'tv-segment tv-segment-on' : 'tv-segment'} onClick={() => choose(a)}>
            {a === 'light' ? 'Light' : a === 'dark' ? 'Dark' : 'System'}
          </button>
        ))}
      </div>
      {appearance === 'light' && <ThemeGrid themes={LIGHT} group="theme-light" selected={theme} onSelect={(n) => dispatch(setTheme(n))} />}
      {appearance === 'dark' && <ThemeGrid themes={DARK} group="theme-dark" selected={theme} onSelect={(n) => dispatch(setTheme(n))} />}
      {appearance === 'system' && (
        <>
          <p className="tv-setting-help">
            Choose one light and one dark theme. Tivoro will switch between them automatically to match your system appearance.
          </p>
          <div className="tv-setting-title">Light Theme</div>
          <ThemeGrid themes={LIGHT} group="system-light" selected={systemLight} onSelect={(n) => dispatch(setSystemLightTheme(n))} />
          <div className="tv-setting-title">Dark Theme</div>
          <ThemeGrid themes={DARK} group="system-dark" selected={systemDark} onSelect={(n) => dispatch(setSystemDarkTheme(n))} />
        </>
      )}
    </div>
  );
}
