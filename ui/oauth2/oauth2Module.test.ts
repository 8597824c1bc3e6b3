import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshStore } from '../requests/pipelineFixtures';
import { hostResponse, installFakeHost } from '../requests/testHost';
import { setEnableTraceLogging, setRedactSensitiveHeaders } from '../store/slices/settingsSlice';
import type { AppStore } from '../store/store';
import type { OAuth2Config } from '../store/types';
import {
  GRANT_TYPE_DEFINITIONS,
  applyTokenResponse,
  buildAuthorizationUrl,
  computeExpiresAt,
  createDefaultOAuth2Config,
  exchangeAuthorizationCode,
  exchangeClientCredentials,
  exchangePasswordGrant,
  generateCodeChallenge,
  generateCodeVerifier,
  generatePKCEPair,
  generateRandomState,
  isTokenExpired,
  parseImplicitRedirectFragment,
  refreshAccessToken,
  requestToken,
} from './oauth2Module';

const host = installFakeHost();
let store: AppStore;

beforeEach(async () => {
  host.reset();
  host.on('cancel_request', () => ({ ok: true, canceled: true }));
  store = await freshStore();
});

afterEach(() => {
  vi.useRealTimers();
});

const config = (fields: Partial<OAuth2Config> = {}): OAuth2Config => ({
  ...createDefaultOAuth2Config(fields.grantType),
  tokenUrl: 'http://127.0.0.1:9/token',
  ...fields,
});
const payloads = () => host.callsOf('send_request').map((call) => call.args.payload);
const answer = (status: number, body: unknown, contentType = 'application/json') =>
  hostResponse({ status, body: typeof body === 'string' ? body : JSON.stringify(body), headers: { 'content-type': contentType } });

describe('PKCE and state', () => {
  it.each([
    ['S256', 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk', 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM'],
    ['plain', 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk', 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk'],
  ] as const)('%s challenge of the RFC 7636 verifier', async (method, verifier, challenge) => {
    expect(await generateCodeChallenge(verifier, method)).toBe(challenge);
  });

  it('verifiers are 64 base64url characters, states 22, each fresh', async () => {
    const verifiers = new Set(Array.from({ length: 20 }, () => generateCodeVerifier()));
    for (const v of verifiers) expect(v).toMatch(/^[A-Za-z0-9_-]{64}$/);
    expect(verifiers.size).toBe(20);
    expect(generateCodeVerifier(43)).toHaveLength(43);
    expect(generateRandomState()).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(generateRandomState()).not.toBe(generateRandomState());
    const pair = await generatePKCEPair('plain');
    expect(pair.codeChallenge).toBe(pair.codeVerifier);
    expect(pair.codeChallengeMethod).toBe('plain');
  });
});

describe('buildAuthorizationUrl', () => {
  const base = config({ authorizationUrl: 'https://p/a', clientId: 'c', redirectUri: 'https://127.0.0.1/callback', scope: 'openid profile', state: 's' });
  it.each([
    ['code grant', base, undefined, 'https://p/a?client_id=c&redirect_uri=https%3A%2F%2F127.0.0.1%2Fcallback&scope=openid+profile&state=s&response_type=code'],
    ['a URL with a query', { ...base, authorizationUrl: 'https://p/a?x=1', redirectUri: '', scope: '' }, undefined, 'https://p/a?x=1&client_id=c&state=s&response_type=code'],
    ['implicit', { ...base, grantType: 'implicit', redirectUri: '', scope: '' }, undefined, 'https://p/a?client_id=c&state=s&response_type=token'],
    ['PKCE', { ...base, grantType: 'authorization_code_pkce', redirectUri: '', scope: '', audience: 'api' }, 'CH', 'https://p/a?client_id=c&audience=api&state=s&response_type=code&code_challenge=CH&code_challenge_method=S256'],
    ['PKCE plain', { ...base, grantType: 'authorization_code_pkce', redirectUri: '', scope: '', codeChallengeMethod: 'plain' }, 'V', 'https://p/a?client_id=c&state=s&response_type=code&code_challenge=V&code_challenge_method=plain'],
    ['a challenge outside PKCE', { ...base, redirectUri: '', scope: '' }, 'CH', 'https://p/a?client_id=c&state=s&response_type=code'],
    ['empty client id', { ...base, clientId: '', redirectUri: '', scope: '' }, undefined, 'https://p/a?client_id=&state=s&response_type=code'],
  ] as const)('%s', (_name, cfg, challenge, expected) => {
    expect(buildAuthorizationUrl(cfg as OAuth2Config, challenge)).toBe(expected);
  });

  it('without a configured state sends a fresh one', () => {
    const url = new URL(buildAuthorizationUrl({ ...base, state: '' }));
    expect(url.searchParams.get('state')).toMatch(/^[A-Za-z0-9_-]{22}$/);
  });
});

