import { beforeEach, describe, expect, it } from 'vitest';
import { resolveTabEndpoint } from '../graphql/endpoint';
import { setEnableTraceLogging, setRedactSensitiveHeaders, setRequestTimeout } from '../store/slices/settingsSlice';
import type { AppStore } from '../store/store';
import type { OAuth2Config, Request } from '../store/types';
import { formatLogsAsText } from './logging';
import { sendRequest } from './pipeline';
import { collection, freshStore, request, tabOf } from './pipelineFixtures';
import { sendRequestInTab } from './tabThunks';
import { deferred, hostResponse, installFakeHost } from './testHost';

const TOKEN_URL = 'http://127.0.0.1:9/token';
const host = installFakeHost();
let store: AppStore;

const expired: OAuth2Config = {
  grantType: 'client_credentials',
  clientId: 'c',
  clientSecret: 'cs',
  tokenUrl: TOKEN_URL,
  accessToken: 'OLD',
  refreshToken: 'R1',
  tokenType: 'Bearer',
  expiresIn: 60,
  expiresAt: 1,
};
const oauth2Request = (id: string, config: OAuth2Config = expired): Request =>
  request(id, { url: `http://127.0.0.1:8080/${id}`, auth: { type: 'oauth2', oauth2Config: config } });

const tokenCalls = () => host.callsOf('send_request').filter((c) => c.args.payload.url === TOKEN_URL);
const resourceAuth = () =>
  host.callsOf('send_request').filter((c) => c.args.payload.url !== TOKEN_URL).map((c) => c.args.payload.headers.Authorization);
const collectionOf = () => store.getState().collections.collections[0];

/** A provider that rotates refresh tokens: each one is good once. */
function rotatingProvider() {
  let issued = 1;
  host.on('send_request', ({ payload }) => {
    if (payload.url !== TOKEN_URL) return hostResponse();
    const presented = new URLSearchParams(payload.body).get('refresh_token');
    if (presented !== `R${issued}`) return hostResponse({ status: 400, body: '{"error":"invalid_grant"}' });
    issued += 1;
    return hostResponse({ body: JSON.stringify({ access_token: `NEW${issued}`, refresh_token: `R${issued}`, expires_in: 3600 }) });
  });
}

beforeEach(() => {
  host.reset();
  host.on('cancel_request', () => ({ ok: true, canceled: true }));
});

describe('refresh at send time', () => {
  it('concurrent sends of one expired grant share one token call and both send the new token', async () => {
    const req = oauth2Request('r1', { ...expired, clientId: 'c-shared' });
    store = await freshStore({ collections: [collection('c1', [req])], tabs: [tabOf('t1', req)] });
    rotatingProvider();
    await Promise.all([sendRequest(req, null, 'a'), sendRequest(req, null, 'b')]);
    expect(tokenCalls()).toHaveLength(1);
    expect(resourceAuth()).toEqual(['Bearer NEW2', 'Bearer NEW2']);
    const saved = collectionOf().requests[0].auth!;
    expect(saved.oauth2Config).toMatchObject({ accessToken: 'NEW2', refreshToken: 'R2', clientSecret: 'cs' });
    expect(saved.oauth2?.accessToken).toBe('NEW2');
    expect(store.getState().tabs.tabsById.t1.request.auth?.oauth2Config?.refreshToken).toBe('R2');
  });

  it('a send holding a copy with a spent refresh token takes the rotated tokens without a token call', async () => {
    const req = oauth2Request('r1', { ...expired, clientId: 'c-copy' });
    store = await freshStore({ collections: [collection('c1', [req])] });
    rotatingProvider();
    await sendRequest(req, null, 'a');
    await sendRequest(req, null, 'b');
    expect(tokenCalls()).toHaveLength(1);
    expect(resourceAuth()).toEqual(['Bearer NEW2', 'Bearer NEW2']);
  });

  it('a token call that never answers is cancelled at the time-out and the send goes with the old token', async () => {
    const req = oauth2Request('r-silent', { ...expired, refreshToken: 'R-silent' });
    store = await freshStore({ collections: [collection('c1', [req])] });
    store.dispatch(setRequestTimeout(80));
    const never = deferred();
    host.on('send_request', ({ payload }) => (payload.url === TOKEN_URL ? never.promise : hostResponse()));
    const { response } = await sendRequest(req, null, 'a');
    expect(response.status).toBe(200);
    expect(resourceAuth()).toEqual(['Bearer OLD']);
    const [call] = tokenCalls();
    expect(host.callsOf('cancel_request').map((c) => c.args.requestId)).toEqual([call.args.payload.requestId]);
    expect(collectionOf().requests[0].auth?.oauth2Config?.accessToken).toBe('OLD');
  });

  it.each([
    ['an OAuth error', () => hostResponse({ status: 400, body: '{"error":"invalid_grant"}' })],
    ['an answer without a token', () => hostResponse({ body: '{}' })],
    ['a host failure', () => ({ ok: false, error: 'refused' })],
  ])('%s keeps the old config', async (_name, reply) => {
    const req = oauth2Request('r-fail', { ...expired, refreshToken: `R-${_name}` });
    store = await freshStore({ collections: [collection('c1', [req])] });
    host.on('send_request', ({ payload }) => (payload.url === TOKEN_URL ? reply() : hostResponse()));
    await sendRequest(req, null, 'a');
    expect(resourceAuth()).toEqual(['Bearer OLD']);
    expect(collectionOf().requests[0].auth).toEqual(req.auth);
  });

  it('inherited auth is refreshed in the collection; the inheriting tab keeps inheriting', async () => {
    const config = { ...expired, clientId: 'c-inherit' };
    const a = request('ra', { auth: { type: 'inherit' } });
    const b = request('rb', { auth: { type: 'inherit' } });
    store = await freshStore({
      collections: [collection('c1', [a, b], { auth: { type: 'oauth2', oauth2Config: config } })],
      tabs: [tabOf('ta', a), tabOf('tb', b)],
    });
    rotatingProvider();
    await Promise.all([store.dispatch(sendRequestInTab('ta')), store.dispatch(sendRequestInTab('tb'))]);
    expect(tokenCalls()).toHaveLength(1);
    expect(resourceAuth()).toEqual(['Bearer NEW2', 'Bearer NEW2']);
    expect(collectionOf().auth?.oauth2Config).toMatchObject({ accessToken: 'NEW2', refreshToken: 'R2' });
    expect(collectionOf().requests.map((r) => r.auth)).toEqual([{ type: 'inherit' }, { type: 'inherit' }]);
    expect(store.getState().tabs.tabsById.ta.request.auth).toEqual({ type: 'inherit' });
  });

  it('a token that has not expired is sent without a token call', async () => {
    const req = oauth2Request('r-fresh', { ...expired, expiresAt: Date.now() + 3_600_000 });
    store = await freshStore({ collections: [collection('c1', [req])] });
    host.on('send_request', () => hostResponse());
    await sendRequest(req, null, 'a');
    expect(tokenCalls()).toHaveLength(0);
    expect(resourceAuth()).toEqual(['Bearer OLD']);
  });
});

