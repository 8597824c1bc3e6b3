import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setEnableTraceLogging, setRedactSensitiveHeaders } from '../store/slices/settingsSlice';
import { lockVault, replaceVaultSecrets, setupVault, unlockVault } from '../store/slices/vaultSlice';
import type { AppStore } from '../store/store';
import type { Environment, Request, ResponseRecord, VaultSecret } from '../store/types';
import { resolveVaultReferencesInString, VAULT_SECRET_PREFIX } from '../vault/references';
import { setVaultSecret } from '../vault/vaultService';
import { formatLogsAsText } from './logging';
import { installPipelineHooks, KEYCHAIN_UNREADABLE, sendRequest } from './pipeline';
import { freshStore, request, row } from './pipelineFixtures';
import { hostResponse, installFakeHost } from './testHost';

const host = installFakeHost();
let store: AppStore;
let restoreHooks: () => void = () => {};

const VALUES: Record<string, string> = {
  api: 'S3cr3t Välue/+&"x',
  host: 'evil.test',
  sneaky: 'evil.test/?',
  // Spelled apart by every encoding: form escapes ! ' ( ) ~ and spaces as "+".
  odd: "it's (a) ~50%!",
  // Its raw text starts its percent spelling; pctIn is inside it in every spelling.
  pct: 'k!100%',
  pctIn: 'k!100',
  // Kept, escaped or turned into "/" by the URL parser in a path.
  path: 'Pa|h%41 [é]^\\"{x}`<y>',
  // "?" and "#" end the path: the query part is not sent, the rest goes to the fragment.
  // Both parts left in the URL start like the value.
  split: 'Sp|t é?q€ry#Sp|t ü',
};
const read = async (key: string) => VALUES[key] ?? null;

function secret(key: string, allowedDomains = ''): VaultSecret {
  return { id: `id-${key}`, key, enabled: true, allowedDomains, createdAt: '2026-01-01T00:00:00.000Z' };
}

function env(vars: Record<string, string>, secretKeys: string[] = []): Environment {
  return {
    id: 'env-1',
    name: 'E',
    variables: Object.entries(vars).map(([key, value], i) => ({
      id: `v${i}`,
      key,
      value,
      enabled: true,
      type: secretKeys.includes(key) ? ('secret' as const) : ('default' as const),
    })),
  };
}

beforeEach(async () => {
  host.reset();
  host.on('send_request', () => hostResponse());
  store = await freshStore();
  store.dispatch(setupVault({ vaultKeyHash: 'h', vaultKeyStored: false }));
  store.dispatch(replaceVaultSecrets([secret('api', '*.example.com'), secret('host'), secret('sneaky', '*.example.com')]));
  restoreHooks = installPipelineHooks({
    resolveVaultReferencesInString: (text, secrets, url, _read, report) => resolveVaultReferencesInString(text, secrets, url, read, report),
  });
});

afterEach(() => restoreHooks());

const lastPayload = () => host.callsOf('send_request').at(-1)?.args.payload;
const warnings = () => store.getState().console.logs.filter((l) => l.level === 'WARN').map((l) => l.message);