describe('token request bodies and client authentication', () => {
  const full = { clientId: 'c', clientSecret: 'sec', redirectUri: 'https://127.0.0.1/callback', scope: 'a b', audience: 'aud', clientAuthentication: 'credentials_in_body' as const };
  it.each([
    ['authorization code', () => exchangeAuthorizationCode(config({ ...full, codeVerifier: 'ignored' }), 'K'), 'grant_type=authorization_code&code=K&client_id=c&client_secret=sec&redirect_uri=https%3A%2F%2F127.0.0.1%2Fcallback&audience=aud'],
    ['PKCE code', () => exchangeAuthorizationCode(config({ ...full, grantType: 'authorization_code_pkce', clientSecret: '', codeVerifier: 'V' }), 'K'), 'grant_type=authorization_code&code=K&client_id=c&redirect_uri=https%3A%2F%2F127.0.0.1%2Fcallback&code_verifier=V&audience=aud'],
    ['client credentials', () => exchangeClientCredentials(config(full)), 'grant_type=client_credentials&client_id=c&client_secret=sec&scope=a+b&audience=aud'],
    ['password', () => exchangePasswordGrant(config({ ...full, username: 'u', password: 'p w' })), 'grant_type=password&client_id=c&username=u&password=p+w&client_secret=sec&scope=a+b&audience=aud'],
    ['password without credentials', () => exchangePasswordGrant(config({ clientId: 'c', clientAuthentication: 'credentials_in_body' })), 'grant_type=password&client_id=c&username=&password='],
    ['refresh', () => refreshAccessToken(config({ ...full, refreshToken: 'R' })), 'grant_type=refresh_token&refresh_token=R&client_id=c&client_secret=sec&scope=a+b'],
  ])('%s', async (_name, run, body) => {
    host.on('send_request', () => answer(200, { access_token: 'T' }));
    expect((await run()).access_token).toBe('T');
    expect(payloads()).toEqual([
      {
        method: 'POST',
        url: 'http://127.0.0.1:9/token',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded', Accept: 'application/json' },
        body,
        requestId: expect.stringMatching(/^oauth2-token-\d+/),
        followRedirects: true,
        maxRedirects: 5,
        sameOriginRedirectsOnly: true,
      },
    ]);
  });

  it('Basic sends the credentials in the header only; an empty client id keeps them in the body', async () => {
    host.on('send_request', () => answer(200, { access_token: 'T' }));
    await exchangeClientCredentials(config({ clientId: 'client', clientSecret: 's3cr:et' }));
    await exchangeClientCredentials(config({ clientId: '', clientSecret: 'x' }));
    const [basic, body] = payloads();
    expect(basic.headers.Authorization).toBe('Basic Y2xpZW50OnMzY3I6ZXQ=');
    expect(basic.body).toBe('grant_type=client_credentials');
    expect(body.headers.Authorization).toBeUndefined();
    expect(body.body).toBe('grant_type=client_credentials&client_id=&client_secret=x');
  });

  it('ids of token calls made in one millisecond differ', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000);
    host.on('send_request', () => answer(200, { access_token: 'T' }));
    await Promise.all([exchangeClientCredentials(config()), exchangeClientCredentials(config())]);
    const ids = payloads().map((p) => p.requestId);
    expect(new Set(ids).size).toBe(2);
  });

  it.each([
    ['no refresh token', () => refreshAccessToken(config()), { error: 'no_refresh_token', error_description: 'No refresh token available' }],
    ['no token URL', () => exchangeClientCredentials(config({ tokenUrl: '' })), { error: 'missing_token_url', error_description: 'Token URL is required' }],
  ])('%s: nothing is sent', async (_name, run, expected) => {
    expect(await run()).toEqual({ access_token: '', ...expected });
    expect(payloads()).toEqual([]);
  });
});

