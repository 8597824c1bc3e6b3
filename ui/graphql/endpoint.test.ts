import { afterEach, describe, expect, it } from 'vitest';
import { installPipelineHooks } from '../requests/pipeline';
import { freshStore, request, row, tabOf } from '../requests/pipelineFixtures';
import { installFakeHost } from '../requests/testHost';
import { replaceVaultSecrets, setupVault } from '../store/slices/vaultSlice';
import { resolveVaultReferencesInString } from '../vault/references';
import { resolveTabEndpoint, toWebSocketUrl } from './endpoint';

installFakeHost();
const SECRET = 'S3cr3t-value';
let restoreHooks: () => void = () => {};
afterEach(() => restoreHooks());

// Introspection, SDL downloads and subscriptions carry these headers: a vault
// reference is resolved only for the host its secret allows, and nothing is
// added that the user did not set (no automatic headers, no cookies).
describe('resolveTabEndpoint', () => {
  it.each([
    ['on the host the secret allows', 'https://api.example.com/graphql', SECRET],
    ['elsewhere', 'https://evil.test/graphql', '{{vault:api}}'],
  ])('a vault reference in a header row %s', async (_, url, sent) => {
    const req = request('r', { url, headers: [row('X-Api-Key', '{{vault:api}}')], auth: { type: 'bearer', bearer: { token: 'tok' } } } as never);
    const store = await freshStore({ tabs: [tabOf('t1', req)] });
    store.dispatch(setupVault({ vaultKeyHash: 'h', vaultKeyStored: false }));
    store.dispatch(replaceVaultSecrets([{ id: 's1', key: 'api', enabled: true, allowedDomains: '*.example.com', createdAt: '2026-01-01T00:00:00.000Z' }]));
    restoreHooks = installPipelineHooks({
      resolveVaultReferencesInString: (text, secrets, target, _read, report) =>
        resolveVaultReferencesInString(text, secrets, target, async (key) => (key === 'api' ? SECRET : null), report),
    });
    const endpoint = await resolveTabEndpoint(store.getState(), 't1');
    expect(endpoint.headers).toEqual({ 'X-Api-Key': sent, Authorization: 'Bearer tok' });
  });
});

describe('toWebSocketUrl', () => {
  it.each([
    ['https://h/graphql', 'wss://h/graphql'],
    ['HTTP://h/graphql', 'ws://h/graphql'],
    ['wss://h/graphql', 'wss://h/graphql'],
    ['httpx://h', 'httpx://h'],
  ])('%s → %s', (url, expected) => {
    expect(toWebSocketUrl(url)).toBe(expected);
  });
});
