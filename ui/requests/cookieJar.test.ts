import { CookieJar, parseDate } from 'tough-cookie';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cookieJarReducer, type CookieJarThunk } from '../store/slices/cookieJarSlice';
import type { CookieJarState, SerializedCookie, SerializedCookieJar } from '../store/types';
import {
  cookieStringForUrl,
  cookieToSetCookieText,
  listJarCookies,
  loadCookieJar,
  managerUrlForDomain,
} from './cookieJar';
import {
  clearAllNow,
  clearDomainNow,
  removeCookieNow,
  replaceCookieNow,
  setCookieNow,
  setCookiesFromResponseNow,
} from './cookieJarOps';
import dateData from './fixtures/http-state/dates-examples.json';
import parserData from './fixtures/http-state/parser.json';

interface ParserCase {
  test: string;
  received: string[];
  'sent-to'?: string;
  sent: Array<{ name: string; value: string }>;
}

const parserCases = parserData as ParserCase[];
const dateCases = dateData as Array<{ test: string; expected: string | null }>;

const EMPTY: CookieJarState = { jarJSON: null };

/** One jar operation on `state`, through the slice's reducer as the store would run it. */
function run(state: CookieJarState, operation: CookieJarThunk<unknown>): CookieJarState {
  let next = state;
  operation(
    (action) => {
      next = cookieJarReducer(next, action as Parameters<typeof cookieJarReducer>[1]);
      return action;
    },
    () => ({ cookieJar: next }),
  );
  return next;
}

function store(state: CookieJarState, url: string, ...texts: string[]): CookieJarState {
  return run(state, setCookiesFromResponseNow({ url, setCookieHeaders: texts }));
}

function names(state: CookieJarState): string[] {
  return listJarCookies(state.jarJSON).map((c) => `${c.key}@${c.domain}`);
}

function parseCookieString(text: string): Array<{ name: string; value: string }> {
  if (text === '') return [];
  return text.split('; ').map((pair) => {
    const eq = pair.indexOf('=');
    return { name: pair.slice(0, eq), value: pair.slice(eq + 1) };
  });
}

let warn: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('IETF http-state parser cases through the jar slice', () => {
  // The cases were written in 2011; their "future" expiry dates are in that future.
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2011-06-01T00:00:00Z'));
  });

  const urls = (c: ParserCase) => {
    const from = `http://home.example.org:8888/cookie-parser?${c.test}`;
    const to = new URL(c['sent-to'] ?? `/cookie-parser-result?${c.test}`, 'http://home.example.org:8888/cookie-parser-result').href;
    return { from, to };
  };

  /** What tough-cookie itself sends, set and read without our code in between. */
  function bare(c: ParserCase) {
    const { from, to } = urls(c);
    const jar = new CookieJar();
    for (const text of c.received) jar.setCookieSync(text, from, { ignoreError: true });
    return jar.getCookiesSync(to).map((cookie) => ({ name: cookie.key, value: cookie.value }));
  }

  const passing = parserCases.filter((c) => JSON.stringify(bare(c)) === JSON.stringify(c.sent));

  it('covers most of the suite', () => {
    expect(parserCases.length).toBe(222);
    // tough-cookie 6.1 passes 219 of them.
    expect(passing.length).toBeGreaterThanOrEqual(215);
  });

  it.each(passing.map((c) => [c.test, c] as const))('%s', (_name, c) => {
    const { from, to } = urls(c);
    let state = EMPTY;
    // Each header is its own action, as a response with several Set-Cookie headers would store them.
    for (const text of c.received) state = store(state, from, text);
    // The form goes through JSON as it would through the settings row.
    const saved = JSON.parse(JSON.stringify(state.jarJSON)) as SerializedCookieJar | null;
    expect(parseCookieString(cookieStringForUrl(saved, to))).toEqual(c.sent);
  });
});

