import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RELEASE_NOTES_URL } from '../shell/links';
import { renderReleaseNotes, ReleaseNotes } from './ReleaseNotes';
import { isUpdateSuppressed, REMIND_LATER_MS, UPDATER_REMIND_UNTIL_KEY, UPDATER_SKIP_VERSION_KEY } from './updateChoices';
import { LATEST_TEXT, UpdateController, type UpdaterBridge } from './updateController';
import UpdateModal from './UpdateModal';

afterEach(cleanup);
beforeEach(() => localStorage.clear());

describe('isUpdateSuppressed', () => {
  const now = 1_000_000_000_000;
  it.each<[string, Record<string, string>, string, boolean]>([
    ['nothing stored', {}, '1.2.0', false],
    ['an empty version', { [UPDATER_SKIP_VERSION_KEY]: '' }, '', false],
    ['the skipped version', { [UPDATER_SKIP_VERSION_KEY]: '1.2.0' }, '1.2.0', true],
    ['another version than the skipped one', { [UPDATER_SKIP_VERSION_KEY]: '1.2.0' }, '1.3.0', false],
    ['remind-until ahead', { [UPDATER_REMIND_UNTIL_KEY]: String(now + 1000) }, '1.3.0', true],
    ['remind-until passed', { [UPDATER_REMIND_UNTIL_KEY]: String(now - 1) }, '1.3.0', false],
    ['remind-until further ahead than one reminder', { [UPDATER_REMIND_UNTIL_KEY]: String(now + REMIND_LATER_MS + 1) }, '1.3.0', false],
    ['an unreadable remind-until', { [UPDATER_REMIND_UNTIL_KEY]: 'soon' }, '1.3.0', false],
  ])('%s', (_name, stored, version, expected) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    expect(isUpdateSuppressed(version, now)).toBe(expected);
  });
});

function rig(answers: Partial<Record<'check' | 'download', Promise<unknown>>> = {}) {
  const toasts = { loading: vi.fn(), success: vi.fn(), error: vi.fn(), dismiss: vi.fn() };
  const api = {
    checkForUpdates: vi.fn(() => answers.check ?? Promise.resolve({})),
    downloadUpdate: vi.fn(() => answers.download ?? Promise.resolve({})),
    installUpdate: vi.fn(() => Promise.resolve()),
    openExternal: vi.fn(() => Promise.resolve()),
  } as unknown as UpdaterBridge;
  const controller = new UpdateController(() => api, toasts);
  return { controller, toasts, api };
}

const offer = { version: '1.2.0', currentVersion: '1.1.8', notes: '## New', releaseNotesUrl: '' };

