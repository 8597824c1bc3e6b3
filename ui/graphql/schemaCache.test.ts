import { introspectionFromSchema } from 'graphql';
import { describe, expect, it, vi } from 'vitest';
import { GraphQLSchemaCache, SCHEMA_CACHE_MAX_ENTRIES, SCHEMA_CACHE_MAX_SOURCE_CHARS, SCHEMA_CACHE_TTL_MS, sdlCacheKeyHash, type SchemaBridge } from './schemaCache';
import { TEST_SDL, testSchema } from './testFixtures';

const INTROSPECTION_JSON = JSON.stringify({ data: introspectionFromSchema(testSchema()) });
const toBase64 = (text: string) => Buffer.from(text, 'utf8').toString('base64');

function fakeBridge(answer: unknown, slices: string[] = []) {
  const bridge: SchemaBridge & { sent: any[] } = {
    sent: [],
    sendRequest: vi.fn(async (payload) => {
      bridge.sent.push(payload);
      if (answer instanceof Error) throw answer;
      return typeof answer === 'function' ? answer() : answer;
    }),
    artifactReadSlice: vi.fn(async ({ offset }) => {
      const index = slices.findIndex((_, i) => slices.slice(0, i).reduce((n, s) => n + Buffer.from(s).length, 0) === offset);
      return { ok: true, data: toBase64(slices[index] ?? ''), done: index === slices.length - 1 || index < 0 };
    }),
  };
  return bridge;
}

function cacheWith(bridge: SchemaBridge, clock = { now: 1_000 }) {
  return { cache: new GraphQLSchemaCache(() => bridge, () => clock.now), clock };
}

const ok = (body: unknown, extra: Record<string, unknown> = {}) => ({ ok: true, status: 200, headers: {}, body, ...extra });

describe('GraphQLSchemaCache lifetime and bounds', () => {
  it('serves an entry for exactly the time to live', () => {
    const { cache, clock } = cacheWith(fakeBridge(null));
    const schema = testSchema();
    cache.store('http://x/graphql', schema, 'introspection', 10);
    clock.now += SCHEMA_CACHE_TTL_MS;
    expect(cache.getFromCache('http://x/graphql')).toBe(schema);
    clock.now += 1;
    expect(cache.getFromCache('http://x/graphql')).toBeNull();
    expect(cache.size).toBe(0);
  });

  it('drops the least recently used entry past the entry bound, and stale ones on the way', () => {
    const { cache, clock } = cacheWith(fakeBridge(null));
    const schema = testSchema();
    cache.store('stale', schema, 'introspection', 1);
    clock.now += SCHEMA_CACHE_TTL_MS + 1;
    for (let i = 0; i < SCHEMA_CACHE_MAX_ENTRIES; i++) cache.store(`k${i}`, schema, 'introspection', 1);
    expect(cache.peek('stale')).toBeUndefined();
    cache.getFromCache('k0');
    cache.store('one more', schema, 'introspection', 1);
    expect(cache.size).toBe(SCHEMA_CACHE_MAX_ENTRIES);
    expect(cache.peek('k0')).toBeDefined();
    expect(cache.peek('k1')).toBeUndefined();
  });

  it('drops the least recently used entry past the bound on source text, keeping the one just stored', () => {
    const { cache } = cacheWith(fakeBridge(null));
    const schema = testSchema();
    const mib = 1024 * 1024;
    cache.store('a', schema, 'introspection', 40 * mib);
    cache.store('b', schema, 'introspection', 20 * mib);
    cache.getFromCache('a');
    cache.store('c', schema, 'introspection', 4 * mib);
    expect(['a', 'b', 'c'].map((key) => !!cache.peek(key))).toEqual([true, true, true]);
    cache.store('d', schema, 'introspection', 1);
    expect(['a', 'b', 'c', 'd'].map((key) => !!cache.peek(key))).toEqual([true, false, true, true]);
    // One text past the bound alone is kept: it is the one being shown.
    cache.store('huge', schema, 'introspection', SCHEMA_CACHE_MAX_SOURCE_CHARS + 1);
    expect([cache.size, !!cache.peek('huge')]).toEqual([1, true]);
  });

  it('builds the same SDL once, and anew for one more space; an endpoint keeps it whatever its age', async () => {
    const { cache, clock } = cacheWith(fakeBridge(null));
    const first = await cache.fromSDL(TEST_SDL, 'http://x/graphql');
    expect(await cache.fromSDL(TEST_SDL)).toBe(first);
    expect(await cache.fromSDL(TEST_SDL + ' ')).not.toBe(first);
    clock.now += SCHEMA_CACHE_TTL_MS * 10;
    expect(cache.getFromCache('http://x/graphql')).toBe(first);
  });

  it.each([
    ['', 'e3b0c44298fc1c14'],
    ['abc', 'ba7816bf8f01cfea'],
  ])('sdlCacheKeyHash(%j) is %s', async (text, hash) => {
    expect(await sdlCacheKeyHash(text)).toBe(hash);
  });
});

