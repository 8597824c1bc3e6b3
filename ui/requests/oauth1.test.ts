import { createHmac } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import type { Request } from '../store/types';
import { buildRequestHeaders, buildRequestUrl } from './builders';
import {
  buildHmacHeader,
  buildOAuth1AuthorizationHeader,
  normalizeParameters,
  oauthPercentEncode,
  signatureBaseString,
  signatureBaseUri,
  signOAuth1,
} from './oauth1';

const FIXED = { now: () => 1191242096_000, nonce: () => 'kllo9940pd9333jh' };

const PHOTOS = {
  method: 'GET',
  url: 'http://photos.example.net/photos?file=vacation.jpg&size=original',
  consumerKey: 'dpf43f3p2l4k3l03',
  consumerSecret: 'kd94hf93k423kf44',
  accessToken: 'nnch734d00sl2jdk',
  tokenSecret: 'pfkkdhi9sl3r4s00',
  signatureMethod: 'HMAC-SHA1',
  timestamp: '1191242096',
  nonce: 'kllo9940pd9333jh',
};

function parseHeader(header: string): Record<string, string> {
  expect(header.startsWith('OAuth ')).toBe(true);
  const out: Record<string, string> = {};
  for (const part of header.slice(6).split(', ')) {
    const match = /^([a-z_]+)="([^"]*)"$/.exec(part);
    expect(match, part).not.toBeNull();
    out[match![1]] = decodeURIComponent(match![2]);
  }
  return out;
}

function oauthRequest(signatureMethod: string, extra: Partial<Request> = {}): Request {
  return {
    id: 'r',
    name: 'r',
    method: 'GET',
    url: 'http://photos.example.net/photos?file=vacation.jpg&size=original',
    params: [
      { id: 'p1', key: 'file', value: 'vacation.jpg', enabled: true },
      { id: 'p2', key: 'size', value: 'original', enabled: true },
    ],
    headers: [],
    body: { type: 'none' },
    auth: {
      type: 'oauth1',
      oauth1: {
        consumerKey: '{{ck}}',
        consumerSecret: PHOTOS.consumerSecret,
        accessToken: PHOTOS.accessToken,
        tokenSecret: '{{ts}}',
        signatureMethod,
      },
    },
    ...extra,
  };
}
const SCOPES = { globalVariables: { ck: PHOTOS.consumerKey, ts: PHOTOS.tokenSecret } };

describe('oauthPercentEncode', () => {
  it.each([
    ['abcXYZ019-._~', 'abcXYZ019-._~'],
    [' ', '%20'],
    ['+&=%', '%2B%26%3D%25'],
    ["!*'()", '%21%2A%27%28%29'],
    ['/?#[]@', '%2F%3F%23%5B%5D%40'],
    ['é', '%C3%A9'],
    ['€', '%E2%82%AC'],
    ['😀', '%F0%9F%98%80'],
    ['\ud800', '%EF%BF%BD'],
    ['', ''],
  ])('%j -> %s', (text, expected) => {
    expect(oauthPercentEncode(text)).toBe(expected);
  });
});

describe('signature base string', () => {
  it('signs the classic photos example to its known signature', async () => {
    expect(signatureBaseString(PHOTOS)).toBe(
      'GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03' +
        '%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096' +
        '%26oauth_token%3Dnnch734d00sl2jdk%26oauth_version%3D1.0%26size%3Doriginal',
    );
    expect(await signOAuth1(PHOTOS)).toBe('tR3+Ty81lMeYAr/Fid0kMTYa/WM=');
  });

  it('normalises the parameters of RFC 5849 section 3.4.1.3.2', () => {
    // Query b5=%3D%253D&a3=a&c%40=&a2=r%20b, body c2&a3=2+q, protocol parameters of the example.
    const pairs: Array<[string, string]> = [
      ['b5', '=%3D'],
      ['a3', 'a'],
      ['c@', ''],
      ['a2', 'r b'],
      ['oauth_consumer_key', '9djdj82h48djs9d2'],
      ['oauth_token', 'kkk9d7dh3k39sjv7'],
      ['oauth_signature_method', 'HMAC-SHA1'],
      ['oauth_timestamp', '137131201'],
      ['oauth_nonce', '7d8f3e4a'],
      ['c2', ''],
      ['a3', '2 q'],
    ];
    expect(normalizeParameters(pairs)).toBe(
      'a2=r%20b&a3=2%20q&a3=a&b5=%3D%253D&c%40=&c2=&oauth_consumer_key=9djdj82h48djs9d2&oauth_nonce=7d8f3e4a' +
        '&oauth_signature_method=HMAC-SHA1&oauth_timestamp=137131201&oauth_token=kkk9d7dh3k39sjv7',
    );
  });

  it('sorts upper case before lower case and then by value', () => {
    expect(normalizeParameters([['b', '1'], ['B', '2'], ['a', 'z'], ['a', 'Z'], ['A', '']])).toBe('A=&B=2&a=Z&a=z&b=1');
  });

  it.each([
    ['http://Example.COM:80/p?q=1#f', 'http://example.com/p'],
    ['https://example.com:443/', 'https://example.com/'],
    ['https://example.com:8443/a%20b', 'https://example.com:8443/a%20b'],
    ['http://example.com:443/x', 'http://example.com:443/x'],
  ])('base URI of %s is %s', (url, expected) => {
    expect(signatureBaseUri(new URL(url))).toBe(expected);
  });

  it('signs HMAC-SHA256 with the same base string and key', async () => {
    const input = { ...PHOTOS, signatureMethod: 'HMAC-SHA256' };
    const expected = createHmac('sha256', `${PHOTOS.consumerSecret}&${PHOTOS.tokenSecret}`)
      .update(signatureBaseString(input))
      .digest('base64');
    expect(await signOAuth1(input)).toBe(expected);
  });

  it('encodes secrets in the key', async () => {
    const input = { ...PHOTOS, consumerSecret: 'c%s&e+t', tokenSecret: 't é' };
    const expected = createHmac('sha1', 'c%25s%26e%2Bt&t%20%C3%A9').update(signatureBaseString(input)).digest('base64');
    expect(await signOAuth1(input)).toBe(expected);
  });
});

