import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { Provider } from 'react-redux';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppStore } from '../store/store';
import { VAULT_SECRET_KEYS_STORAGE_KEY } from '../store/slices/vaultSlice';
import { installFakeKeychain, type FakeKeychain } from './testKeychain';
import VaultPage from './VaultPage';
import { VAULT_KEY_ENTRY, VAULT_KEY_HASH_KEY, VAULT_SECRET_PREFIX } from './vaultService';

let keychain: FakeKeychain;

beforeEach(() => {
  localStorage.clear();
  keychain = installFakeKeychain();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function mount(store = createAppStore()) {
  const view = render(
    <Provider store={store}>
      <VaultPage />
    </Provider>,
  );
  return { store, ...view };
}

const click = (name: string | RegExp) => fireEvent.click(screen.getByRole('button', { name }));
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

async function setUpWithSecret(store = createAppStore()) {
  const view = mount(store);
  const key = (screen.getByTestId('vault-setup-key') as HTMLInputElement).value;
  click('Open Vault');
  await screen.findByTestId('vault-unlocked');
  click('Add Secret');
  type('Key', ' api ');
  type('Value', 'v-1');
  type('Allowed Domains', ' *.example.com ');
  fireEvent.click(screen.getAllByRole('button', { name: 'Add Secret' }).at(-1)!);
  await screen.findByText('api');
  return { ...view, key };
}

describe('VaultPage', () => {
  it('sets up with the shown key in the credential store and adds a secret without its value in the store', async () => {
    const { store, key } = await setUpWithSecret();
    expect(key).toMatch(/^[0-9a-f]{64}$/);
    expect(keychain.entries.get(VAULT_KEY_ENTRY)).toBe(key);
    expect(keychain.entries.get(VAULT_SECRET_PREFIX + 'api')).toBe('v-1');
    expect(store.getState().vault).toMatchObject({ hasVault: true, isUnlocked: true, vaultKeyStored: true });
    expect(store.getState().vault.secrets).toEqual([
      { id: expect.any(String), key: 'api', allowedDomains: '*.example.com', enabled: true, createdAt: expect.any(String) },
    ]);
    expect(JSON.stringify(store.getState()) + JSON.stringify({ ...localStorage })).not.toContain('v-1');
    expect(screen.getByTestId('vault-count').textContent).toBe('1 secret stored');
  });

  it('reopens by itself once with the stored key, but not after the user locked it', async () => {
    const { store } = await setUpWithSecret();
    cleanup();
    // A restart: same slice fields, locked.
    const restarted = createAppStore({ vault: { ...store.getState().vault, isUnlocked: false } });
    mount(restarted);
    await screen.findByTestId('vault-unlocked');
    click('Lock Vault');
    await screen.findByTestId('vault-locked');
    await act(async () => {});
    expect(restarted.getState().vault.isUnlocked).toBe(false);
  });

  it('asks for the key when the stored one does not match, and unlocks with the typed key', async () => {
    const { store, key } = await setUpWithSecret();
    cleanup();
    keychain.entries.set(VAULT_KEY_ENTRY, 'f'.repeat(64));
    const restarted = createAppStore({ vault: { ...store.getState().vault, isUnlocked: false } });
    mount(restarted);
    await screen.findByTestId('vault-locked');
    click('Open Vault');
    await screen.findByText('Stored vault key does not match. Enter it manually below.');
    type('Paste your vault key here', 'nope');
    click('Unlock Vault');
    await screen.findByText('Invalid vault key. Please try again.');
    type('Paste your vault key here', ` ${key} `);
    click('Unlock Vault');
    await screen.findByTestId('vault-unlocked');
  });

  it('renames by writing the new entry before deleting the old one', async () => {
    await setUpWithSecret();
    fireEvent.click(screen.getByText('api'));
    await waitFor(() => expect((screen.getAllByLabelText('Value').at(-1) as HTMLInputElement).value).toBe('v-1'));
    fireEvent.change(screen.getAllByLabelText('Key').at(-1)!, { target: { value: 'renamed' } });
    keychain.journal.length = 0;
    click('Save');
    await screen.findByText('renamed');
    expect(keychain.journal).toEqual([`set:${VAULT_SECRET_PREFIX}renamed`, `delete:${VAULT_SECRET_PREFIX}api`]);
  });

  it('reset deletes every entry, the hash and the mirror', async () => {
    const { store } = await setUpWithSecret();
    expect(localStorage.getItem(VAULT_SECRET_KEYS_STORAGE_KEY)).toContain('api');
    click('Reset vault');
    click('Reset');
    await screen.findByTestId('vault-setup');
    expect([...keychain.entries.keys()]).toEqual([]);
    expect(localStorage.getItem(VAULT_KEY_HASH_KEY)).toBeNull();
    expect(JSON.parse(localStorage.getItem(VAULT_SECRET_KEYS_STORAGE_KEY)!)).toEqual([]);
    expect(store.getState().vault.hasVault).toBe(false);
  });
});