describe('cookie jar rules', () => {
  it('rejects a cookie for a public suffix and leaves the jar as it was', () => {
    const before = store(EMPTY, 'https://www.example.com/', 'keep=1');
    const after = store(before, 'https://shop.co.uk/', 'x=1; Domain=co.uk');
    expect(after.jarJSON).toBe(before.jarJSON);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('Failed to set cookie from response for https://shop.co.uk/: '));
    // The same rule holds even when a stored form claims otherwise.
    const tampered = { ...before.jarJSON!, rejectPublicSuffixes: false };
    expect(names(run({ jarJSON: tampered }, setCookieNow({ cookie: 'x=1; Domain=co.uk', url: 'https://shop.co.uk/' })))).toEqual([
      'keep@www.example.com',
    ]);
  });

  it('keeps hop cookies and final cookies for their own hosts', () => {
    let state = store(EMPTY, 'http://127.0.0.1:8080/start', 'sid=1; Path=/');
    state = store(state, 'http://localhost:8081/end', 't=2; Path=/');
    expect(cookieStringForUrl(state.jarJSON, 'http://127.0.0.1:8080/again')).toBe('sid=1');
    expect(cookieStringForUrl(state.jarJSON, 'http://localhost:8081/')).toBe('t=2');
  });

  it('clearDomain drops the domain, its dotted form and its subdomains only', () => {
    let state = store(EMPTY, 'https://example.com/', 'a=1', 'b=2; Domain=example.com');
    state = store(state, 'https://api.example.com/', 'c=3');
    state = store(state, 'https://badexample.com/', 'd=4');
    const dotted: SerializedCookie = { key: 'e', value: '5', domain: '.example.com', path: '/' };
    const loose: SerializedCookie = { key: 'f', value: '6', path: '/' };
    state = { jarJSON: { ...state.jarJSON!, cookies: [...state.jarJSON!.cookies, dotted, loose] } };

    // A cookie without a domain is kept for the loopback host, the only host it can be stored for.
    expect(names(run(state, clearDomainNow({ domain: '.example.com' })))).toEqual(['d@badexample.com', 'f@localhost']);
    // The "Unknown" group: cookies without a domain.
    expect(names(run(state, clearDomainNow({ domain: null })))).toEqual([
      'a@example.com',
      'b@example.com',
      'c@api.example.com',
      'd@badexample.com',
      'e@.example.com',
    ]);
  });

  it('removeCookie matches name, domain without case and path when given', () => {
    let state = store(EMPTY, 'https://example.com/a/b', 's=1; Path=/a', 's=2; Path=/', 'other=3');
    state = run(state, removeCookieNow({ domain: 'EXAMPLE.com', path: '/a', name: 's' }));
    expect(listJarCookies(state.jarJSON).map((c) => `${c.key}=${c.value}${c.path}`)).toEqual(['s=2/', 'other=3/a']);
    state = run(state, removeCookieNow({ domain: 'example.com', name: 'other' }));
    expect(listJarCookies(state.jarJSON).map((c) => c.key)).toEqual(['s']);
  });

  it('keeps host-only cookies host-only through a rebuild', () => {
    let state = store(EMPTY, 'https://example.com/', 'host=1', 'gone=2');
    state = run(state, removeCookieNow({ domain: 'example.com', name: 'gone' }));
    expect(cookieStringForUrl(state.jarJSON, 'https://example.com/')).toBe('host=1');
    expect(cookieStringForUrl(state.jarJSON, 'https://sub.example.com/')).toBe('');
  });

  it('reads a stored form with `name`, a $date expiry and an unreadable entry', () => {
    const jarJSON = {
      cookies: [
        { name: 'n', value: '1', domain: 'example.com', path: '/', hostOnly: true },
        { key: 'd', value: '2', domain: 'example.com', path: '/', expires: { $date: '2099-01-01T00:00:00.000Z' } },
        { key: 'x', value: '3', domain: 'example.com', path: '/', expires: { $date: 'not a date' }, creation: 'broken' },
      ],
    } as unknown as SerializedCookieJar;
    expect(cookieStringForUrl(jarJSON, 'https://example.com/')).toContain('n=1; d=2');
  });

  it('replaces an unreadable form with an empty jar', () => {
    const jar = loadCookieJar({ cookies: 'nope' } as unknown as SerializedCookieJar);
    expect(jar.getCookieStringSync('https://example.com/')).toBe('');
    expect(error).toHaveBeenCalledWith(expect.stringMatching(/^Failed to deserialize CookieJar from JSON: /));
  });

  it('clearAll leaves an empty jar; setCookie on an empty jar that refuses keeps null', () => {
    const state = run(store(EMPTY, 'https://example.com/', 'a=1'), clearAllNow());
    expect(listJarCookies(state.jarJSON)).toEqual([]);
    expect(run(EMPTY, setCookieNow({ cookie: 'x=1; Domain=other.org', url: 'https://example.com/' })).jarJSON).toBeNull();
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('Failed to set cookie for https://example.com/: '));
  });
});