describe('vault secrets go only to the host as sent', () => {
  it.each([
    ['a subdomain from a variable', 'https://{{sub}}.example.com/x', { sub: 'a' }, true],
    ['a variable that moves the host', 'https://{{sub}}.example.com/x', { sub: 'evil.test/?' }, false],
    ['a base URL variable', '{{baseUrl}}/x', { baseUrl: 'https://api.example.com' }, true],
    ['a base URL variable elsewhere', '{{baseUrl}}/x', { baseUrl: 'https://example.com.evil.test' }, false],
    ['an upper-case host', 'https://API.EXAMPLE.COM/x', {}, true],
    ['a vault value in the authority', 'https://{{vault:host}}/x', {}, false],
  ])('%s', async (_, url, vars, allowed) => {
    const req = request('r', { url, headers: [row('X-Api-Key', '{{vault:api}}')], params: [row('k', '{{vault:api}}')] });
    await sendRequest(req, env(vars), 't');
    const payload = lastPayload();
    expect(payload.headers['X-Api-Key']).toBe(allowed ? VALUES.api : '{{vault:api}}');
    expect(payload.url.includes(encodeURIComponent(VALUES.api).slice(0, 6))).toBe(allowed);
    // Only a secret bound to its hosts keeps the exchange on the origin.
    expect(payload.sameOriginRedirectsOnly).toBe(allowed ? true : undefined);
    if (!allowed) expect(warnings()[0]).toMatch(/^Vault reference not resolved: api \(not allowed for /);
  });

  it('refuses a restricted secret that would itself move the host', async () => {
    const { response } = await sendRequest(request('r', { url: 'https://{{vault:sneaky}}.example.com/x' }), null, 't');
    // Left as written, the URL does not parse: nothing is sent.
    expect(host.callsOf('send_request')).toHaveLength(0);
    expect(response.status).toBe(0);
    expect(warnings()).toEqual(['Vault reference not resolved: sneaky (not allowed for evil.test)']);
  });

  it('keeps the exchange on its origin when a wildcard-bound secret goes into a header', async () => {
    store.dispatch(replaceVaultSecrets([secret('api', '*.good.localhost')]));
    const to = encodeURIComponent('http://evil.localhost:1/echo');
    await sendRequest(request('r', { url: `http://good.localhost:1/redirect/307?to=${to}`, headers: [row('X', '{{vault:api}}')] }), null, 't');
    expect(lastPayload().headers.X).toBe(VALUES.api);
    expect(lastPayload().sameOriginRedirectsOnly).toBe(true);
  });

  it('keeps an unrestricted secret in the URL off redirect limits', async () => {
    await sendRequest(request('r', { url: 'https://{{vault:host}}/x', headers: [row('H', '{{vault:host}}')] }), null, 't');
    expect(lastPayload().url).toBe('https://evil.test/x');
    expect(lastPayload().sameOriginRedirectsOnly).toBeUndefined();
  });

  it('names each reference left as written once, with its reason', async () => {
    store.dispatch(replaceVaultSecrets([secret('api', '*.example.com'), { ...secret('off'), enabled: false }, secret('empty')]));
    const req = request('r', {
      url: 'https://other.test/{{vault:api}}',
      headers: [row('A', '{{vault:api}}'), row('B', '{{vault:off}}'), row('C', '{{vault:gone}}{{vault:empty}}')],
    });
    await sendRequest(req, null, 't');
    expect(warnings()).toEqual([
      'Vault reference not resolved: api (not allowed for other.test)',
      'Vault reference not resolved: off (disabled)',
      'Vault reference not resolved: gone (no such secret)',
      'Vault reference not resolved: empty (no value)',
    ]);
    store.dispatch(lockVault());
    await sendRequest(request('r', { url: 'https://a.example.com/', headers: [row('A', '{{vault:api}}')] }), null, 't');
    expect(warnings().at(-1)).toBe('Vault reference not resolved: api (vault locked)');
    expect(lastPayload().headers.A).toBe('{{vault:api}}');
  });
});

describe('every field a request sends resolves its references in one walk', () => {
  const PLAIN = 'pl41n-v4lue-x';
  const OTHER = 'oth3r-v4lue-y';
  const values: Record<string, string> = { plain: PLAIN, other: OTHER, bound: 'b0und-v4lue-z' };
  const reads = () => host.callsOf('keychain_get').map((call) => String(call.args.key).slice(VAULT_SECRET_PREFIX.length));

  beforeEach(() => {
    // As installed: values come from the credential store, kept between fields and sends.
    restoreHooks();
    restoreHooks = installPipelineHooks({ resolveVaultReferencesInString });
    host.on('keychain_get', ({ key }) => {
      const value = values[String(key).slice(VAULT_SECRET_PREFIX.length)];
      return value === undefined ? { ok: false } : { ok: true, data: value };
    });
    store.dispatch(
      replaceVaultSecrets([secret('plain', '*.example.com'), secret('other'), { ...secret('off'), enabled: false }, secret('bound', 'other.test'), secret('empty')]),
    );
  });

  const basic = (text: string) => atob(text.replace(/^Basic /, ''));
  type Sent = Record<string, any>;
  it.each<[string, Partial<Request>, (payload: Sent) => string]>([
    ['the URL', { url: 'https://a.example.com/{{vault:plain}}/x' }, (p) => p.url],
    ['a query key', { params: [row('{{vault:plain}}', '1')] }, (p) => p.url],
    ['a query value', { params: [row('q', '{{vault:plain}}')] }, (p) => p.url],
    ['a path parameter', { url: 'https://a.example.com/items/:id', pathParams: [row('id', '{{vault:plain}}')] }, (p) => p.url],
    ['a header', { headers: [row('X-Key', '{{vault:plain}}')] }, (p) => p.headers['X-Key']],
    ['a bearer token', { auth: { type: 'bearer', bearer: { token: '{{vault:plain}}' } } }, (p) => p.headers.Authorization],
    ['a basic user name', { auth: { type: 'basic', basic: { username: '{{vault:plain}}', password: 'pw' } } }, (p) => basic(p.headers.Authorization)],
    ['a basic password', { auth: { type: 'basic', basic: { username: 'u', password: '{{vault:plain}}' } } }, (p) => basic(p.headers.Authorization)],
    ['an API key name', { auth: { type: 'apikey', apikey: { key: 'K-{{vault:plain}}', value: 'v', addTo: 'header' } } }, (p) => Object.keys(p.headers).join()],
    ['an API key value', { auth: { type: 'apikey', apikey: { key: 'K', value: '{{vault:plain}}', addTo: 'header' } } }, (p) => p.headers.K],
    ['a raw body', { method: 'POST', body: { type: 'raw', subType: 'json', content: '{"s":"{{vault:plain}}"}' } as Request['body'] }, (p) => p.body],
    ['a GraphQL query', { method: 'POST', body: { type: 'graphql', query: '{ a(k: "{{vault:plain}}") }', variables: '' } }, (p) => p.body],
    ['GraphQL variables', { method: 'POST', body: { type: 'graphql', query: '{ a }', variables: '{"k":"{{vault:plain}}"}' } }, (p) => p.body],
    ['a form field', { method: 'POST', body: { type: 'x-www-form-urlencoded', pairs: [row('k', '{{vault:plain}}')] } }, (p) => p.body],
  ])('%s', async (_, fields, sent) => {
    store.dispatch(setEnableTraceLogging(true));
    await sendRequest(request('r', { url: 'https://a.example.com/x', ...fields }), null, 't');
    const payload = lastPayload();
    expect(sent(payload)).toContain(PLAIN);
    expect(JSON.stringify(payload)).not.toContain('{{vault:');
    expect(warnings()).toEqual([]);
    expect(formatLogsAsText(store.getState().console.logs)).not.toContain(PLAIN);
  });

  it('reads a name once across fields, and inserts each name where it stands', async () => {
    const req = request('r', {
      url: 'https://a.example.com/{{vault:plain}}',
      params: [row('q', '{{vault:other}}{{vault:plain}}')],
      headers: [row('A', '{{vault:plain}}-{{vault:other}}-{{vault:plain}}')],
      body: { type: 'raw', content: '{{vault:other}}' } as Request['body'],
      method: 'POST',
    });
    await sendRequest(req, null, 't');
    const payload = lastPayload();
    expect(payload.url).toBe(`https://a.example.com/${PLAIN}?q=${OTHER}${PLAIN}`);
    expect(payload.headers.A).toBe(`${PLAIN}-${OTHER}-${PLAIN}`);
    expect(payload.body).toBe(OTHER);
    expect(reads().sort()).toEqual(['other', 'plain']);
  });

  // Each reference left as written keeps its text, in every field, and is named once.
  it.each<[string, string, string]>([
    ['disabled', 'off', 'disabled'],
    ['missing', 'gone', 'no such secret'],
    ['not allowed for the host', 'bound', 'not allowed for a.example.com'],
    ['without a value', 'empty', 'no value'],
  ])('a secret %s, repeated in the URL, a header and the body', async (_, name, reason) => {
    const ref = `{{vault:${name}}}`;
    const req = request('r', {
      url: 'https://a.example.com/x',
      method: 'POST',
      params: [row('q', ref)],
      headers: [row('A', `${ref}+${ref}`), row('B', '{{vault:other}}')],
      body: { type: 'raw', content: `[${ref}]` } as Request['body'],
    });
    await sendRequest(req, null, 't');
    const payload = lastPayload();
    expect(decodeURIComponent(payload.url)).toBe(`https://a.example.com/x?q=${ref}`);
    expect(payload.headers.A).toBe(`${ref}+${ref}`);
    expect(payload.headers.B).toBe(OTHER);
    expect(payload.body).toBe(`[${ref}]`);
    expect(warnings()).toEqual([`Vault reference not resolved: ${name} (${reason})`]);
  });

  // What a send keeps is matched against that send's own values, not the last send's.
  it.each<[string, string[], string[]]>([
    ['another name', ['plain'], ['other']],
    ['one name more', ['plain'], ['plain', 'other']],
    ['one name fewer', ['plain', 'other'], ['other']],
  ])('a send resolving %s than the one before names its own values', async (_, first, second) => {
    host.on('send_request', () => hostResponse({ body: `${PLAIN}|${OTHER}` }));
    const send = (names: string[]) =>
      sendRequest(request('r', { url: 'https://a.example.com/x', headers: names.map((n) => row(n, `{{vault:${n}}}`)) }), null, 't');
    await send(first);
    const { response } = await send(second);
    const expected = [PLAIN, OTHER].map((value, i) => (second.includes(['plain', 'other'][i]) ? `{{vault:${['plain', 'other'][i]}}}` : value)).join('|');
    expect(response.body).toBe(expected);
  });
});

describe('known secret values never reach the console or stored URLs', () => {
  it('masks vault values, typed secrets and secret variables in every field, with header redaction off', async () => {
    store.dispatch(setEnableTraceLogging(true));
    store.dispatch(setRedactSensitiveHeaders(false));
    const value = VALUES.api;
    host.on('send_request', ({ payload }) =>
      hostResponse({
        headers: { 'content-type': 'application/json', 'x-echo': payload.headers['X-Custom'] },
        body: JSON.stringify({ echoed: payload.body, url: payload.url }),
        size: 200,
        finalUrl: payload.url,
        redirectChain: [{ statusCode: 302, redirectUrl: payload.url }],
        redirectHops: [{ url: payload.url, statusCode: 302, headers: {} }],
      }),
    );
    const req = request('r', {
      method: 'POST',
      url: 'https://api.example.com/items/{{vault:api}}',
      params: [row('q', '{{vault:api}}'), row('v', '{{tok}}')],
      headers: [row('X-Custom', 'pre {{vault:api}}')],
      auth: { type: 'basic', basic: { username: 'u', password: 'typed-pass-1' } },
      body: { type: 'raw', subType: 'json', content: '{"nested":{"k":"{{vault:api}}"},"t":"{{tok}}"}' },
    });
    const { response } = await sendRequest(req, env({ tok: 'var-secret-9' }, ['tok']), 't');
    const text = JSON.stringify(store.getState().console.logs) + formatLogsAsText(store.getState().console.logs);
    for (const needle of [value, encodeURIComponent(value), JSON.stringify(value).slice(1, -1), 'typed-pass-1', 'var-secret-9']) {
      expect(text).not.toContain(needle);
    }
    expect(text).toContain('S3c');
    // The response keeps the URLs with the placeholder, for the tab and history rows.
    expect(response.finalUrl).toBe('https://api.example.com/items/{{vault:api}}?q={{vault:api}}&v=var-secret-9');
    expect(response.redirectChain?.[0].redirectUrl).toContain('{{vault:api}}');
    expect(response.redirectHops?.[0].url).not.toContain(encodeURIComponent(value));
    // What the server echoed back is kept with the placeholder too.
    expect(JSON.stringify(response)).not.toContain(JSON.stringify(value).slice(1, -1));
    expect(response.headers['x-echo']).toBe('pre {{vault:api}}');
    // The headers before the one that echoed stay, in their order.
    expect(Object.entries(response.headers)).toEqual([
      ['content-type', 'application/json'],
      ['x-echo', 'pre {{vault:api}}'],
    ]);
  });

  it('masks a vault value in a status-0 message', async () => {
    host.on('send_request', ({ payload }) => {
      throw new Error(`Failed to construct URL from ${payload.url}`);
    });
    const { response } = await sendRequest(request('r', { url: 'https://a.example.com/{{vault:api}}' }), null, 't');
    expect(JSON.stringify(store.getState().console.logs)).not.toContain(encodeURIComponent(VALUES.api));
    expect((response.body as { message: string }).message).toBe('Failed to construct URL from https://a.example.com/{{vault:api}}');
  });
});

describe('what a send keeps names a vault secret by placeholder, in the spelling it came back in', () => {
  const SPELLINGS: [string, (value: string) => string][] = [
    ['raw', (value) => value],
    ['percent-encoded', encodeURIComponent],
    ['form-encoded', (value) => new URLSearchParams([['', value]]).toString().slice(1)],
    ['spelled as in a URL path', (value) => new URL(`https://h/${value}`).pathname.slice(1)],
  ];
  type Take = (response: ResponseRecord) => unknown;
  type Echo = (payload: Record<string, any>) => Record<string, unknown>;
  const PLACES: [string, (text: string) => Record<string, unknown>, Take][] = [
    ['the final URL', (text) => ({ finalUrl: `https://api.example.com/e?v=${text}` }), (r) => r.finalUrl],
    ['a header', (text) => ({ headers: { 'x-echo': `a ${text} b` } }), (r) => r.headers['x-echo']],
    // A server may name a header anything; this name would set the prototype of a plain assignment's target.
    [
      'a header named "__proto__"',
      (text) => ({ headers: JSON.parse(JSON.stringify({ x: `a ${text} b` }).replace('"x"', '"__proto__"')) }),
      (r) => Object.getOwnPropertyDescriptor(r.headers, '__proto__')?.value,
    ],
    ['the body', (text) => ({ body: `{"echo":"${text}"}` }), (r) => r.body],
  ];
  const placeholder = (key: string) => `{{vault:${key}}}`;

  beforeEach(() => {
    store.dispatch(replaceVaultSecrets(['odd', 'pctIn', 'pct', 'path', 'split'].map((key) => secret(key))));
  });

  async function send(fields: Partial<Request>, echo: Echo): Promise<ResponseRecord> {
    host.on('send_request', ({ payload }) => hostResponse(echo(payload)));
    const { response } = await sendRequest(request('r', { url: 'https://api.example.com/e', ...fields }), null, 't');
    expect(host.callsOf('send_request')).toHaveLength(1);
    return response;
  }

  it.each(
    SPELLINGS.flatMap(([spelling, spell]) =>
      PLACES.map(([place, put, take]) => [`${spelling} in ${place}`, spell, put, take] as const),
    ),
  )('%s', async (_, spell, put, take) => {
    const response = await send({ headers: [row('X', '{{vault:odd}}')] }, () => put(spell(VALUES.odd)));
    expect(take(response)).toBe(take(put(placeholder('odd')) as unknown as ResponseRecord));
  });

  const echoUrl: Echo = (p) => ({ finalUrl: p.url });
  const finalUrl: Take = (r) => r.finalUrl;
  it.each<[string, Partial<Request>, Echo, Take, unknown, key?: string]>([
    ['a query row', { params: [row('q', '{{vault:odd}}')] }, (p) => ({ finalUrl: p.url }), (r) => r.finalUrl, 'https://api.example.com/e?q={{vault:odd}}'],
    ['a header', { headers: [row('X-Echo', 'pre {{vault:odd}}')] }, (p) => ({ headers: { 'x-echo': p.headers['X-Echo'] } }), (r) => r.headers['x-echo'], 'pre {{vault:odd}}'],
    [
      'a form body echoed as sent',
      { method: 'POST', body: { type: 'x-www-form-urlencoded', pairs: [row('k', '{{vault:odd}}'), row('n', '1')] } },
      (p) => ({ body: p.body }),
      (r) => r.body,
      'k={{vault:odd}}&n=1',
    ],
    [
      'a form body echoed as fields and as sent',
      { method: 'POST', body: { type: 'x-www-form-urlencoded', pairs: [row('k', '{{vault:odd}}'), row('n', '1')] } },
      (p) => ({ body: JSON.stringify({ form: Object.fromEntries(new URLSearchParams(p.body)), data: p.body }) }),
      (r) => r.body,
      JSON.stringify({ form: { k: '{{vault:odd}}', n: '1' }, data: 'k={{vault:odd}}&n=1' }),
    ],
    ['the URL path', { url: 'https://api.example.com/e/{{vault:odd}}' }, echoUrl, finalUrl, 'https://api.example.com/e/{{vault:odd}}'],
    ['the URL path, with characters the parser keeps or escapes', { url: 'https://api.example.com/e/{{vault:path}}/z' }, echoUrl, finalUrl, 'https://api.example.com/e/{{vault:path}}/z', 'path'],
    [
      'the URL path, split by "?" and "#"',
      { url: 'https://api.example.com/e/{{vault:split}}/z', params: [row('n', '1')] },
      echoUrl,
      finalUrl,
      'https://api.example.com/e/{{vault:split}}?n=1#{{vault:split}}/z',
      'split',
    ],
  ])('the value sent in %s', async (_, fields, echo, take, kept, key = 'odd') => {
    store.dispatch(setEnableTraceLogging(true));
    const response = await send(fields, echo);
    expect(take(response)).toBe(kept);
    const stored = JSON.stringify(response);
    for (const [, spell] of SPELLINGS) expect(stored).not.toContain(spell(VALUES[key]));
    // The console masks the same spellings, each keeping no more than its first three characters.
    const logged = formatLogsAsText(store.getState().console.logs);
    for (const start of ["it's", 'it%27s']) expect(logged).not.toContain(start);
    for (const [, spell] of SPELLINGS) expect(logged).not.toContain(spell(VALUES[key]).slice(0, 4));
  });

  // A shorter spelling replaced first would leave the rest of a longer one behind.
  it.each(SPELLINGS)('leaves no part of a %s value whose other spellings and another secret lie inside it', async (_, spell) => {
    const headers = [row('A', '{{vault:pctIn}}'), row('B', '{{vault:pct}}')];
    const response = await send({ headers }, () => ({ body: `v=${spell(VALUES.pct)};w=${spell(VALUES.pctIn)}` }));
    expect(response.body).toBe('v={{vault:pct}};w={{vault:pctIn}}');
  });
});

it('does not send a request that still holds an unread credential-store reference', async () => {
  const ref = '{{keychain:secret-0b0e7f3a-1c2d-4e5f-8a9b-0c1d2e3f4a5b}}';
  const { response } = await sendRequest(
    request('r', { url: 'https://a.test/', auth: { type: 'bearer', bearer: { token: ref } } }),
    null,
    't',
  );
  expect(host.callsOf('send_request')).toHaveLength(0);
  expect(response.status).toBe(0);
  expect((response.body as { message: string }).message).toBe(KEYCHAIN_UNREADABLE);
});

describe('values read from the credential store', () => {
  it('are read once across sends, and again after a write or a lock', async () => {
    restoreHooks();
    restoreHooks = installPipelineHooks({ resolveVaultReferencesInString });
    const stored: Record<string, string> = { [`${VAULT_SECRET_PREFIX}api`]: 'first-VALUE' };
    host.on('keychain_get', ({ key }) => (key in stored ? { ok: true, data: stored[key as string] } : { ok: false }));
    host.on('keychain_set', ({ key, value }) => {
      stored[key as string] = value as string;
      return { ok: true };
    });
    store.dispatch(unlockVault());
    const twice = request('r', { url: 'https://api.example.com/x?a={{vault:api}}', headers: [row('X-Key', '{{vault:api}}')] });
    const reads = () => host.callsOf('keychain_get').length;

    await sendRequest(twice, null);
    await sendRequest(twice, null);
    expect(reads()).toBe(1);
    expect(lastPayload().headers['X-Key']).toBe('first-VALUE');

    await setVaultSecret('api', 'second-VALUE');
    await sendRequest(twice, null);
    expect(reads()).toBe(2);
    expect(lastPayload().headers['X-Key']).toBe('second-VALUE');

    store.dispatch(lockVault());
    store.dispatch(unlockVault());
    await sendRequest(twice, null);
    expect(reads()).toBe(3);
  });
});
