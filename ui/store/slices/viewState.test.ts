import { beforeEach, describe, expect, it } from 'vitest';
import type { UnknownAction } from '@reduxjs/toolkit';
import type { ModalsState, ResponseViewStateSlice, VaultSecret, VaultState } from '../types';
import { closeModal, initialModalsState, modalsReducer, openModal } from './modalsSlice';
import {
  clearResponseViewState,
  initialResponseViewState,
  resetResponseViewForPayloadChange,
  responseViewStateReducer,
  setResponseActiveTab,
  setResponseFilterQuery,
  setResponseWrapLines,
} from './responseViewStateSlice';
import { closeAllTabs, closeTab, replaceTabsState } from './tabsSlice';
import {
  addVaultSecret,
  deleteVaultSecret,
  initialVaultState,
  readMirroredVaultSecretKeys,
  replaceVaultSecrets,
  resetVault,
  setupVault,
  toggleVaultSecret,
  updateVaultSecret,
  vaultReducer,
  VAULT_SECRET_KEYS_STORAGE_KEY,
} from './vaultSlice';

describe('modals', () => {
  it.each<[string, keyof ModalsState]>([
    ['import', 'isImportModalOpen'],
    ['env', 'isEnvModalOpen'],
    ['settings', 'isSettingsModalOpen'],
    ['cookies', 'isCookiesModalOpen'],
    ['vault', 'isVaultOpen'],
    ['git', 'isGitOpen'],
    ['manage-workspace', 'isManageWorkspaceOpen'],
  ])('"%s" opens and closes %s', (name, flag) => {
    const open = modalsReducer(initialModalsState, openModal(name));
    expect(open).toEqual({ ...initialModalsState, [flag]: true });
    expect(modalsReducer(open, closeModal(name))).toEqual(initialModalsState);
  });

  it.each(['unknown', 'constructor', ''])('an unknown name %j does nothing', (name) => {
    expect(modalsReducer(initialModalsState, openModal(name))).toBe(initialModalsState);
  });
});

describe('vault', () => {
  const secret = (id: string, key: string): VaultSecret => ({ id, key, enabled: true, allowedDomains: '', createdAt: '2024-01-01T00:00:00.000Z' });
  const mirrored = () => JSON.parse(localStorage.getItem(VAULT_SECRET_KEYS_STORAGE_KEY) ?? 'null');

  beforeEach(() => localStorage.clear());

  it('setupVault unlocks a new empty vault', () => {
    const s = vaultReducer({ ...initialVaultState, secrets: [secret('s', 'k')] }, setupVault({ vaultKeyHash: 'h', vaultKeyStored: true }));
    expect(s).toEqual({ isUnlocked: true, hasVault: true, vaultKeyHash: 'h', vaultKeyStored: true, secrets: [] });
    expect(vaultReducer(s, resetVault())).toEqual(initialVaultState);
  });

  it.each<[string, UnknownAction[], { id: string; key: string; enabled: boolean }[]]>([
    ['replace', [replaceVaultSecrets([secret('a', 'A'), secret('b', 'B')])], [{ id: 'a', key: 'A', enabled: true }, { id: 'b', key: 'B', enabled: true }]],
    ['add', [addVaultSecret(secret('a', 'A'))], [{ id: 'a', key: 'A', enabled: true }]],
    ['update', [addVaultSecret(secret('a', 'A')), updateVaultSecret({ id: 'a', changes: { key: 'A2' } })], [{ id: 'a', key: 'A2', enabled: true }]],
    ['toggle', [addVaultSecret(secret('a', 'A')), toggleVaultSecret('a')], [{ id: 'a', key: 'A', enabled: false }]],
    ['delete', [addVaultSecret(secret('a', 'A')), deleteVaultSecret('a')], []],
  ])('%s mirrors names and flags to local storage', (_name, actions, expected) => {
    const s = actions.reduce(vaultReducer, initialVaultState);
    expect(mirrored()).toEqual(expected);
    expect(readMirroredVaultSecretKeys()).toEqual(expected);
    if (_name === 'update' || _name === 'toggle') expect(s.secrets[0].updatedAt).toMatch(/^\d{4}-\d\d-\d\dT/);
  });

  it.each([
    ['missing', null],
    ['not JSON', '{oops'],
    ['not a list', '{"a":1}'],
  ])('reading a mirror that is %s gives an empty list', (_name, text) => {
    if (text !== null) localStorage.setItem(VAULT_SECRET_KEYS_STORAGE_KEY, text);
    expect(readMirroredVaultSecretKeys()).toEqual([]);
  });

  it('a failing storage does not break the reducer', () => {
    const original = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new Error('quota');
    };
    try {
      const s = vaultReducer(initialVaultState as VaultState, addVaultSecret(secret('a', 'A')));
      expect(s.secrets).toHaveLength(1);
    } finally {
      Storage.prototype.setItem = original;
    }
  });
});

describe('responseViewState', () => {
  const withEntry: ResponseViewStateSlice = {
    byTabId: {
      t1: { activeTab: 'headers', wrapLines: false, filterVisible: true, filterQuery: '$.a', showSearch: true, pdfMode: 'raw' },
      t2: { activeTab: 'body', wrapLines: true, filterVisible: false, filterQuery: '', showSearch: false, pdfMode: 'preview' },
    },
    defaultWrapLines: true,
  };

  it('a setter creates the entry from the defaults', () => {
    const s = responseViewStateReducer(initialResponseViewState, setResponseActiveTab({ tabId: 't', value: 'headers' }));
    expect(s.byTabId.t).toEqual({ activeTab: 'headers', wrapLines: true, filterVisible: false, filterQuery: '', showSearch: false, pdfMode: 'preview' });
  });

  it('the field name is accepted in place of value', () => {
    const s = responseViewStateReducer(initialResponseViewState, setResponseFilterQuery({ tabId: 't', filterQuery: '$.x' }));
    expect(s.byTabId.t.filterQuery).toBe('$.x');
  });

  it('the wrap choice becomes the default of the next tab', () => {
    let s = responseViewStateReducer(initialResponseViewState, setResponseWrapLines({ tabId: 't1', value: false }));
    s = responseViewStateReducer(s, setResponseActiveTab({ tabId: 't2', value: 'body' }));
    expect([s.defaultWrapLines, s.byTabId.t2.wrapLines]).toEqual([false, false]);
  });

  it('a payload change resets tab, filter and search but keeps wrap and pdf mode', () => {
    const s = responseViewStateReducer(withEntry, resetResponseViewForPayloadChange({ tabId: 't1' }));
    expect(s.byTabId.t1).toEqual({ activeTab: 'body', wrapLines: false, filterVisible: false, filterQuery: '', showSearch: false, pdfMode: 'raw' });
  });

  it.each<[string, UnknownAction, string[]]>([
    ['clearResponseViewState', clearResponseViewState({ tabId: 't1' }), ['t2']],
    ['tabs/closeTab', closeTab('t2'), ['t1']],
    ['tabs/closeAllTabs', closeAllTabs(), []],
    ['tabs/replaceTabsState', replaceTabsState({ tabsById: {}, tabOrder: ['t2', 'new'], activeTabId: null, previewTabId: null }), ['t2']],
  ])('%s drops the entries of tabs that went', (_name, action, kept) => {
    expect(Object.keys(responseViewStateReducer(withEntry, action).byTabId)).toEqual(kept);
  });
});