describe('token answers', () => {
  it.each([
    ['400 with an OAuth error', () => answer(400, { error: 'invalid_grant', error_description: 'bad code' }), 'invalid_grant', 'bad code'],
    ['500 with an HTML page', () => answer(500, '<html>oops</html>', 'text/html'), 'http_500', 'Token request failed with status 500'],
    ['a redirect off the token origin', () => hostResponse({ status: 307, body: '', headers: { location: 'http://127.0.0.1:10/steal' } }), 'http_307', 'Token request failed with status 307'],
    ['a host failure', () => ({ ok: false, error: 'Connection refused' }), 'http_0', 'Token request failed with status unknown'],
    ['200 "{}"', () => answer(200, {}), 'invalid_token_response', 'Token response has no access_token'],
    ['200 with a list', () => answer(200, [{ access_token: 'T' }]), 'invalid_token_response', 'Token response has no access_token'],
    ['200 with a number token', () => answer(200, { access_token: 5 }), 'invalid_token_response', 'Token response has no access_token'],
    ['200 that is not JSON', () => answer(200, 'access_token=T', 'text/plain'), 'network_error', 'Token response is not JSON'],
  ])('%s', async (_name, reply, error, description) => {
    host.on('send_request', reply);
    expect(await exchangeClientCredentials(config())).toEqual({ access_token: '', error, error_description: description });
  });

  it.each([
    [3600, 3600],
    ['3600', 3600],
    ['soon', undefined],
    [null, undefined],
  ])('expires_in %j is read as %j', async (given, expected) => {
    host.on('send_request', () => answer(200, { access_token: 'T', expires_in: given }));
    const out = await exchangeClientCredentials(config());
    expect(out.expires_in).toBe(expected);
    expect('expires_in' in out).toBe(expected !== undefined);
  });

  it('a silent endpoint is cancelled at the time-out', async () => {
    host.on('send_request', () => new Promise(() => {}));
    const out = await exchangeClientCredentials(config(), { timeoutMs: 30 });
    expect(out).toEqual({ access_token: '', error: 'network_error', error_description: 'Token request timed out after 30 ms' });
    expect(host.callsOf('cancel_request').map((c) => c.args.requestId)).toEqual([payloads()[0].requestId]);
  });
});

describe('token request logs', () => {
  const secrets = ['sec-RET', 'pass-WORD', 'refresh-TOK', 'code-VAL', 'verif-VAL', 'access-TOK', 'id-TOK', 'Y2xpZW50OnNlYy1SRVQ='];
  const logText = () => JSON.stringify(store.getState().console.logs);

  it.each([
    ['trace', true],
    ['trace with header redaction off', true, false],
    ['info', false],
  ])('%s logs hold no credential, grant or token; safe members stay', async (_name, trace, redactHeaders = true) => {
    store.dispatch(setEnableTraceLogging(trace));
    store.dispatch(setRedactSensitiveHeaders(redactHeaders));
    host.on('send_request', () =>
      answer(200, { access_token: 'access-TOK', id_token: 'id-TOK', refresh_token: 'refresh-TOK', token_type: 'Bearer', expires_in: 60, scope: 'read' }, 'text/plain'),
    );
    const cfg = config({ clientId: 'client', clientSecret: 'sec-RET', username: 'u', password: 'pass-WORD', refreshToken: 'refresh-TOK', codeVerifier: 'verif-VAL', grantType: 'authorization_code_pkce' });
    await exchangePasswordGrant(cfg);
    await refreshAccessToken(cfg);
    await exchangeAuthorizationCode(cfg, 'code-VAL');
    await exchangeAuthorizationCode({ ...cfg, clientAuthentication: 'credentials_in_body' }, 'code-VAL');
    const text = logText();
    for (const secret of secrets) expect(text).not.toContain(secret);
    expect(text).toContain('POST http://127.0.0.1:9/token');
    if (trace) {
      expect(store.getState().console.logs.filter((l) => l.requestBody && l.responseBody)).toHaveLength(4);
      expect(text).toContain('grant_type=password');
      expect(text).toContain('Bearer');
      expect(text).toContain('read');
    }
  });

  it('a 2xx body that is not JSON logs a fixed text, not the body', async () => {
    host.on('send_request', () => answer(200, 'tok=raw-SECRET', 'text/plain'));
    await exchangeClientCredentials(config());
    const messages = store.getState().console.logs.map((l) => l.message);
    expect(messages).toContain('OAuth2 token request failed: Token response is not JSON');
    expect(logText()).not.toContain('raw-SECRET');
  });

  // A secret the caller substituted (vault, credential store, secret variable)
  // is masked by value wherever the token call carries or echoes it.
  const SUBSTITUTED = 'vault Välue/9+&=';
  it.each([
    ['the client id', { clientId: SUBSTITUTED, clientAuthentication: 'credentials_in_body' }, () => answer(200, { access_token: 'T' })],
    ['the audience', { audience: SUBSTITUTED }, () => answer(200, { access_token: 'T' })],
    ['the token URL query', { tokenUrl: `http://127.0.0.1:9/token?k=${encodeURIComponent(SUBSTITUTED)}` }, () => answer(200, { access_token: 'T' })],
    ['an echoed error body', {}, () => answer(400, { error: 'invalid_client', error_description: `unknown ${SUBSTITUTED}` })],
    ['a host failure message', {}, () => ({ ok: false, error: `Failed to construct URL from ${SUBSTITUTED}` })],
    ['a thrown failure', {}, () => { throw new Error(`refused ${SUBSTITUTED}`); }],
  ] as const)('a substituted secret in %s is masked in every line', async (_where, fields, reply) => {
    store.dispatch(setEnableTraceLogging(true));
    store.dispatch(setRedactSensitiveHeaders(false));
    host.on('send_request', reply);
    await exchangeClientCredentials(config({ clientSecret: 'cs', ...fields }), { redactValues: [SUBSTITUTED] });
    store.dispatch(setEnableTraceLogging(false));
    await exchangeClientCredentials(config({ clientSecret: 'cs', ...fields }), { redactValues: [SUBSTITUTED] });
    const text = logText();
    expect(store.getState().console.logs.length).toBeGreaterThan(1);
    for (const form of [SUBSTITUTED, encodeURIComponent(SUBSTITUTED), new URLSearchParams({ v: SUBSTITUTED }).toString().slice(2)]) {
      expect(text).not.toContain(form);
    }
  });

  it('requestToken takes the form as given', async () => {
    host.on('send_request', () => answer(200, { access_token: 'T' }));
    await requestToken('http://127.0.0.1:9/t', new URLSearchParams({ grant_type: 'x', assertion: 'a-SSERT' }), config({ clientAuthentication: 'credentials_in_body' }));
    expect(payloads()[0].body).toBe('grant_type=x&assertion=a-SSERT');
    expect(logText()).not.toContain('a-SSERT');
  });
});

