import { beforeEach, describe, expect, it, vi } from 'vitest';
import { freshStore } from '../requests/pipelineFixtures';
import { hostResponse, installFakeHost } from '../requests/testHost';
import type { OAuth2Config } from '../store/types';
import { createDefaultOAuth2Config } from './oauth2Module';
import { NO_CODE, SIGN_IN_UNAVAILABLE, STATE_MISMATCH, changeGrant, getNewAccessToken, refreshToken, type Authorize } from './tokenFlows';

const host = installFakeHost();
const TOKEN = { access_token: 'AT', refresh_token: 'RT', token_type: 'Bearer', expires_in: 3600 };

beforeEach(async () => {
  host.reset();
  host.on('cancel_request', () => ({ ok: true, canceled: true }));
  host.on('send_request', () => hostResponse({ body: JSON.stringify(TOKEN), headers: { 'content-type': 'application/json' } }));
  await freshStore();
});

const cfg = (fields: Partial<OAuth2Config>): OAuth2Config => ({
  ...createDefaultOAuth2Config(fields.grantType),
  clientId: 'c',
  authorizationUrl: 'https://127.0.0.1:9/authorize',
  tokenUrl: 'http://127.0.0.1:9/token',
  redirectUri: '',
  state: 'configured',
  ...fields,
});
const sentState = (authorize: ReturnType<typeof vi.fn>) => new URL(authorize.mock.calls[0][0].authorizationUrl).searchParams.get('state');
const tokenBodies = () => host.callsOf('send_request').map((c) => new URLSearchParams(c.args.payload.body));

/** A sign-in window that answers with the state it was sent, or with `answer`'s own fields. */
const echoing = (answer: (state: string, url: URL) => Record<string, unknown>) =>
  vi.fn<Authorize>(async ({ authorizationUrl }) => {
    const url = new URL(authorizationUrl);
    return answer(url.searchParams.get('state')!, url);
  });

