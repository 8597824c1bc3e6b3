import { beforeEach, describe, expect, it } from 'vitest';
import { setRequestTimeout } from '../store/slices/settingsSlice';
import type { AppStore } from '../store/store';
import type { OAuth2Config, Request } from '../store/types';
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