describe('without the desktop host: the page fetches', () => {
  let hostHandle: Window['webkit'];
  const fetchMock = vi.fn<typeof fetch>();
  beforeEach(() => {
    hostHandle = window.webkit;
    window.webkit = undefined;
    fetchMock.mockReset();
    vi.stubGlobal('fetch', fetchMock);
  });
  afterEach(() => {
    window.webkit = hostHandle;
    vi.unstubAllGlobals();
  });
  const reply = (status: number, body: string, statusText = '', contentType = 'application/json') => () =>
    Promise.resolve(new Response(body, { status, statusText, headers: { 'content-type': contentType } }));

  it('sends the form once, with Basic credentials, refusing redirects, and reads the token', async () => {
    fetchMock.mockImplementation(reply(200, '{"access_token":"T","expires_in":"60"}'));
    const out = await exchangeClientCredentials(config({ clientId: 'client', clientSecret: 's3cr:et', scope: 'read' }));
    expect(out).toEqual({ access_token: 'T', expires_in: 60 });
    expect(host.callsOf('send_request')).toEqual([]);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('http://127.0.0.1:9/token');
    expect(init).toMatchObject({
      method: 'POST',
      body: 'grant_type=client_credentials&scope=read',
      redirect: 'error',
      credentials: 'omit',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', Accept: 'application/json', Authorization: 'Basic Y2xpZW50OnMzY3I6ZXQ=' },
    });
  });

  it.each([
    ['400 with an OAuth error', reply(400, '{"error":"invalid_grant","error_description":"bad code"}', 'Bad Request'), 'invalid_grant', 'bad code'],
    ['500 with an HTML page', reply(500, '<html>oops</html>', 'Internal Server Error', 'text/html'), 'http_500', 'Internal Server Error'],
    ['500 without a status text', reply(500, '<html>oops</html>', '', 'text/html'), 'http_500', 'Token request failed with status 500'],
    ['200 that is not JSON', reply(200, 'access_token=T', 'OK', 'text/plain'), 'network_error', 'Token response is not JSON'],
    ['a refused connection or redirect', () => Promise.reject(new TypeError('Load failed')), 'network_error', 'Load failed'],
  ])('%s', async (_name, answerWith, error, description) => {
    fetchMock.mockImplementation(answerWith);
    expect(await exchangeClientCredentials(config())).toEqual({ access_token: '', error, error_description: description });
  });

  it('a silent endpoint is aborted at the time-out', async () => {
    let signal: AbortSignal | undefined;
    fetchMock.mockImplementation((_url, init) => {
      signal = init?.signal ?? undefined;
      return new Promise((_resolve, reject) => signal?.addEventListener('abort', () => reject(new DOMException('Aborted', 'AbortError'))));
    });
    const out = await exchangeClientCredentials(config(), { timeoutMs: 30 });
    expect(out).toEqual({ access_token: '', error: 'network_error', error_description: 'Token request timed out after 30 ms' });
    expect(signal?.aborted).toBe(true);
  });

  it('its logs hold no credential or token either', async () => {
    store.dispatch(setEnableTraceLogging(true));
    fetchMock.mockImplementation(reply(200, '{"access_token":"access-TOK","refresh_token":"refresh-TOK","token_type":"Bearer"}'));
    await exchangePasswordGrant(config({ clientId: 'client', clientSecret: 'sec-RET', username: 'u', password: 'pass-WORD' }));
    const text = JSON.stringify(store.getState().console.logs);
    for (const secret of ['sec-RET', 'pass-WORD', 'access-TOK', 'refresh-TOK', 'Y2xpZW50OnNlYy1SRVQ=']) expect(text).not.toContain(secret);
    expect(text).toContain('POST http://127.0.0.1:9/token');
  });
});