describe('Get New Access Token', () => {
  it('authorization code: fresh state, default redirect URI, code exchanged, state kept', async () => {
    const authorize = echoing((state) => ({ code: 'K', state }));
    const result = await getNewAccessToken(cfg({}), authorize);
    expect(authorize.mock.calls[0][0].redirectUri).toBe('https://127.0.0.1/callback');
    const state = sentState(authorize);
    expect(state).not.toBe('configured');
    expect(result).toMatchObject({ config: { accessToken: 'AT', refreshToken: 'RT', state, expiresIn: 3600 } });
    expect(tokenBodies()[0].get('code')).toBe('K');
  });

  it.each(['S256', 'plain'] as const)('PKCE %s: the verifier sent matches the challenge and is stored', async (method) => {
    const authorize = echoing((state) => ({ code: 'K', state }));
    const result = await getNewAccessToken(cfg({ grantType: 'authorization_code_pkce', codeChallengeMethod: method }), authorize);
    const url = new URL(authorize.mock.calls[0][0].authorizationUrl);
    const verifier = tokenBodies()[0].get('code_verifier')!;
    expect(verifier).toMatch(/^[A-Za-z0-9_-]{64}$/);
    expect(url.searchParams.get('code_challenge_method')).toBe(method);
    if (method === 'plain') expect(url.searchParams.get('code_challenge')).toBe(verifier);
    else expect(url.searchParams.get('code_challenge')).not.toBe(verifier);
    expect(result).toMatchObject({ config: { codeVerifier: verifier, codeChallengeMethod: method } });
  });

  it('implicit: the state and token come from the fragment', async () => {
    const authorize = echoing((state) => ({ redirectUrl: `https://127.0.0.1/callback#access_token=IT&expires_in=60&state=${state}`, state: null }));
    const result = await getNewAccessToken(cfg({ grantType: 'implicit' }), authorize);
    expect(result).toMatchObject({ config: { accessToken: 'IT', expiresIn: 60 } });
    expect(host.callsOf('send_request')).toHaveLength(0);
  });

  it.each([
    ['a changed state', cfg({}), echoing(() => ({ code: 'K', state: 'other' })), STATE_MISMATCH],
    ['a missing state', cfg({}), echoing(() => ({ code: 'K' })), STATE_MISMATCH],
    ['implicit with the state only in the query', cfg({ grantType: 'implicit' }), echoing((state) => ({ redirectUrl: `https://h/cb?state=${state}#access_token=x`, state })), STATE_MISMATCH],
    ['no code', cfg({}), echoing((state) => ({ state })), NO_CODE],
    ['a provider error', cfg({}), echoing(() => ({ error: 'access_denied', error_description: 'User said no' })), 'access_denied: User said no'],
    ['a closed window', cfg({}), echoing(() => ({ error: 'window_closed' })), 'window_closed: '],
    ['a thrown error', cfg({}), vi.fn<Authorize>(async () => { throw new Error('bridge gone'); }), 'bridge gone'],
    ['an implicit error', cfg({ grantType: 'implicit' }), echoing((state) => ({ redirectUrl: `https://h/cb#error=access_denied&state=${state}` })), 'access_denied: '],
  ])('%s is shown and nothing is stored', async (_name, config, authorize, message) => {
    expect(await getNewAccessToken(config, authorize)).toEqual({ error: message });
    expect(host.callsOf('send_request')).toHaveLength(0);
  });

  it('client credentials and password exchange directly and show a token error', async () => {
    host.on('send_request', () => hostResponse({ status: 401, body: '{"error":"invalid_client","error_description":"bad secret"}' }));
    const authorize = vi.fn<Authorize>();
    expect(await getNewAccessToken(cfg({ grantType: 'client_credentials' }), authorize)).toEqual({ error: 'invalid_client: bad secret' });
    expect(await getNewAccessToken(cfg({ grantType: 'password', username: 'u', password: 'p' }), authorize)).toEqual({ error: 'invalid_client: bad secret' });
    expect(authorize).not.toHaveBeenCalled();
  });

  it.each(['authorization_code', 'authorization_code_pkce', 'implicit'] as const)(
    'without a sign-in window, %s opens the authorization page in a browser window and says so',
    async (grantType) => {
      const open = vi.spyOn(window, 'open').mockReturnValue(null);
      try {
        expect(await getNewAccessToken(cfg({ grantType }), null)).toEqual({ notice: SIGN_IN_UNAVAILABLE });
        expect(open).toHaveBeenCalledTimes(1);
        const [url, target, features] = open.mock.calls[0];
        const params = new URL(String(url)).searchParams;
        expect([params.get('client_id'), params.get('response_type'), target, features]).toEqual([
          'c', grantType === 'implicit' ? 'token' : 'code', '_blank', 'noopener,noreferrer',
        ]);
        expect(params.get('state')).toMatch(/^[A-Za-z0-9_-]{22}$/);
        expect(host.callsOf('send_request')).toHaveLength(0);
      } finally {
        open.mockRestore();
      }
    },
  );

  it('a silent token endpoint ends at the time-out', async () => {
    host.on('send_request', () => new Promise(() => {}));
    expect(await getNewAccessToken(cfg({ grantType: 'client_credentials' }), vi.fn(), { timeoutMs: 20 })).toEqual({
      error: 'network_error: Token request timed out after 20 ms',
    });
  });
});

it('Refresh Token applies the answer or shows the error', async () => {
  expect(await refreshToken(cfg({ refreshToken: 'R0', accessToken: 'A0' }))).toMatchObject({ config: { accessToken: 'AT', refreshToken: 'RT' } });
  expect(await refreshToken(cfg({}))).toEqual({ error: 'no_refresh_token: No refresh token available' });
});

it('a grant change keeps the provider set-up and drops tokens, state, credentials and PKCE', () => {
  const before = cfg({
    grantType: 'authorization_code_pkce', clientSecret: 's', scope: 'a', headerPrefix: 'Token', audience: 'aud', tokenName: 'n',
    clientAuthentication: 'credentials_in_body', redirectUri: 'https://127.0.0.1/cb', accessToken: 'A', refreshToken: 'R',
    expiresAt: 5, expiresIn: 5, username: 'u', password: 'p', codeVerifier: 'v', codeChallengeMethod: 'plain',
  });
  expect(changeGrant(before, createDefaultOAuth2Config('password'))).toEqual({
    ...createDefaultOAuth2Config('password'),
    clientId: 'c', clientSecret: 's', authorizationUrl: before.authorizationUrl, tokenUrl: before.tokenUrl, redirectUri: 'https://127.0.0.1/cb',
    scope: 'a', headerPrefix: 'Token', audience: 'aud', clientAuthentication: 'credentials_in_body', tokenName: 'n',
  });
});