describe('authorization headers', () => {
  it('HMAC-SHA1 header carries the protocol parameters in order and no secret', async () => {
    const header = await buildHmacHeader(PHOTOS, FIXED);
    expect(header).toBe(
      'OAuth oauth_consumer_key="dpf43f3p2l4k3l03", oauth_nonce="kllo9940pd9333jh", oauth_signature_method="HMAC-SHA1", ' +
        'oauth_timestamp="1191242096", oauth_token="nnch734d00sl2jdk", oauth_version="1.0", ' +
        'oauth_signature="tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D"',
    );
    expect(header).not.toContain(PHOTOS.consumerSecret);
    expect(header).not.toContain(PHOTOS.tokenSecret);
  });

  it('signs a stored request against the URL as sent, resolving its fields', async () => {
    const request = oauthRequest('HMAC-SHA1');
    const url = buildRequestUrl(request, null, null, SCOPES);
    const header = await buildOAuth1AuthorizationHeader(request, null, null, SCOPES, url, FIXED);
    expect(parseHeader(header!).oauth_signature).toBe('tR3+Ty81lMeYAr/Fid0kMTYa/WM=');
  });

  it('an empty stored method signs with HMAC-SHA1', async () => {
    const request = oauthRequest('');
    const url = buildRequestUrl(request, null, null, SCOPES);
    const header = await buildOAuth1AuthorizationHeader(request, null, null, SCOPES, url, FIXED);
    expect(parseHeader(header!)).toMatchObject({ oauth_signature_method: 'HMAC-SHA1', oauth_signature: 'tR3+Ty81lMeYAr/Fid0kMTYa/WM=' });
  });

  it('answers null when the auth is not OAuth 1.0', async () => {
    const request = { ...oauthRequest('HMAC-SHA1'), auth: { type: 'bearer' as const, bearer: { token: 't' } } };
    expect(await buildOAuth1AuthorizationHeader(request, null, null, null, 'http://h/', FIXED)).toBeNull();
  });

  it('PLAINTEXT encodes each secret, joins them with "&" and encodes the result in the header', async () => {
    const request = oauthRequest('PLAINTEXT');
    request.auth!.oauth1!.consumerSecret = 'c%s&e+t';
    const fromBuilder = buildRequestHeaders(request, null, null, SCOPES, FIXED).Authorization;
    const fromSigner = await buildOAuth1AuthorizationHeader(request, null, null, SCOPES, 'http://h/', FIXED);
    expect(fromBuilder).toBe(fromSigner);
    expect(fromBuilder).toBe(
      'OAuth oauth_consumer_key="dpf43f3p2l4k3l03", oauth_token="nnch734d00sl2jdk", oauth_signature_method="PLAINTEXT", ' +
        'oauth_timestamp="1191242096", oauth_nonce="kllo9940pd9333jh", oauth_version="1.0", ' +
        'oauth_signature="c%2525s%2526e%252Bt%26pfkkdhi9sl3r4s00"',
    );
    expect(parseHeader(fromBuilder).oauth_signature).toBe('c%25s%26e%2Bt&pfkkdhi9sl3r4s00');
  });

  it.each(['HMAC-SHA1', 'HMAC-SHA256'])('buildRequestHeaders adds no secret-bearing header for %s', (method) => {
    const headers = buildRequestHeaders(oauthRequest(method), null, null, SCOPES, FIXED);
    expect(headers).toEqual({});
  });

  it('draws a fresh 32-digit hex nonce and the current time by default', async () => {
    const header = parseHeader((await buildHmacHeader(PHOTOS))!);
    const again = parseHeader((await buildHmacHeader(PHOTOS))!);
    expect(header.oauth_nonce).toMatch(/^[0-9a-f]{32}$/);
    expect(header.oauth_nonce).not.toBe(again.oauth_nonce);
    expect(Math.abs(Number(header.oauth_timestamp) - Date.now() / 1000)).toBeLessThan(5);
  });
});
