import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// Notes when the cookie library is first evaluated, to show the store starts without it.
const library = vi.hoisted(() => ({ loaded: false }));
vi.mock('tough-cookie', async (importOriginal) => {
  library.loaded = true;
  return importOriginal();
});

import type { RootState } from '../rootReducer';
import { createAppStore } from '../store';
import {
  clearAll,
  clearDomain,
  cookieJarActions,
  removeCookie,
  replaceCookie,
  replaceCookieJarState,
  setCookie,
  setCookiesFromResponse,
} from './cookieJarSlice';

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const keys = (state: RootState) => (state.cookieJar.jarJSON?.cookies ?? []).map((c) => `${c.key}=${c.value}@${c.domain}`);

describe('cookieJar slice', () => {
  // Runs first, before any test here touches the jar.
  it('a store is made and takes a stored jar without the cookie library', () => {
    const store = createAppStore();
    store.dispatch(replaceCookieJarState({ jarJSON: { cookies: [] } }));
    store.dispatch(replaceCookieJarState());
    expect(store.getState().cookieJar).toEqual({ jarJSON: null });
    expect(library.loaded).toBe(false);
  });

  it('operations dispatched in one turn land in order, each on the jar the one before left', async () => {
    const store = createAppStore();
    const seen: string[] = [];
    store.subscribe(() => seen.push(keys(store.getState()).join(',')));
    const answers = [
      store.dispatch(setCookiesFromResponse({ url: 'https://a.test/', setCookieHeaders: ['one=1', 'two=2'] })),
      store.dispatch(setCookie({ cookie: 'three=3', url: 'https://b.test/' })),
      store.dispatch(removeCookie({ domain: 'a.test', name: 'one' })),
      store.dispatch(replaceCookie({ old: { domain: 'b.test', path: '/', name: 'three' }, cookie: 'four=4', url: 'https://b.test/' })),
    ];
    // Nothing is stored before the library is in.
    expect(store.getState().cookieJar.jarJSON).toBeNull();
    const changes = await Promise.all(answers);
    expect(library.loaded).toBe(true);
    expect(changes.map((c) => c.errors)).toEqual([[], [], [], []]);
    expect(seen).toEqual([
      'one=1@a.test,two=2@a.test',
      'one=1@a.test,two=2@a.test,three=3@b.test',
      'two=2@a.test,three=3@b.test',
      'two=2@a.test,four=4@b.test',
    ]);
    const { cookieStringForUrl } = await import('../../requests/cookieJar');
    expect(cookieStringForUrl(store.getState().cookieJar.jarJSON, 'https://b.test/')).toBe('four=4');
  });

  it('a refused cookie answers its reason, is logged and leaves the jar as it was', async () => {
    const store = createAppStore();
    await store.dispatch(setCookie({ cookie: 'keep=1', url: 'https://example.com/' }));
    const before = store.getState().cookieJar.jarJSON;
    const change = await store.dispatch(
      setCookiesFromResponse({ url: 'https://shop.co.uk/', setCookieHeaders: ['x=1; Domain=co.uk'] }),
    );
    expect(change.errors).toHaveLength(1);
    expect(store.getState().cookieJar.jarJSON).toBe(before);
    expect(console.warn).toHaveBeenCalledWith(expect.stringContaining('Failed to set cookie from response for https://shop.co.uk/: '));
  });

  it('clears a domain and then the whole jar', async () => {
    const store = createAppStore();
    await store.dispatch(setCookiesFromResponse({ url: 'https://example.com/', setCookieHeaders: ['a=1'] }));
    await store.dispatch(setCookiesFromResponse({ url: 'https://badexample.com/', setCookieHeaders: ['b=2'] }));
    await store.dispatch(clearDomain({ domain: 'example.com' }));
    expect(keys(store.getState())).toEqual(['b=2@badexample.com']);
    await store.dispatch(clearAll());
    expect(store.getState().cookieJar.jarJSON).not.toBeNull();
    expect(keys(store.getState())).toEqual([]);
  });

  it('the plain actions keep their type names and carry the jar they produced', () => {
    expect(Object.values(cookieJarActions).map((a) => a.type)).toEqual([
      'cookieJar/replaceCookieJarState',
      'cookieJar/clearAll',
      'cookieJar/clearDomain',
      'cookieJar/removeCookie',
      'cookieJar/setCookie',
      'cookieJar/setCookiesFromResponse',
      'cookieJar/replaceCookie',
    ]);
    const store = createAppStore();
    const jarJSON = { cookies: [{ key: 'k', value: 'v', domain: 'x.test', path: '/' }] };
    store.dispatch(cookieJarActions.setCookie({ cookie: 'k=v', url: 'https://x.test/', jarJSON }));
    expect(store.getState().cookieJar.jarJSON).toBe(jarJSON);
  });
});
