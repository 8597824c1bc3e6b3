import { afterEach, describe, expect, it, vi } from 'vitest';
import { coll, req } from '../store/testFixtures';
import type { Collection } from '../store/types';
import { createKeychainClient, extractKeyFromRef, isKeychainRef, type KeychainBridge } from './keychainClient';
import { resolveKeychainRefs, resolveRecordSecrets, storeRecordSecrets, transformAndStoreSecrets } from './keychainSecrets';

const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';

/** An in-memory credential store answering like the host's keychain commands. */
function fakeKeychain(fail: Partial<Record<keyof KeychainBridge, boolean>> = {}) {
  const entries = new Map<string, string>();
  const answer = (name: keyof KeychainBridge, data?: unknown) =>
    Promise.resolve(fail[name] ? { ok: false, error: 'locked' } : { ok: true, data });
  const bridge: KeychainBridge = {
    keychainReadAll: () => answer('keychainReadAll', Object.fromEntries(entries)),
    keychainGet: (key) => answer('keychainGet', entries.get(key) ?? null),
    keychainSet: (key, value) => {
      if (!fail.keychainSet) entries.set(key, value);
      return answer('keychainSet');
    },
    keychainDelete: (key) => {
      entries.delete(key);
      return answer('keychainDelete');
    },
  };
  return { entries, client: createKeychainClient(() => bridge) };
}

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('keychain references', () => {
  it.each([
    [`{{keychain:secret-${UUID}}}`, true],
    [`{{keychain:secret-${UUID.toUpperCase()}}}`, true],
    ['{{keychain:secret-1}}', false],
    ['{{keychain:password}}', false],
    [`{{keychain:secret-${UUID}}} trailing`, false],
    [`x{{keychain:secret-${UUID}}}`, false],
    ['{{keychain:}}', false],
    [42, false],
  ])('%s is a reference: %s', (text, expected) => {
    expect(isKeychainRef(text)).toBe(expected);
    expect(extractKeyFromRef(text)).toBe(expected ? (text as string).slice(11, -2) : null);
  });

  it('storing a value twice reuses its entry, and an empty value is refused', async () => {
    const { entries, client } = fakeKeychain();
    const first = await client.storeSecretAndReturnRef('x');
    const second = await client.storeSecretAndReturnRef('x');
    expect(isKeychainRef(first)).toBe(true);
    expect(second).toBe(first);
    expect(entries.size).toBe(1);
    await expect(client.storeSecretAndReturnRef('')).rejects.toThrow('Empty secret');
  });

  it('a reference the credential store cannot answer gives null, never a local copy', async () => {
    const { client } = fakeKeychain({ keychainGet: true });
    const name = `secret-${UUID}`;
    localStorage.setItem(name, 'clear-text');
    localStorage.setItem(`__local_fallback__${name}`, 'clear-text');
    expect(await client.getSecretFromRefOrValue(`{{keychain:${name}}}`)).toBeNull();
    expect(await client.getSecretFromRefOrValue('plain')).toBe('plain');
    expect(await client.getSecretFromRefOrValue('')).toBeNull();
    // Deleting clears the legacy copies too.
    expect(await client.deleteSecretByRef(`{{keychain:${name}}}`)).toBe(true);
    expect(localStorage.getItem(name)).toBeNull();
    expect(localStorage.getItem(`__local_fallback__${name}`)).toBeNull();
    expect(await client.deleteSecretByRef('{{keychain:password}}')).toBe(false);
  });

  it('readAllKeychainSecrets answers an empty object on failure', async () => {
    expect(await fakeKeychain({ keychainReadAll: true }).client.readAllKeychainSecrets()).toEqual({});
  });
});

