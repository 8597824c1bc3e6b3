import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { sendRequestInTab } from '../requests/tabThunks';
import { installFakeHost, hostResponse } from '../requests/testHost';
import { request, tabOf } from '../requests/pipelineFixtures';
import { setClientCertificates } from '../store/slices/settingsSlice';
import { replaceTabsState } from '../store/slices/tabsSlice';
import { initStore, resetStoreForTests, type AppStore } from '../store/store';
import type { ClientCertificate } from '../store/types';
import { appDb, GLOBAL_SETTINGS_ID } from './appDb';
import { isKeychainRef } from './keychainRefs';
import { setKeychainStoreAvailable } from './keychainSecrets';
import { fullSnapshot, saveState } from './saveState';
import { freshDatabase } from './testSupport';

// The page's credential-store client remembers values it stored: each test types its own.
let PASSPHRASE = '';
let typed = 0;
const host = installFakeHost();
/** The system credential store behind the host's keychain commands. */
const keychain = new Map<string, string>();
let keychainLocked = false;

/** Answers as the host's keychain commands do: `{ ok, data }`, or `{ ok: false, error }` while locked. */
function answerKeychain(): void {
  const answer = (value: () => unknown) => (keychainLocked ? { ok: false, error: 'locked' } : { ok: true, data: value() ?? null });
  host.on('keychain_list_keys', () => answer(() => [...keychain.keys()]));
  host.on('keychain_read_all', () => answer(() => Object.fromEntries(keychain)));
  host.on('keychain_get', (args) => answer(() => keychain.get(args.key)));
  host.on('keychain_set', (args) => answer(() => (keychain.set(args.key, args.value), true)));
  host.on('send_request', () => hostResponse());
}

const cert = (fields: Partial<ClientCertificate> = {}): ClientCertificate => ({
  id: 'cert-1',
  domain: '127.0.0.1',
  pfxPath: '/certs/client.p12',
  passphrase: PASSPHRASE,
  enabled: true,
  ...fields,
});

async function startProgram(): Promise<AppStore> {
  resetStoreForTests();
  const store = await initStore();
  const t = tabOf('t1', request('r1', { url: 'https://127.0.0.1:8443/whoami' }));
  store.dispatch(replaceTabsState({ tabsById: { t1: t }, tabOrder: ['t1'], activeTabId: 't1', previewTabId: null }));
  return store;
}

async function storedRowText(): Promise<string> {
  return JSON.stringify(await appDb.settings.get(GLOBAL_SETTINGS_ID));
}

async function passphraseSent(store: AppStore): Promise<unknown> {
  const before = host.callsOf('send_request').length;
  await store.dispatch(sendRequestInTab('t1'));
  const calls = host.callsOf('send_request');
  expect(calls.length).toBe(before + 1);
  return calls.at(-1)!.args.payload.clientCertificates[0].passphrase;
}

beforeEach(async () => {
  PASSPHRASE = `p@ss-Ünïcode-${++typed}`;
  host.reset();
  answerKeychain();
  keychain.clear();
  keychainLocked = false;
  await freshDatabase();
});

afterEach(() => {
  setKeychainStoreAvailable(false);
  vi.restoreAllMocks();
});

describe('a client certificate passphrase', () => {
  it('is kept in the credential store, never in the settings row, and still reaches the send after a restart', async () => {
    setKeychainStoreAvailable(true);
    const first = await startProgram();
    first.dispatch(setClientCertificates([cert()]));
    await saveState(fullSnapshot(first.getState()));

    const row = await appDb.settings.get(GLOBAL_SETTINGS_ID);
    expect(await storedRowText()).not.toContain(PASSPHRASE);
    expect(isKeychainRef(row!.clientCertificates![0].passphrase)).toBe(true);
    expect([...keychain.values()]).toEqual([PASSPHRASE]);
    // The running program still holds what was typed.
    expect(first.getState().settings.clientCertificates[0].passphrase).toBe(PASSPHRASE);
    expect(await passphraseSent(first)).toBe(PASSPHRASE);

    const second = await startProgram();
    expect(second.getState().settings.clientCertificates[0].passphrase).toBe(PASSPHRASE);
    expect(await passphraseSent(second)).toBe(PASSPHRASE);
    // Saving again reuses the entry rather than adding one per save.
    second.dispatch(setClientCertificates([cert({ domain: 'localhost' })]));
    await saveState(fullSnapshot(second.getState()));
    expect(keychain.size).toBe(1);
  });

  it.each([
    ['no credential store answers', false, false],
    ['the credential store refuses to store', true, true],
  ])('is not written at all when %s, and lasts for the session', async (_name, available, locked) => {
    setKeychainStoreAvailable(available);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = await startProgram();
    keychainLocked = locked;
    store.dispatch(setClientCertificates([cert()]));
    await saveState(fullSnapshot(store.getState()));

    expect(await storedRowText()).not.toContain(PASSPHRASE);
    expect((await appDb.settings.get(GLOBAL_SETTINGS_ID))!.clientCertificates![0]).toMatchObject({ pfxPath: '/certs/client.p12', passphrase: '' });
    expect(await passphraseSent(store)).toBe(PASSPHRASE);
  });

  it('a reference a locked keychain cannot answer stays stored and is never sent as the passphrase', async () => {
    setKeychainStoreAvailable(true);
    const first = await startProgram();
    first.dispatch(setClientCertificates([cert()]));
    await saveState(fullSnapshot(first.getState()));
    const ref = (await appDb.settings.get(GLOBAL_SETTINGS_ID))!.clientCertificates![0].passphrase;

    keychainLocked = true;
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const second = await startProgram();
    expect(error).toHaveBeenCalledWith('A certificate passphrase could not be read from the system keychain.');
    expect(await passphraseSent(second)).toBe('');
    second.dispatch(setClientCertificates([cert({ passphrase: ref, domain: 'localhost' })]));
    await saveState(fullSnapshot(second.getState()));
    expect((await appDb.settings.get(GLOBAL_SETTINGS_ID))!.clientCertificates![0].passphrase).toBe(ref);
  });
});