describe('UpdateController', () => {
  it('an automatic failure reaches only the console; a manual one opens the dialog', () => {
    const { controller } = rig();
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    controller.onError({ friendly: 'Update check failed.', detail: 'connection refused' });
    expect(controller.getState().open).toBe(false);
    expect(log).toHaveBeenCalled();
    controller.runUpdateCheck(true);
    controller.onError({ friendly: 'Update check failed.' });
    expect(controller.getState()).toMatchObject({ open: true, phase: 'error', errorMessage: 'Update check failed.' });
    log.mockRestore();
  });

  it.each<[string, (c: UpdateController) => void, object]>([
    ['an offer', (c) => c.onAvailable(offer), { open: true, phase: 'available', percent: 0, offer: { ...offer, releaseNotesUrl: RELEASE_NOTES_URL } }],
    ['progress without a percent', (c) => c.onProgress({}), { open: true, phase: 'downloading', percent: 0 }],
    ['progress above 100', (c) => c.onProgress({ percent: 150 }), { phase: 'downloading', percent: 150 }],
    ['downloaded', (c) => (c.onAvailable(offer), c.onDownloaded({ version: '1.2.1' })), { phase: 'downloaded', percent: 100, offer: { version: '1.2.1', notes: '## New' } }],
    ['an error without a friendly text', (c) => (c.runUpdateCheck(true), c.onError({})), { phase: 'error', errorMessage: 'Update check failed. Please try again later.' }],
  ])('%s', (_name, run, expected) => {
    const { controller } = rig();
    run(controller);
    expect(controller.getState()).toMatchObject(expected);
  });

  it('a skipped or deferred version is held back from automatic checks, not from manual ones', () => {
    const { controller } = rig();
    localStorage.setItem(UPDATER_SKIP_VERSION_KEY, '1.2.0');
    controller.onAvailable(offer);
    expect(controller.getState().open).toBe(false);
    controller.runUpdateCheck(true);
    controller.onAvailable(offer);
    expect(controller.getState().open).toBe(true);
  });

  it('Remind later defers every version; Update now clears both choices', () => {
    const { controller, api } = rig();
    controller.onAvailable(offer);
    controller.remindLater();
    expect(controller.getState().open).toBe(false);
    controller.onAvailable({ ...offer, version: '1.3.0' });
    expect(controller.getState().open).toBe(false);
    localStorage.setItem(UPDATER_SKIP_VERSION_KEY, '1.0.0');
    controller.startUpdateDownload();
    expect(api.downloadUpdate).toHaveBeenCalled();
    expect(localStorage.getItem(UPDATER_SKIP_VERSION_KEY)).toBeNull();
    expect(localStorage.getItem(UPDATER_REMIND_UNTIL_KEY)).toBeNull();
  });

  it('a download that finds nothing closes the dialog and says so', () => {
    const { controller, toasts } = rig();
    controller.onAvailable(offer);
    controller.startUpdateDownload();
    controller.onAvailable(offer);
    expect(controller.getState()).toMatchObject({ open: true, phase: 'downloading' });
    controller.onNotAvailable();
    expect(controller.getState().open).toBe(false);
    expect(toasts.success).toHaveBeenCalledWith(LATEST_TEXT, expect.objectContaining({ id: 'update-check' }));
  });

  it('manual and automatic checks without an update: a toast only for the manual one', () => {
    const { controller, toasts } = rig();
    controller.onNotAvailable();
    expect(toasts.success).not.toHaveBeenCalled();
    controller.runUpdateCheck(true);
    controller.onNotAvailable();
    expect(toasts.success).toHaveBeenCalledWith(LATEST_TEXT, { id: 'update-check', duration: 3000 });
  });

  it('a rejected check and a rejected download', async () => {
    const { controller, toasts } = rig({ check: Promise.reject(new Error('x')), download: Promise.reject('') });
    controller.runUpdateCheck(true);
    controller.startUpdateDownload();
    await new Promise((r) => setTimeout(r, 0));
    expect(toasts.error).toHaveBeenCalledWith('Could not check for updates right now.', { id: 'update-check', duration: 5000 });
    expect(controller.getState()).toMatchObject({ phase: 'error', errorMessage: 'Could not start update download.' });
  });
});

describe('UpdateModal', () => {
  const noop = () => {};
  const props = { isOpen: true, onClose: noop, onUpdate: noop, onRestart: noop, onSkipVersion: noop, onRemindLater: noop, onOpenReleaseNotes: noop };
  it.each([
    [null, '0% downloaded', '0%'],
    [150, '150% downloaded', '100%'],
    [42.6, '43% downloaded', '42.6%'],
  ])('percent %s shows "%s" over a bar of %s', (percent, label, width) => {
    render(<UpdateModal {...props} phase="downloading" progressPercent={percent as number} />);
    expect(screen.getByText(label)).toBeTruthy();
    expect((document.querySelector('.tv-update-bar-fill') as HTMLElement).style.width).toBe(width);
  });

  it('the phase decides the title and the buttons', () => {
    const { rerender } = render(<UpdateModal {...props} phase="available" version="1.2.0" progressPercent={0} />);
    expect(screen.getByRole('dialog', { name: 'Update available' }).textContent).toContain('Version 1.2.0');
    expect(screen.getByRole('button', { name: 'Skip version 1.2.0 and do not show it again' })).toBeTruthy();
    rerender(<UpdateModal {...props} phase="downloaded" progressPercent={100} />);
    expect(screen.getByRole('button', { name: 'Restart now' })).toBeTruthy();
    rerender(<UpdateModal {...props} phase="error" progressPercent={0} />);
    expect(screen.getByText('Update download failed. Please try again.')).toBeTruthy();
  });
});

describe('ReleaseNotes', () => {
  it('drops scripts, handlers, images and non-web links', () => {
    const html = renderReleaseNotes('## Fixes\n\n<img src=x onerror="alert(1)"> **bold** [site](https://tivoro.app) [bad](javascript:alert(1))\n\n<script>alert(2)</script>');
    expect(html).toContain('<h2>Fixes</h2>');
    expect(html).toContain('<strong>bold</strong>');
    expect(html).toContain('href="https://tivoro.app"');
    expect(html).not.toMatch(/<img|onerror|<script|javascript:/);
  });

  it('a link opens in the system browser, never in the page', () => {
    const openExternal = vi.fn(() => Promise.resolve());
    Object.defineProperty(window, 'desktopAPI', { configurable: true, value: { openExternal } });
    render(<ReleaseNotes notes="[notes](https://tivoro.app/releases/1.2.0)" />);
    const link = screen.getByRole('link', { name: 'notes' });
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(openExternal).toHaveBeenCalledWith('https://tivoro.app/releases/1.2.0');
  });
});