describe('implicit fragment', () => {
  it.each([
    ['no "#"', 'https://127.0.0.1/callback?access_token=x', { access_token: '', error: 'no_fragment', error_description: 'URL does not contain a fragment' }],
    ['an error without description', 'https://h/cb#error=access_denied&state=s', { access_token: '', error: 'access_denied' }],
    ['an error with description', 'https://h/cb#error=e&error_description=no+way', { access_token: '', error: 'e', error_description: 'no way' }],
    ['a token', 'https://h/cb#access_token=A&token_type=mac&expires_in=60&scope=r&state=s&refresh_token=R', { access_token: 'A', token_type: 'mac', expires_in: 60, scope: 'r', state: 's' }],
    ['a bare fragment', 'https://h/cb#', { access_token: '', token_type: 'Bearer' }],
  ])('%s', (_name, url, expected) => {
    expect(parseImplicitRedirectFragment(url)).toEqual(expected);
  });
});

describe('expiry', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000_000);
  });

  it.each([
    ['20 s left', 20, true],
    ['31 s left', 31, false],
    ['no expires_in', undefined, false],
  ])('%s: expired %s', (_name, seconds, expired) => {
    const cfg = applyTokenResponse(config(), { access_token: 'A', expires_in: seconds });
    expect(isTokenExpired(cfg)).toBe(expired);
  });

  it('31 s left turns expired one second later; no expiry never does', () => {
    const cfg = applyTokenResponse(config(), { access_token: 'A', expires_in: 31 });
    vi.setSystemTime(1_001_000);
    expect(isTokenExpired(cfg)).toBe(true);
    const forever = applyTokenResponse({ ...cfg }, { access_token: 'B' });
    vi.setSystemTime(9e12);
    expect(isTokenExpired(forever)).toBe(false);
    expect('expiresIn' in forever || 'expiresAt' in forever).toBe(false);
  });

  it.each([
    [3600, 1_000_000 + 3_600_000],
    [0, undefined],
    [-5, undefined],
    [undefined, undefined],
    [Number.NaN, undefined],
  ])('computeExpiresAt(%j)', (seconds, expected) => {
    expect(computeExpiresAt(seconds)).toBe(expected);
  });

  it('applyTokenResponse keeps the old refresh token and type when the answer has none', () => {
    const before = config({ refreshToken: 'OLD', tokenType: 'mac', state: 's', codeVerifier: 'v' });
    expect(applyTokenResponse(before, { access_token: 'A', expires_in: '3600' as unknown as number })).toMatchObject({
      accessToken: 'A',
      refreshToken: 'OLD',
      tokenType: 'mac',
      expiresIn: 3600,
      expiresAt: 1_000_000 + 3_600_000,
      state: 's',
      codeVerifier: 'v',
    });
    expect(applyTokenResponse(before, { access_token: 'A', refresh_token: 'NEW', token_type: 'Bearer' })).toMatchObject({ refreshToken: 'NEW', tokenType: 'Bearer' });
  });
});

it('grant definitions are the five grants in order, with their flags', () => {
  expect(GRANT_TYPE_DEFINITIONS.map((g) => [g.id, g.usesAuthorizationUrl, g.usesTokenUrl, g.usesClientSecret, g.usesUserCredentials, g.supportsPkce])).toEqual([
    ['authorization_code', true, true, true, false, false],
    ['authorization_code_pkce', true, true, false, false, true],
    ['client_credentials', false, true, true, false, false],
    ['password', false, true, false, true, false],
    ['implicit', true, false, false, false, false],
  ]);
  expect(createDefaultOAuth2Config().redirectUri).toMatch(/^https:\/\/127\.0\.0\.1(:\d+)?\/callback$/);
});