describe('editing cookies', () => {
  const only = (state: CookieJarState) => listJarCookies(state.jarJSON)[0];

  it.each(dateCases.filter((d) => d.expected !== null).map((d) => [d.test, d.expected!] as const))(
    'writes the expiry of %s as an HTTP date that reads back to the same instant',
    (text, expected) => {
      const state = store(EMPTY, 'https://example.com/', `a=1; Expires=${text}`);
      const written = cookieToSetCookieText(only(state));
      const attribute = /; Expires=([^;]+)/.exec(written)![1];
      expect(attribute).toBe(expected);
      expect(parseDate(attribute)!.getTime()).toBe(new Date(expected).getTime());
    },
  );

  it('writes every attribute of a domain cookie and leaves Domain off a host-only one', () => {
    const state = store(
      EMPTY,
      'https://www.example.com/',
      'd=1; Domain=example.com; Path=/p; Max-Age=60; Secure; HttpOnly; SameSite=Lax',
      'h=2',
    );
    const [domainCookie, hostOnly] = listJarCookies(state.jarJSON);
    expect(cookieToSetCookieText(domainCookie)).toBe('d=1; Path=/p; Max-Age=60; Domain=example.com; Secure; HttpOnly; SameSite=lax');
    expect(cookieToSetCookieText(hostOnly)).toBe('h=2; Path=/');
    expect(cookieToSetCookieText({ key: 'x', value: 'y', expires: { $date: '2030-01-02T03:04:05.000Z' } })).toBe(
      'x=y; Expires=Wed, 02 Jan 2030 03:04:05 GMT',
    );
  });

  it('an edit of a host-only cookie stays host-only', () => {
    const state = store(EMPTY, 'https://example.com/', 'h=1');
    const cookie = only(state);
    const text = cookieToSetCookieText(cookie).replace('h=1', 'h=changed');
    const edited = run(
      state,
      replaceCookieNow({ old: { domain: cookie.domain, path: cookie.path, name: 'h' }, cookie: text, url: managerUrlForDomain(cookie.domain) }),
    );
    expect(listJarCookies(edited.jarJSON).map((c) => [c.key, c.value, c.hostOnly])).toEqual([['h', 'changed', true]]);
    expect(cookieStringForUrl(edited.jarJSON, 'https://sub.example.com/')).toBe('');
  });

  it.each([
    ['a new name replaces the old cookie', 'renamed=1; Path=/', [['renamed', '1']]],
    ['a rejected text keeps the old cookie', 'bad=1; Domain=other.org', [['old', 'v']]],
    ['an unparsable text keeps the old cookie', '=', [['old', 'v']]],
  ])('%s', (_name, text, expected) => {
    const state = store(EMPTY, 'https://example.com/', 'old=v; Path=/');
    const edited = run(
      state,
      replaceCookieNow({ old: { domain: 'example.com', path: '/', name: 'old' }, cookie: text, url: 'https://example.com/' }),
    );
    expect(listJarCookies(edited.jarJSON).map((c) => [c.key, c.value])).toEqual(expected);
  });
});