describe('transformAndStoreSecrets', () => {
  const withAuth = (): Collection =>
    coll(
      'c1',
      [req('r1', { auth: { type: 'basic', basic: { username: 'u', password: 'x' } } })],
      [{ id: 'f', name: 'f', folders: [], requests: [req('r2', { auth: { type: 'bearer', bearer: { token: 'tok' } } })] }],
      {
        auth: {
          type: 'oauth2',
          oauth2Config: { grantType: 'password', clientId: 'id', clientSecret: 'cs', password: 'x', refreshToken: '', codeVerifier: 'ver' },
        },
      },
    );

  it('replaces every auth secret by a reference, reuses one entry per value and leaves the input alone', async () => {
    const { entries, client } = fakeKeychain();
    const input = withAuth();
    const snapshot = JSON.stringify(input);
    const [out] = await transformAndStoreSecrets([input], client);
    expect(JSON.stringify(input)).toBe(snapshot);
    const basic = out.requests[0].auth!.basic!.password;
    expect(isKeychainRef(basic)).toBe(true);
    expect(isKeychainRef(out.folders[0].requests[0].auth!.bearer!.token)).toBe(true);
    expect(isKeychainRef(out.auth!.oauth2Config!.clientSecret)).toBe(true);
    expect(out.auth!.oauth2Config!.password).toBe(basic);
    expect(out.auth!.oauth2Config!.refreshToken).toBe('');
    expect(isKeychainRef(out.auth!.oauth2Config!.codeVerifier)).toBe(true);
    expect(entries.size).toBe(4);
    // A second save stores nothing new.
    const [again] = await transformAndStoreSecrets([input], client);
    expect(again.requests[0].auth!.basic!.password).toBe(basic);
    expect(entries.size).toBe(4);
    // Resolving on load gives the secrets back.
    const [resolved] = await resolveKeychainRefs([out], client);
    expect(resolved).toEqual(JSON.parse(snapshot));
  });

  it('a failed write keeps the value and logs which field failed', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { client } = fakeKeychain({ keychainSet: true });
    const [out] = await transformAndStoreSecrets([withAuth()], client);
    expect(out.requests[0].auth!.basic!.password).toBe('x');
    expect(error).toHaveBeenCalledWith('Keychain store failed for basic.password:', 'locked');
    expect(error).toHaveBeenCalledWith('Keychain store failed for oauth2Config.clientSecret:', 'locked');
  });
});

describe('storeRecordSecrets', () => {
  it('moves secrets of tab, history and environment rows, every auth kind and secret variables, and reads once per save', async () => {
    const { entries, client } = fakeKeychain();
    const auth = {
      type: 'apikey',
      apikey: { key: 'X-Key', value: 'api-v', addTo: 'header' },
      oauth1: { consumerKey: 'ck', consumerSecret: 'cs1', accessToken: 'at1', tokenSecret: 'ts1', signatureMethod: 'HMAC-SHA1' },
      oauth2: { accessToken: 'o2' },
    };
    const tabRow = { id: 't1', request: { id: 'r', auth, body: { type: 'raw', content: 'kept' } }, response: { body: 'api-v' } };
    const historyRow = { id: 'h1', auth: { type: 'basic', basic: { username: 'u', password: 'pw' } } };
    const environmentRow = {
      id: 'env-1',
      variables: [
        { id: 'a', key: 'plain', value: 'visible' },
        { id: 'b', key: 'token', value: 'var-secret', type: 'secret' },
      ],
    };
    const rows: Record<string, any>[] = [tabRow, historyRow, environmentRow];
    const snapshot = JSON.stringify(rows);
    const out = await storeRecordSecrets(rows, client);
    expect(JSON.stringify(rows)).toBe(snapshot);
    const text = JSON.stringify(out);
    for (const secret of ['api-v"', 'cs1', 'ts1', 'o2', '"pw"', 'var-secret']) {
      expect(text.replace('"body":"api-v"', '')).not.toContain(secret);
    }
    // The response is not walked; non-secret fields stay.
    expect(out[0].response.body).toBe('api-v');
    expect(out[0].request.auth.oauth1.consumerKey).toBe('ck');
    expect(out[2].variables[0].value).toBe('visible');
    expect(entries.size).toBe(6);
    expect(await resolveRecordSecrets(out, client)).toEqual(JSON.parse(snapshot));
  });

  it('asks for every entry once, not on each save', async () => {
    const spy = vi.fn();
    const counted = createKeychainClient(() => ({
      keychainReadAll: async () => (spy(), { ok: true, data: {} }),
      keychainGet: async () => ({ ok: true, data: null }),
      keychainSet: async () => ({ ok: true, data: true }),
      keychainDelete: async () => ({ ok: true, data: true }),
    }));
    const row = { id: 'h', auth: { type: 'bearer', bearer: { token: 'b1' } } };
    const [first] = await storeRecordSecrets([row], counted);
    const [second] = await storeRecordSecrets([row, { ...row, id: 'h2' }], counted);
    expect(second.auth.bearer.token).toBe(first.auth.bearer.token);
    expect(spy).toHaveBeenCalledTimes(1);
  });
});

describe('records helpers', () => {
  it('diffRecords upserts new and changed records and deletes rows that are gone', async () => {
    const { diffRecords } = await import('./records');
    const diff = diffRecords(
      [{ id: 'a', v: 1 }, { id: 'b', v: 2 }, { id: 'c', v: 3 }],
      [{ id: 'a', v: 1 }, { id: 'b', v: 9 }, { id: 'd', v: 4 }],
    );
    expect(diff.upserts.map((r) => r.id)).toEqual(['b', 'c']);
    expect(diff.deletes).toEqual(['d']);
  });
});
