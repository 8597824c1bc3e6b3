import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { installDomStubs, renderWithStore } from '../shell/app/testSupport';
import { buildSwitch } from '../shell/features';
import { environmentTint, filterEnvironments } from '../shell/tabbar/EnvironmentSwitcher';
import { DEFAULT_SETTINGS } from '../store/defaults';
import { hostFieldProblem, pickedPath } from './certificates';
import { SettingsModal, settingsSections } from './SettingsModal';
import { filterShortcuts } from './ShortcutSection';
import { themeForAppearance } from './ThemeSection';

beforeAll(installDomStubs);
afterEach(cleanup);

const render = (settings: Partial<typeof DEFAULT_SETTINGS> = {}) =>
  renderWithStore(<SettingsModal isOpen onClose={() => {}} />, { settings: { ...DEFAULT_SETTINGS, ...settings } });
/** The dialog with its first section's rows, which follow its first painted frame. */
const open = async (settings: Partial<typeof DEFAULT_SETTINGS> = {}) => {
  const utils = render(settings);
  await screen.findByLabelText('Max redirects');
  return utils;
};
const go = (section: string) => fireEvent.click(screen.getByRole('button', { name: section }));

describe('small rules', () => {
  it.each([
    ['nord', 'light', 'light'],
    ['light', 'dark', 'dark'],
    ['nord', 'dark', 'nord'],
    ['github-light', 'light', 'github-light'],
    ['system', 'dark', 'dark'],
    ['dracula', 'system', 'system'],
  ] as const)('from %s, choosing %s stores %s', (current, appearance, stored) => {
    expect(themeForAppearance(current, appearance)).toBe(stored);
  });

  it('"tab" finds the three tab shortcuts; nonsense finds none', () => {
    expect(filterShortcuts('  TAB ').map((s) => s.label).sort()).toEqual(['Close All Tabs', 'Close Tab', 'Open in New Tab']);
    expect(filterShortcuts('zzz')).toEqual([]);
  });

  it.each([[undefined, true], ['TRUE', true], ['true', true], ['false', false], ['0', false]])('build variable %s is %s', (v, on) => {
    expect(buildSwitch(v)).toBe(on);
  });

  it('sections follow the build switches', () => {
    expect(settingsSections({ data: false, git: true }).map((s) => s.id)).toEqual(['General', 'Themes', 'Git Sync', 'Certificates', 'Logging', 'Shortcuts', 'About']);
    expect(settingsSections({ data: true, git: false }).map((s) => s.id)).toContain('Data');
  });

  it('environments: "PROD" finds Production; #ff0000 tints the button', () => {
    const envs = [{ id: 'e1', name: 'Production', variables: [] }, { id: 'e2', name: 'Staging', variables: [] }];
    expect(filterEnvironments(envs, ' PROD ').map((e) => e.name)).toEqual(['Production']);
    expect(environmentTint('#ff0000')).toEqual({ background: '#ff000018', borderColor: '#ff000055' });
    expect(environmentTint(undefined)).toBeUndefined();
  });

  it.each([
    ['', /sent to no server/],
    ['*.example.com', /Remove the "\*"/],
    ['api.example.com:8443', /Ports are not matched/],
    ['https://api.example.com', /host name only/],
    ['api.example.com', null],
  ])('host field %j', (domain, problem) => {
    const found = hostFieldProblem(domain);
    if (problem) expect(found).toMatch(problem);
    else expect(found).toBeNull();
  });

  it.each([
    [{ canceled: true, filePath: null }, null],
    [{ canceled: false, filePath: '/tmp/c.pem' }, '/tmp/c.pem'],
    [{ filePath: 42 }, null],
    [null, null],
  ])('picker answer %j', (answer, path) => expect(pickedPath(answer)).toBe(path));
});

describe('SettingsModal', { timeout: 20_000 }, () => {
  it('draws its frame first: the section rows follow once that frame painted, and a section picked later shows at once', async () => {
    render();
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'General Settings' })).toBeTruthy();
    expect(screen.queryByLabelText('Max redirects')).toBeNull();
    expect(await screen.findByLabelText('Max redirects')).toBeTruthy();
    go('Logging');
    expect(screen.getByRole('switch', { name: 'Enable trace logging' })).toBeTruthy();
  });

  it('opens on General; headings follow the section; Max redirects shows no unit', async () => {
    await open();
    expect(screen.getByRole('heading', { name: 'General Settings' })).toBeTruthy();
    const redirects = screen.getByLabelText('Max redirects').closest('.tv-setting-row')!;
    expect(redirects.textContent).not.toContain('ms');
    go('Shortcuts');
    expect(screen.getByRole('heading', { name: 'Keyboard Shortcuts' })).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Search shortcuts'), { target: { value: 'nothing like it' } });
    expect(screen.getByText('No shortcuts match your search.')).toBeTruthy();
    go('About');
    expect(screen.getByText(`Version ${__APP_VERSION__}`)).toBeTruthy();
  });

  it('Appearance from nord: Light stores "light", Dark then stores "dark", System keeps the pair', async () => {
    const { store } = await open({ theme: 'nord', systemLightTheme: 'one-light', systemDarkTheme: 'dracula' });
    go('Themes');
    expect(screen.getByRole('radio', { name: 'Nord' })).toHaveProperty('checked', true);
    fireEvent.click(screen.getByRole('button', { name: 'Light' }));
    expect(store.getState().settings.theme).toBe('light');
    fireEvent.click(screen.getByRole('button', { name: 'Dark' }));
    expect(store.getState().settings.theme).toBe('dark');
    fireEvent.click(screen.getByRole('button', { name: 'System' }));
    expect(store.getState().settings).toMatchObject({ theme: 'system', systemLightTheme: 'one-light', systemDarkTheme: 'dracula' });
    fireEvent.click(screen.getByRole('radio', { name: 'Solarized Light' }));
    expect(store.getState().settings.systemLightTheme).toBe('solarized-light');
  });

  it('certificates: add, browse, flag the host, remove', async () => {
    const posted: { cmd: string; args: { options: { title: string } } }[] = [];
    window.webkit = {
      messageHandlers: {
        tivoro: {
          postMessage: async (text: string) => {
            posted.push(JSON.parse(text));
            return { ok: true, value: { canceled: false, filePath: '/certs/client.pem' } };
          },
        },
      },
    } as unknown as Window['webkit'];
    const { store } = await open();
    go('Certificates');
    expect(screen.getByText('No client certificates configured.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add certificate' }));
    expect(screen.getByRole('checkbox', { name: 'Enable certificate for domain mapping' })).toBeTruthy();
    expect(screen.getByText(/sent to no server/)).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Browse for Client certificate' })));
    expect(posted[0]).toMatchObject({ cmd: 'select_file', args: { options: { title: 'Select client certificate file' } } });
    delete window.webkit;
    expect(store.getState().settings.clientCertificates[0].certPath).toBe('/certs/client.pem');
    fireEvent.change(screen.getByLabelText('Host (required)'), { target: { value: '*.example.com' } });
    expect(screen.getByText(/Remove the "\*"/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    expect(store.getState().settings.clientCertificates).toEqual([]);
    expect(screen.getByText('No client certificates configured.')).toBeTruthy();
  });
});