describe('GraphQLSchemaCache.introspect', () => {
  it.each<[string, unknown, string]>([
    ['the host answers ok false', { ok: false, error: 'Connection refused' }, 'Connection refused'],
    ['status 0', { ok: true, status: 0, body: { message: 'Request timed out' } }, 'Request timed out'],
    ['no answer', null, 'Network error during introspection'],
    ['a rejection', new Error('bridge gone'), 'bridge gone'],
    ['404 HTML', ok('<html>' + 'x'.repeat(300), { status: 404 }), 'Introspection failed with HTTP 404: <html>' + 'x'.repeat(194)],
    ['errors only', ok('{"errors":[{"message":"Not allowed"}]}'), 'Not allowed'],
    ['no data', ok('{"data":null}'), 'Introspection response missing data'],
    ['not JSON', ok('hello'), 'Introspection response is not valid JSON'],
  ])('fails when %s', async (_, answer, message) => {
    const { cache } = cacheWith(fakeBridge(answer));
    await expect(cache.introspect('http://x/graphql')).rejects.toThrow(message);
    expect(cache.size).toBe(0);
  });

  it('sends the standard query with the caller headers over the defaults', async () => {
    const bridge = fakeBridge(ok(INTROSPECTION_JSON));
    const { cache } = cacheWith(bridge);
    await cache.introspect('http://x/graphql', { accept: 'application/graphql-response+json', Authorization: 'Bearer t' });
    const [payload] = bridge.sent;
    expect(payload).toMatchObject({ method: 'POST', url: 'http://x/graphql', followRedirects: true, maxRedirects: 5 });
    expect(payload.headers).toEqual({ 'Content-Type': 'application/json', accept: 'application/graphql-response+json', Authorization: 'Bearer t' });
    expect(JSON.parse(payload.body).query).toContain('__schema');
    await cache.introspect('http://x/graphql');
    expect(bridge.sent).toHaveLength(1);
  });

  it('traces the exchange without the secrets of its URL and headers', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    try {
      const { cache } = cacheWith(fakeBridge(ok(INTROSPECTION_JSON)));
      await cache.introspect('http://x/graphql?access_token=s3cret-in-url', { Authorization: 'Bearer s3cret-header' });
      const traced = JSON.stringify(log.mock.calls);
      expect(traced).toContain('http://x/graphql?access_token=');
      expect(traced).toContain('Authorization');
      expect(traced).not.toMatch(/s3cret/);
    } finally {
      log.mockRestore();
    }
  });

  it.each<[string, unknown, string[]]>([
    ['a base64 body', ok({ type: 'base64', data: toBase64(INTROSPECTION_JSON) }), []],
    [
      'an artifact body',
      ok({ truncated: true, artifactId: 'a'.repeat(64), fullSize: Buffer.from(INTROSPECTION_JSON).length, preview: '{' }),
      [INTROSPECTION_JSON.slice(0, 1000), INTROSPECTION_JSON.slice(1000)],
    ],
  ])('reads %s', async (_, answer, slices) => {
    const { cache } = cacheWith(fakeBridge(answer, slices));
    const schema = await cache.introspect('http://x/graphql');
    expect(schema.getType('User')).toBeDefined();
  });

  it("reads an artifact body through the host's channel of slices where it has one", async () => {
    const bytes = Buffer.from(INTROSPECTION_JSON);
    const artifactId = 'b'.repeat(64);
    const postMessage = vi.fn(async (ask: string) => {
      const [, start, end] = /start=(\d+)&end=(\d+)/.exec(ask)!.map(Number);
      return bytes.subarray(start, end).toString('base64');
    });
    const bridge = fakeBridge(ok({ truncated: true, artifactId, fullSize: bytes.length, preview: '{' }));
    vi.stubGlobal('webkit', { messageHandlers: { tivoroSlices: { postMessage } } });
    try {
      const schema = await cacheWith(bridge).cache.introspect('http://x/graphql');
      expect(schema.getType('User')).toBeDefined();
    } finally {
      vi.unstubAllGlobals();
    }
    expect(postMessage.mock.calls[0][0]).toMatch(new RegExp(`^/artifact/${artifactId}\\?start=0&end=`));
    expect(bridge.artifactReadSlice).not.toHaveBeenCalled();
  });

  it('a failed forced fetch keeps the entry; a successful one replaces it', async () => {
    let answer: unknown = ok(INTROSPECTION_JSON);
    const { cache } = cacheWith(fakeBridge(() => answer));
    const first = await cache.introspect('http://x/graphql');
    answer = { ok: false, error: 'down' };
    await expect(cache.introspect('http://x/graphql', {}, { force: true })).rejects.toThrow('down');
    expect(cache.getFromCache('http://x/graphql')).toBe(first);
    answer = ok(INTROSPECTION_JSON);
    const second = await cache.introspect('http://x/graphql', {}, { force: true });
    expect(second).not.toBe(first);
    expect(cache.getFromCache('http://x/graphql')).toBe(second);
  });

  it("hands an SDL URL's 404 page to the parser, whose message is the failure", async () => {
    const { cache } = cacheWith(fakeBridge(ok('<!doctype html><h1>Not Found</h1>', { status: 404 })));
    await expect(cache.fromSDLUrl('http://x/missing')).rejects.toThrow(/^Syntax Error/);
    expect(cache.size).toBe(0);
  });

  it('builds an SDL file served as bytes', async () => {
    const { cache } = cacheWith(fakeBridge(ok({ type: 'base64', data: toBase64(TEST_SDL) })));
    const schema = await cache.fromSDLUrl('http://x/schema.graphql', {}, { endpointKey: 'http://x/graphql' });
    expect(cache.getFromCache('http://x/graphql')).toBe(schema);
  });
});
