import { useState } from 'react';
import { IconMonitor, IconSearch } from '../shell/icons';
import { isMac } from '../shell/platform';
import { SHORTCUTS, type ShortcutDefinition } from '../shell/shortcuts';
import { SettingsSelect } from './SettingsSelect';

type Category = 'Requests' | 'Navigation' | 'Workspace';

export const shortcutDescriptions: Record<string, { category: Category; description: string }> = {
  sendRequest: { category: 'Requests', description: 'Execute the active request immediately.' },
  saveRequest: { category: 'Requests', description: 'Save changes for the active request.' },
  openInNewTab: { category: 'Requests', description: 'Open selected request in a new tab.' },
  closeTab: { category: 'Navigation', description: 'Close the currently active tab.' },
  closeAllTabs: { category: 'Navigation', description: 'Close all open request tabs at once.' },
  toggleFind: { category: 'Navigation', description: 'Find text inside the current response view.' },
  globalSearch: { category: 'Navigation', description: 'Open global search across the workspace.' },
  import: { category: 'Workspace', description: 'Open import flow for API collections/files.' },
  environments: { category: 'Workspace', description: 'Open environment management modal.' },
  settings: { category: 'Workspace', description: 'Open application settings.' },
  toggleConsole: { category: 'Workspace', description: 'Show or hide the integrated console panel.' },
};

const CATEGORIES: readonly Category[] = ['Requests', 'Navigation', 'Workspace'];

export function filterShortcuts(search: string): ShortcutDefinition[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return [...SHORTCUTS];
  return SHORTCUTS.filter((s) => {
    const info = shortcutDescriptions[s.id];
    return [s.label, s.mac, s.win, info?.description ?? '', info?.category ?? ''].some((t) => t.toLowerCase().includes(needle));
  });
}

const PLATFORMS = [
  { id: 'mac', label: 'macOS' },
  { id: 'win', label: 'Windows / Linux' },
];

export function ShortcutSettingsSection() {
  const [search, setSearch] = useState('');
  const [platform, setPlatform] = useState<'mac' | 'win'>(isMac ? 'mac' : 'win');
  const shown = filterShortcuts(search);
  return (
    <div className="tv-settings-rows">
      <div className="tv-shortcut-tools">
        <div className="tv-shortcut-search">
          <IconSearch size={12} />
          <input value={search} placeholder="Search shortcuts…" aria-label="Search shortcuts" onChange={(event) => setSearch(event.target.value)} />
        </div>
        <SettingsSelect
          items={PLATFORMS}
          selectedId={platform}
          placeholder="Platform"
          ariaLabel="Platform"
          icon={<IconMonitor size={12} />}
          onChange={(id) => {
            if (id === 'mac' || id === 'win') setPlatform(id);
          }}
        />
      </div>
      {shown.length === 0 && <p className="tv-setting-help">No shortcuts match your search.</p>}
      {CATEGORIES.map((category) => {
        const rows = shown.filter((s) => shortcutDescriptions[s.id]?.category === category);
        if (rows.length === 0) return null;
        return (
          <section key={category} className="tv-shortcut-group" aria-label={category}>
            <h4 className="tv-shortcut-heading">{category}</h4>
            {rows.map((s) => (
              <div key={s.id} className="tv-shortcut-row" data-testid="shortcut-row">
                <span>{s.label}</span>
                <span className="tv-keycaps">
                  {s[platform].split(' ').map((part, i) => (
                    <kbd key={i}>{part}</kbd>
                  ))}
                </span>
              </div>
            ))}
          </section>
        );
      })}
    </div>
  );
}