// The store holds credential-store values in clear once loaded; a refresh
// inside a send gets that send's secrets, and only the send knows that a
// client secret sent as Basic credentials is one (the token call itself
// knows the header, not the secret inside it).
describe('a refresh inside a send masks the send\'s secrets in the token call\'s log lines', () => {
  // Space, "+", "&", "/", non-ASCII and the characters only form encoding escapes.
  const SECRET = "Cl~ent s3cret/Välue!+&'(x)";
  const FORMS = [SECRET, encodeURIComponent(SECRET), new URLSearchParams({ v: SECRET }).toString().slice(2)];

  const fromBase64 = (text: string) => new TextDecoder().decode(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));

  /** A token endpoint that refuses the grant and echoes, decoded and encoded, all it was sent. */
  function echoingTokenEndpoint(): { received: string } {
    const seen = { received: '' };
    host.on('send_request', ({ payload }) => {
      if (payload.url !== TOKEN_URL) return hostResponse();
      const basic = String(payload.headers.Authorization ?? '').replace(/^Basic /, '');
      seen.received = [...new URLSearchParams(payload.body).values(), basic && fromBase64(basic)].join(' ');
      return hostResponse({
        status: 401,
        statusText: `Unauthorized ${seen.received}`,
        headers: { 'content-type': 'application/json', 'x-echo': payload.body, 'x-echo-uri': encodeURIComponent(seen.received) },
        body: JSON.stringify({ error: 'invalid_client', error_description: `rejected ${seen.received}` }),
        size: 200,
      });
    });
    return seen;
  }

  const sends = [
    ['a send from the tab', (tabId: string) => store.dispatch(sendRequestInTab(tabId))],
    ['the endpoint of a GraphQL tab', (tabId: string) => resolveTabEndpoint(store.getState(), tabId)],
  ] as const;
  const placements: [string, Partial<OAuth2Config>][] = [
    ['the client secret as Basic credentials', { clientSecret: SECRET, clientAuthentication: 'basic_auth_header' }],
    ['the client secret in the form', { clientSecret: SECRET, clientAuthentication: 'credentials_in_body' }],
    ['the refresh token', { refreshToken: SECRET }],
  ];
  const cases = sends.flatMap(([send, run]) =>
    placements.flatMap(([where, fields]) => [true, false].map((trace) => [send, where, trace, run, fields] as const)),
  );

  it.each(cases)('%s, %s, trace %s', async (_send, where, trace, run, fields) => {
    const req = oauth2Request('r-echo', { ...expired, clientId: `c-echo ${where}`, ...fields });
    store = await freshStore({ collections: [collection('c1', [req])], tabs: [tabOf('t1', req)] });
    store.dispatch(setEnableTraceLogging(trace));
    // Off, so that only masking by value stands between the secret and the console.
    store.dispatch(setRedactSensitiveHeaders(false));
    const endpoint = echoingTokenEndpoint();
    await run('t1');
    expect(tokenCalls()).toHaveLength(1);
    expect(endpoint.received).toContain(SECRET);
    const logs = store.getState().console.logs;
    expect(logs.some((l) => String(l.requestId).startsWith('oauth2-token-'))).toBe(true);
    const text = JSON.stringify(logs) + formatLogsAsText(logs);
    for (const form of FORMS) expect(text).not.toContain(form);
  });
});
