import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setCookie } from '../store/slices/cookieJarSlice';
import {
  setClientCertificates,
  setFollowRedirectsDefault,
  setMaxRedirectsDefault,
  setRequestTimeout,
  setSslVerificationEnabled,
} from '../store/slices/settingsSlice';
import { updateRequestUrl } from '../store/slices/tabsSlice';
import { replaceVaultSecrets, setupVault } from '../store/slices/vaultSlice';
import type { AppStore } from '../store/store';
import type { Request } from '../store/types';
import { cookieStringForUrl, listJarCookies } from './cookieJar';
import { signOAuth1 } from './oauth1';
import { installPipelineHooks, sendRequest, sendWithTimeout } from './pipeline';
import { collection, freshStore, request, row, tabOf } from './pipelineFixtures';
import { cancelRequestInTab, sendRequestInTab } from './tabThunks';
import { deferred, hostResponse, installFakeHost } from './testHost';

const host = installFakeHost();
let store: AppStore;
let restoreHooks: () => void = () => {};

beforeEach(async () => {
  host.reset();
  host.on('cancel_request', () => ({ ok: true, canceled: true }));
  store = await freshStore();
});

afterEach(() => {
  restoreHooks();
  restoreHooks = () => {};
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const payloads = () => host.callsOf('send_request').map((call) => call.args.payload);
const lastPayload = () => payloads().at(-1);
const logs = () => store.getState().console.logs;
const tab = (id = 't1') => store.getState().tabs.tabsById[id];

async function sendFrom(req: Request, scene: Parameters<typeof freshStore>[0] = {}) {
  store = await freshStore({ tabs: [tabOf('t1', req)], ...scene });
  await store.dispatch(sendRequestInTab('t1'));
  return tab();
}

describe('sendRequest runs its steps in order', () => {
  it('vault, token refresh, URL, headers, body, automatic headers, cookies, transport, log, send, cookie storing', async () => {
    const stored = request('r1', {
      method: 'POST',
      url: 'http://{{host}}/items/:id?typed=1',
      pathParams: [row('id', '7')],
      params: [row('q', '1')],
      headers: [row('X-Secret', '{{vault:api}}')],
      auth: { type: 'oauth2', oauth2Config: { grantType: 'client_credentials', clientId: 'c', accessToken: 'old', refreshToken: 'rt' } },
      body: { type: 'x-www-form-urlencoded', pairs: [row('a', '{{host}}')] },
    });
    store = await freshStore({
      collections: [collection('c1', [stored], { variables: [{ id: 'v', key: 'host', value: '127.0.0.1:8080' }] })],
      tabs: [tabOf('t1', stored)],
    });
    store.dispatch(setFollowRedirectsDefault(false));
    store.dispatch(setMaxRedirectsDefault(3));
    store.dispatch(setSslVerificationEnabled(false));
    const cert = { id: 'cert_1', domain: '127.0.0.1', certPath: '/c.pem', keyPath: '/k.pem', enabled: true };
    store.dispatch(setClientCertificates([cert]));
    await store.dispatch(setCookie({ cookie: 'sid=1; Path=/', url: 'http://127.0.0.1:8080/' }));
    store.dispatch(setupVault({ vaultKeyHash: 'h', vaultKeyStored: false }));
    store.dispatch(replaceVaultSecrets([{ id: 's', key: 'api', enabled: true, allowedDomains: '', createdAt: '' }]));

    const steps: unknown[] = [];
    restoreHooks = installPipelineHooks({
      resolveVaultReferencesInString: (text, secrets, url) => {
        steps.push(['vault', text, secrets.length, url]);
        return text.replace('{{vault:api}}', 's3cret');
      },
      oauth2: {
        isTokenExpired: () => (steps.push('expired?'), true),
        refreshAccessToken: async (config) => (steps.push(['refresh', config.refreshToken]), { access_token: 'new' }),
        applyTokenResponse: (config, answer) => ({ ...config, accessToken: answer.access_token }),
      },
    });
    host.on('send_request', () => {
      steps.push(['send', logs().map((l) => l.message)]);
      return hostResponse({
        redirectChain: [{ statusCode: 302, redirectUrl: 'http://localhost:8081/end' }],
        redirectHops: [{ url: 'http://127.0.0.1:8080/items/7?q=1', statusCode: 302, headers: {} }],
        redirectCookies: [{ url: 'http://127.0.0.1:8080/items/7?q=1', cookies: ['hop=1; Path=/', ''] }],
        headers: { 'set-cookie': ['final=2; Path=/', ''] },
        finalUrl: 'http://localhost:8081/end',
      });
    });

    const { response, autoHeaders } = await sendRequest(stored, null, 't1');

    expect(steps).toEqual([
      ['vault', '{{vault:api}}', 1, 'http://127.0.0.1:8080/items/7?q=1'],
      'expired?',
      ['refresh', 'rt'],
      ['send', ['POST http://127.0.0.1:8080/items/7?q=1']],
    ]);
    expect(lastPayload()).toEqual({
      method: 'POST',
      url: 'http://127.0.0.1:8080/items/7?q=1',
      headers: {
        'X-Secret': 's3cret',
        Authorization: 'Bearer new',
        'Content-Type': 'application/x-www-form-urlencoded',
        'User-Agent': 'VelkanRestClient/1.0',
        Cookie: 'sid=1',
      },
      body: 'a=127.0.0.1%3A8080',
      requestId: 't1',
      followRedirects: false,
      maxRedirects: 3,
      sslVerificationEnabled: false,
      clientCertificates: [cert],
    });
    expect(response.status).toBe(200);
    expect(autoHeaders).toEqual({ 'User-Agent': 'VelkanRestClient/1.0' });
    // The refreshed token reaches the stored request and its open tab; nothing else there changes.
    const saved = store.getState().collections.collections[0].requests[0];
    expect(saved.auth).toEqual({ type: 'oauth2', oauth2Config: { ...stored.auth!.oauth2Config, accessToken: 'new' }, oauth2: { accessToken: 'new', tokenType: 'Bearer' } });
    expect({ ...saved, auth: stored.auth, updatedAt: undefined }).toEqual({ ...stored, updatedAt: undefined });
    expect(tab().request.auth?.oauth2Config?.accessToken).toBe('new');
    // Response line after the send; cookies of the hop and of the final response, each for its own host.
    expect(logs().map((l) => [l.message, l.requestId])).toEqual([
      ['POST http://127.0.0.1:8080/items/7?q=1', undefined],
      ['Response 200 in 12ms', 't1'],
    ]);
    const jar = store.getState().cookieJar.jarJSON;
    expect(listJarCookies(jar).map((c) => `${c.key}@${c.domain}`)).toEqual(['sid@127.0.0.1', 'hop@127.0.0.1', 'final@localhost']);
  });

  it('leaves vault placeholders alone while the vault is locked and keeps what resolved before a failure', async () => {
    const stored = request('r1', { url: 'http://127.0.0.1/{{vault:a}}', headers: [row('H', '{{vault:b}}')] });
    host.on('send_request', () => hostResponse());
    const calls: string[] = [];
    restoreHooks = installPipelineHooks({
      resolveVaultReferencesInString: (text) => {
        calls.push(text);
        if (text.includes('vault:b')) throw new Error('credential store unavailable');
        return text.replace('{{vault:a}}', 'path');
      },
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});

    await sendRequest(stored, null, 'x');
    expect(calls).toEqual([]);
    expect(lastPayload().url).toBe('http://127.0.0.1/%7B%7Bvault:a%7D%7D');

    store.dispatch(setupVault({ vaultKeyHash: 'h', vaultKeyStored: false }));
    await sendRequest(stored, null, 'x');
    expect(lastPayload().url).toBe('http://127.0.0.1/path');
    expect(lastPayload().headers.H).toBe('{{vault:b}}');
  });

  it('signs OAuth 1.0 over the URL as sent, and a user Authorization row of any spelling wins', async () => {
    const oauth1 = { consumerKey: 'ck', consumerSecret: 'cs', accessToken: 'at', tokenSecret: 'ts', signatureMethod: 'HMAC-SHA1' };
    const signed = request('r1', { url: 'http://127.0.0.1:8080/p/:id', pathParams: [row('id', 'a b')], params: [row('x', '1')], auth: { type: 'oauth1', oauth1 } });
    host.on('send_request', () => hostResponse());

    await sendRequest(signed, null, 'x');
    const { url, headers } = lastPayload();
    expect(url).toBe('http://127.0.0.1:8080/p/a%20b?x=1');
    const fields = Object.fromEntries(
      [...String(headers.Authorization).matchAll(/(\w+)="([^"]*)"/g)].map(([, k, v]) => [k, decodeURIComponent(v)]),
    );
    const expected = await signOAuth1({ ...oauth1, method: 'GET', url, timestamp: fields.oauth_timestamp, nonce: fields.oauth_nonce });
    expect(fields.oauth_signature).toBe(expected);

    await sendRequest({ ...signed, headers: [row('authorization', 'Custom mine')] }, null, 'x');
    expect(lastPayload().headers).toEqual({ authorization: 'Custom mine', 'User-Agent': 'VelkanRestClient/1.0' });
  });

  it('a Cookie row of the user suppresses the jar', async () => {
    await store.dispatch(setCookie({ cookie: 'jar=1', url: 'http://127.0.0.1:8080/' }));
    host.on('send_request', () => hostResponse());
    await sendRequest(request('r1', { headers: [row('cookie', 'mine=1')] }), null, 'x');
    expect(lastPayload().headers).toEqual({ cookie: 'mine=1', 'User-Agent': 'VelkanRestClient/1.0' });
  });

  it('cookies across a 127.0.0.1 to localhost redirect stay with their hosts', async () => {
    host.on('send_request', ({ payload }) =>
      payload.url.startsWith('http://127.0.0.1:8080/start')
        ? hostResponse({
            redirectChain: [{ statusCode: 302, redirectUrl: 'http://localhost:8081/end' }],
            redirectHops: [{ url: 'http://127.0.0.1:8080/start', statusCode: 302, headers: { 'set-cookie': 'sid=1; Path=/' } }],
            redirectCookies: [{ url: 'http://127.0.0.1:8080/start', cookies: ['sid=1; Path=/'] }],
            headers: { 'set-cookie': 't=2; Path=/' },
            finalUrl: 'http://localhost:8081/end',
          })
        : hostResponse(),
    );
    await sendRequest(request('r1', { url: 'http://127.0.0.1:8080/start' }), null, 'x');
    await sendRequest(request('r1', { url: 'http://127.0.0.1:8080/next' }), null, 'x');
    expect(lastPayload().headers.Cookie).toBe('sid=1');
    expect(cookieStringForUrl(store.getState().cookieJar.jarJSON, 'http://localhost:8081/')).toBe('t=2');
  });

  it('stores cookies of a later hop for that hop only', async () => {
    host.on('send_request', () =>
      hostResponse({
        redirectChain: [
          { statusCode: 302, redirectUrl: 'http://a.test/2' },
          { statusCode: 302, redirectUrl: 'http://b.test/3' },
        ],
        redirectHops: [
          { url: 'http://first.test/1', statusCode: 302, headers: {} },
          { url: 'http://a.test/2', statusCode: 302, headers: {} },
        ],
        redirectCookies: [{ url: 'http://a.test/2', cookies: ['second=1'] }],
        finalUrl: 'http://b.test/3',
      }),
    );
    await sendRequest(request('r1', { url: 'http://first.test/1' }), null, 'x');
    expect(listJarCookies(store.getState().cookieJar.jarJSON).map((c) => `${c.key}@${c.domain}`)).toEqual(['second@a.test']);
  });
});

describe('failures become status-0 responses', () => {
  it.each([
    ['the host failure answer', () => host.on('send_request', () => ({ ok: false, error: 'Connection refused (os error 111)', requestId: 't1' })), 'Connection refused (os error 111)'],
    ['a host rejection keeps the host text', () => host.on('send_request', () => { throw 'failed to build client: bad CA file'; }), 'failed to build client: bad CA file'],
    ['a rejection without text', () => host.on('send_request', () => { throw new Error(''); }), 'An unknown error occurred in the renderer process.'],
  ])('%s', async (_name, arrange, message) => {
    arrange();
    const result = await sendFrom(request('r1'));
    expect(result.error).toBe(message);
    expect(result.loading).toBe(false);
    expect(logs().map((l) => [l.level, l.message])).toEqual([
      ['INFO', 'GET http://127.0.0.1:8080/'],
      ['INFO', 'Response 0 in 0ms'],
    ]);
  });

  it.each([
    ['an empty URL', '  ', 'Request URL is empty. Please provide a valid URL.'],
    ['a URL that does not parse', 'http://exa mple.com', 'Failed to construct URL from "http://exa mple.com": '],
  ])('%s ends before the host is called', async (_name, url, message) => {
    const { response, autoHeaders } = await sendRequest(request('r1', { url }), null, 'x');
    expect(response).toMatchObject({ status: 0, statusText: 'Error', time: 0, size: 0, headers: {} });
    expect((response.body as { message: string }).message.startsWith(message)).toBe(true);
    expect(autoHeaders).toEqual({});
    expect(host.callsOf('send_request')).toEqual([]);
    expect(logs().map((l) => [l.level, l.message.slice(0, 16 + message.length)])).toEqual([['ERROR', `Request failed: ${message}`]]);
  });
});

describe('the page time limit', () => {
  it('cancels the host request after the configured ms and ignores its late answer', async () => {
    const late = deferred();
    host.on('send_request', () => late.promise);
    store = await freshStore({ tabs: [tabOf('t1', request('r1'))] });
    store.dispatch(setRequestTimeout(5000));
    vi.useFakeTimers();

    const sending = store.dispatch(sendRequestInTab('t1'));
    await vi.advanceTimersByTimeAsync(4999);
    expect(host.callsOf('cancel_request')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await sending;
    expect(host.callsOf('cancel_request').map((c) => c.args)).toEqual([{ requestId: 't1' }]);
    expect(tab()).toMatchObject({ loading: false, error: 'Request timed out after 5000 ms', response: null });

    late.resolve(hostResponse());
    await vi.advanceTimersByTimeAsync(10);
    expect(tab()).toMatchObject({ error: 'Request timed out after 5000 ms', response: null });
    expect(logs().at(-1)).toMatchObject({ message: 'Response 0 in 5000ms', statusCode: 0, statusText: 'Timeout' });
  });

  it('gives the time-out form', async () => {
    vi.useFakeTimers();
    host.on('send_request', () => new Promise(() => {}));
    const pending = sendWithTimeout({ method: 'GET', url: 'http://127.0.0.1/', headers: {} }, 250, 'id');
    await vi.advanceTimersByTimeAsync(250);
    expect(await pending).toEqual({
      status: 0,
      statusText: 'Timeout',
      headers: {},
      body: { message: 'Request timed out after 250 ms' },
      size: 0,
      time: 250,
    });
  });

  it.each([0, -1])('a limit of %s waits for the host alone', async (limit) => {
    vi.useFakeTimers();
    host.on('send_request', () => new Promise((resolve) => setTimeout(() => resolve(hostResponse({ time: 10_000 })), 10_000)));
    store.dispatch(setRequestTimeout(limit));
    const pending = sendRequest(request('r1'), null, 'x');
    await vi.advanceTimersByTimeAsync(10_000);
    expect((await pending).response.time).toBe(10_000);
    expect(host.callsOf('cancel_request')).toEqual([]);
  });
});

describe('tabs/sendRequest and tabs/cancelRequest', () => {
  it('records history, writes the tab request back with its automatic headers and fulfils', async () => {
    const stored = request('r1');
    store = await freshStore({ collections: [collection('c1', [stored])], tabs: [tabOf('t1', stored)] });
    store.dispatch(updateRequestUrl({ tabId: 't1', url: 'http://127.0.0.1:8080/edited' }));
    host.on('send_request', () => hostResponse());

    await store.dispatch(sendRequestInTab('t1'));
    const state = store.getState();
    expect(state.history.requests.map((h) => h.url)).toEqual(['http://127.0.0.1:8080/edited']);
    expect(state.collections.collections[0].requests[0]).toMatchObject({
      url: 'http://127.0.0.1:8080/edited',
      autoHeaders: { 'User-Agent': 'VelkanRestClient/1.0' },
    });
    expect(tab()).toMatchObject({ loading: false, error: null, response: { status: 200 } });
    expect(tab().response?.testResults).toBeUndefined();
  });

  it('runs the test script through the installed runner', async () => {
    const stored = request('r1', { testScript: 'pm.test("ok", () => {})' });
    store = await freshStore({
      collections: [collection('c1', [stored], { variables: [{ id: 'v', key: 'cv', value: '1' }] })],
      tabs: [tabOf('t1', stored)],
    });
    host.on('send_request', () => hostResponse());
    const seen: unknown[] = [];
    restoreHooks = installPipelineHooks({
      runTestScript: async (input) => {
        seen.push([input.request.id, input.response.status, { ...input.collectionVariables }]);
        // What the script sets comes back in the maps, as the launcher leaves them.
        input.collectionVariables.cv = 7 as unknown as string;
        input.collectionVariables.added = 'a';
        return { tests: [{ name: 'ok', passed: true }], logs: [] };
      },
    });
    await store.dispatch(sendRequestInTab('t1'));
    expect(seen).toEqual([['r1', 200, { cv: '1' }]]);
    expect(tab().response?.testResults?.tests).toEqual([{ name: 'ok', passed: true }]);
    const variables = store.getState().collections.collections[0].variables ?? [];
    expect(variables.map((v) => [v.key, v.value])).toEqual([
      ['cv', '7'],
      ['added', 'a'],
    ]);
  });

  it.each([
    ['a collection with bearer auth', { type: 'bearer' as const, bearer: { token: 'tok' } }, { Authorization: 'Bearer tok' }],
    ['a collection without auth', null, {}],
  ])('inherits auth from %s', async (_name, auth, expected) => {
    const stored = request('r1', { auth: { type: 'inherit' } });
    host.on('send_request', () => hostResponse());
    await sendFrom(stored, { collections: [collection('c1', [stored], { auth })] });
    expect(lastPayload().headers).toEqual({ ...expected, 'User-Agent': 'VelkanRestClient/1.0' });
  });

  it.each([
    ['a collection with bearer auth inherits it', { type: 'bearer' as const, bearer: { token: 'tok' } }, { Authorization: 'Bearer tok' }],
    ['a collection without auth sends none', null, {}],
  ])('an auth without a type (shown as "Inherit"): %s', async (_name, auth, expected) => {
    // Stored records from older files or imports may carry auth fields but no type.
    const stored = request('r1', { auth: { bearer: { token: 'own' } } as unknown as Request['auth'] });
    host.on('send_request', () => hostResponse());
    await sendFrom(stored, { collections: [collection('c1', [stored], { auth })] });
    expect(lastPayload().headers).toEqual({ ...expected, 'User-Agent': 'VelkanRestClient/1.0' });
    // Sending does not store the inherited type either.
    expect(store.getState().collections.collections[0].requests[0].auth).toEqual({ bearer: { token: 'own' } });
  });

  it('rejects for an unknown tab', async () => {
    const action = await store.dispatch(sendRequestInTab('nope'));
    expect(action.payload).toEqual({ tabId: 'nope', error: 'Tab not found' });
    expect((await store.dispatch(cancelRequestInTab('nope'))).payload).toEqual({ tabId: 'nope', error: 'Tab not found' });
  });

  it.each([
    ['cancelled', { ok: false, error: 'Request cancelled', requestId: 't1' }],
    ['answered', hostResponse({ body: 'first' })],
  ])('a superseded send that is %s late never lands on the tab', async (_name, firstAnswer) => {
    const answers = [deferred(), deferred()];
    let n = 0;
    host.on('send_request', () => answers[n++].promise);
    store = await freshStore({ tabs: [tabOf('t1', request('r1'))] });

    const first = store.dispatch(sendRequestInTab('t1'));
    await vi.waitFor(() => expect(n).toBe(1));
    const second = store.dispatch(sendRequestInTab('t1'));
    await vi.waitFor(() => expect(n).toBe(2));

    answers[0].resolve(firstAnswer);
    await first;
    expect(tab()).toMatchObject({ loading: true, error: null, response: null });

    answers[1].resolve(hostResponse({ body: 'second' }));
    await second;
    expect(tab()).toMatchObject({ loading: false, error: null, response: { body: 'second' } });
  });

  it('a cancel shows "Canceled" even when the cancelled exchange answers afterwards', async () => {
    const answer = deferred();
    host.on('send_request', () => answer.promise);
    store = await freshStore({ tabs: [tabOf('t1', request('r1'))] });
    const sending = store.dispatch(sendRequestInTab('t1'));
    await vi.waitFor(() => expect(host.callsOf('send_request')).toHaveLength(1));

    const cancel = await store.dispatch(cancelRequestInTab('t1'));
    expect(cancel.payload).toEqual({ tabId: 't1', canceled: true });
    answer.resolve({ ok: false, error: 'Request cancelled', requestId: 't1' });
    await sending;
    expect(tab()).toMatchObject({ loading: false, error: 'Canceled', response: null });
    expect(logs().some((l) => l.message === 'Canceled request for tab t1')).toBe(true);
  });

  it.each([
    ['a host answer with ok false', () => ({ ok: false, canceled: false }), 'Failed to cancel request'],
    ['a host rejection', () => { throw 'no such command'; }, 'Failed to cancel request'],
  ])('a cancel rejects on %s', async (_name, answer, error) => {
    host.on('cancel_request', answer);
    store = await freshStore({ tabs: [tabOf('t1', request('r1'), { loading: true })] });
    await store.dispatch(cancelRequestInTab('t1'));
    expect(tab()).toMatchObject({ loading: false, error });
  });
});
