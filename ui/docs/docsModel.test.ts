import { describe, expect, it } from 'vitest';
import { coll, folder, kv, req } from '../store/testFixtures';
import type { Auth, Collection } from '../store/types';
import { buildDocsCurlSample, computeDocsReadiness, maskSecret, PLACEHOLDER_URL, readinessTone } from './docsModel';
import { documentedCollection } from './docsFixtures';

describe('maskSecret', () => {
  it.each([
    ['', ''],
    ['abcd', '••••'],
    ['abcde', 'abcd••••••••'],
  ])('%j → %j', (input, expected) => expect(maskSecret(input)).toBe(expected));
});

describe('buildDocsCurlSample', () => {
  const basic: Auth = { type: 'basic', basic: { username: 'ada', password: 's3cret' } };
  const lines = (text: string) => text.split(' \\\n');
  it.each([
    ['inherit under collection basic', req('r', { auth: { type: 'inherit' } }), basic, "  -u 'ada:••••••••'"],
    ['no URL', req('r', { url: '' }), null, `curl -X 'GET' '${PLACEHOLDER_URL}'`],
    ['a quote in the body', req('r', { method: 'POST', body: { type: 'raw', subType: 'text', content: "it's" } }), null, "  -d 'it'\\''s'"],
    ['a quote in a header value', req('r', { headers: [kv('X-Note', "x'; rm -rf ~; '")] }), null, "  -H 'X-Note: x'\\''; rm -rf ~; '\\'''"],
    ['an Authorization row', req('r', { headers: [kv('Authorization', 'Bearer abcdefgh')] }), null, "  -H 'Authorization: Bear••••••••'"],
    ['a short bearer token', req('r', { auth: { type: 'bearer', bearer: { token: 'abc' } } }), null, "  -H 'Authorization: Bearer ••••'"],
    ['a secret form field', req('r', { body: { type: 'form-data', pairs: [kv('password', 'hunter22')] } }), null, "  -F 'password=hunt••••••••'"],
  ])('%s', (_, request, inherited, expected) => {
    expect(lines(buildDocsCurlSample(request, inherited))).toContain(expected);
  });

  it('a hostile URL or method stays one argument', () => {
    const text = buildDocsCurlSample(req('r', { url: "https://a.test/x'; rm -rf ~; '", method: "GET'; id; '" as never }), null);
    // Each quote closes, escapes and reopens: the shell sees exactly three words.
    expect(text).toBe("curl -X 'GET'\\''; ID; '\\''' 'https://a.test/x'\\''; rm -rf ~; '\\'''");
  });

  it('a request with its own "none" ignores the collection auth', () => {
    expect(buildDocsCurlSample(req('r', { auth: { type: 'none' } }), basic)).not.toContain('-u');
  });
});

describe('computeDocsReadiness', () => {
  const documented = documentedCollection;
  it.each([
    ['all ten', documented(), '100%', 'success'],
    ['seven', documented({ description: '', auth: { type: 'none' }, variables: [] }), '70%', 'warning'],
    ['five', documented({ description: '', auth: { type: 'none' }, variables: [], folders: [], requests: [req('a', { url: '/a', description: 'A' })] }), '50%', 'danger'],
  ])('%s passed', (_, collection, shown, tone) => {
    const { pct } = computeDocsReadiness(collection);
    expect(`${pct}%`).toBe(shown);
    expect(readinessTone(pct)).toBe(tone);
  });

  it('walks nested folders, and a changed record is walked again rather than answered from the last walk', () => {
    const base = documentedCollection();
    const deep = { ...base, folders: [folder('f', [], [folder('g', [req('c', { url: '{{baseUrl}}/c', description: '', params: [kv('q', '1')] })])])] };
    const failing = (c: Collection) => computeDocsReadiness(c).items.filter((i) => !i.ok).map((i) => i.label);
    expect(failing(base)).toEqual([]);
    expect(failing(deep)).toEqual(['Endpoint descriptions', 'Query param descriptions']);
    // Same folders, new root requests: a blank name now fails its check.
    expect(failing({ ...base, requests: [req('a', { name: ' ', url: '{{baseUrl}}/a', description: 'A' })] })).toEqual(['All endpoints named']);
    expect(failing(base)).toEqual([]);
  });

  it('an empty collection passes the endpoint checks and fails the base URL one', () => {
    const { items } = computeDocsReadiness(coll('c'));
    expect(items.map((i) => i.ok)).toEqual([false, false, true, true, true, true, true, false, false, false]);
  });
});
