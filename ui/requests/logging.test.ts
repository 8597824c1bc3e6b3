import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setEnableTraceLogging, setRedactMode, setRedactSensitiveHeaders } from '../store/slices/settingsSlice';
import type { AppStore } from '../store/store';
import type { LogEntry, Request } from '../store/types';
import { formatLogBody, formatLogsAsText, summarizeRedirects, TRACE_BODY_LIMIT } from './logging';
import { sendRequest } from './pipeline';
import { freshStore, request, row } from './pipelineFixtures';
import {
  hashForRedaction,
  placeholderReplacements,
  placeholderSwap,
  redactBodyText,
  redactHeaders,
  redactUrl,
  redactValue,
  redactSecretValues,
  redactValuesDeep,
  replaceForms,
  setRedactionSaltForTests,
} from './redaction';
import { sha256, toHex } from './sha256';
import { hostResponse, installFakeHost } from './testHost';

const host = installFakeHost();
let store: AppStore;

beforeEach(async () => {
  host.reset();
  store = await freshStore();
});

afterEach(() => setRedactionSaltForTests(null));

const logs = () => store.getState().console.logs;

async function exchange(req: Request, answer: Record<string, unknown> = {}) {
  host.on('send_request', () => hostResponse(answer));
  await sendRequest(req, null, 'tab-1');
  return logs();
}

describe('console entries of an exchange', () => {
  it('trace off: a request line without request id and a response line with it', async () => {
    const entries = await exchange(request('r1', { url: 'http://127.0.0.1/a', params: [row('access_token', 'abcdef'), row('x', '1')] }));
    expect(entries).toHaveLength(2);
    expect(entries[0]).toMatchObject({ level: 'INFO', message: 'GET http://127.0.0.1/a?access_token=abc***&x=1', method: 'GET' });
    expect(entries[0].url).toBe('http://127.0.0.1/a?access_token=abc***&x=1');
    expect(entries[0].requestId).toBeUndefined();
    expect(entries[1]).toMatchObject({ level: 'INFO', message: 'Response 200 in 12ms', requestId: 'tab-1', statusCode: 200, statusText: 'OK', responseTime: 12 });
  });

  it('trace on: one TRACE entry, completed when the response arrives', async () => {
    store.dispatch(setEnableTraceLogging(true));
    const req = request('r1', {
      method: 'POST',
      headers: [row('Authorization', 'Bearer abc'), row('Proxy-Authorization', 'Basic xyz123'), row('X-Trace', 'plain')],
      body: { type: 'x-www-form-urlencoded', pairs: [row('user', 'ann'), row('password', 'hunter22')] },
    });
    const entries = await exchange(req, {
      headers: { 'set-cookie': ['sid=abcdef', 'other=123456'], 'content-type': 'application/json' },
      body: '{"access_token":"tokentoken","expires_in":3600.50}',
      size: 50,
      network: { addresses: { remote: { address: '127.0.0.1', port: 8080, family: 'IPv4' } } },
    });
    expect(entries).toHaveLength(1);
    expect(entries[0]).toMatchObject({
      level: 'TRACE',
      message: 'POST http://127.0.0.1:8080/',
      requestId: 'tab-1',
      requestHeaders: {
        Authorization: 'Bea*******',
        'Proxy-Authorization': 'Bas*********',
        'X-Trace': 'plain',
        'Content-Type': 'application/x-www-form-urlencoded',
        'User-Agent': 'VelkanRestClient/1.0',
      },
      requestBody: 'user=ann&password=hun*****',
      statusCode: 200,
      responseTime: 12,
      responseHeaders: { 'set-cookie': ['sid*******', 'oth*********'], 'content-type': 'application/json' },
      // Other members, numbers included, stay exactly as the server wrote them.
      responseBody: '{"access_token":"tok*******","expires_in":3600.50}',
      bodySize: 50,
      network: { addresses: { remote: { address: '127.0.0.1', port: 8080, family: 'IPv4' } } },
    });
    expect(entries[0].redirects).toBeUndefined();
  });

  it.each([
    [TRACE_BODY_LIMIT, true],
    [TRACE_BODY_LIMIT + 1, false],
    [0, false],
  ])('a response of %s bytes keeps its body in the trace entry: %s', async (size, kept) => {
    store.dispatch(setEnableTraceLogging(true));
    const [entry] = await exchange(request('r1'), { body: 'x'.repeat(size), size });
    expect(entry.bodySize).toBe(size);
    expect(entry.responseBody === undefined).toBe(!kept);
  });

  it('redacts the API-key header and query key of the request, and token headers', async () => {
    store.dispatch(setEnableTraceLogging(true));
    await exchange(
      request('r1', { headers: [row('X-Auth-Token', 'token-1'), row('x-api-key', 'key-12')], auth: { type: 'apikey', apikey: { key: 'Team-Key', value: 'teamsecret', addTo: 'header' } } }),
    );
    await exchange(request('r2', { auth: { type: 'apikey', apikey: { key: 'sig', value: 'querysecret', addTo: 'query' } } }));
    const [first, second] = logs();
    expect(first.requestHeaders).toMatchObject({ 'X-Auth-Token': 'tok****', 'x-api-key': 'key***', 'Team-Key': 'tea*******' });
    expect(second.url).toBe('http://127.0.0.1:8080/?sig=que********');
    expect(second.message).toBe('GET http://127.0.0.1:8080/?sig=que********');
  });

  it('hash mode writes salted hashes; redaction off writes values', async () => {
    store.dispatch(setEnableTraceLogging(true));
    store.dispatch(setRedactMode('hash'));
    await exchange(request('r1', { headers: [row('Authorization', 'Bearer abc')] }), { headers: { 'set-cookie': ['a=1', 'a=1'] } });
    const hashed = logs()[0];
    const hash = `<hash:${hashForRedaction('Bearer abc')}>`;
    expect(hashed.requestHeaders?.Authorization).toBe(hash);
    expect(hashed.responseHeaders?.['set-cookie']).toEqual([`<hash:${hashForRedaction('a=1')}>`, `<hash:${hashForRedaction('a=1')}>`]);

    store.dispatch(setRedactSensitiveHeaders(false));
    await exchange(request('r1', { url: 'http://127.0.0.1/', params: [row('password', 'pw')], headers: [row('Authorization', 'Bearer abc')] }));
    expect(logs()[1]).toMatchObject({ url: 'http://127.0.0.1/?password=pw', requestHeaders: { Authorization: 'Bearer abc' } });
  });

  it('summarises redirects with the cookie count of each hop', async () => {
    store.dispatch(setEnableTraceLogging(true));
    const response = {
      redirectChain: [
        { statusCode: 302, redirectUrl: 'http://127.0.0.1:8080/b' },
        { statusCode: 302, redirectUrl: 'http://127.0.0.1:8080/c?token=secret1' },
      ],
      redirectHops: [
        { url: 'http://127.0.0.1:8080/a', statusCode: 302, headers: {} },
        { url: 'http://127.0.0.1:8080/b', statusCode: 302, headers: {} },
      ],
      redirectCookies: [{ url: 'http://127.0.0.1:8080/b', cookies: ['s=1'] }],
    };
    expect(summarizeRedirects(response)).toEqual([
      { statusCode: 302, url: 'http://127.0.0.1:8080/b', cookieCount: 0 },
      { statusCode: 302, url: 'http://127.0.0.1:8080/c?token=secret1', cookieCount: 1 },
    ]);
    const [entry] = await exchange(request('r1', { url: 'http://127.0.0.1:8080/a' }), response);
    expect(entry.redirects?.[1].url).toBe('http://127.0.0.1:8080/c?token=sec****');
  });
});

describe('formatLogsAsText', () => {
  const trace: LogEntry = {
    id: 'log-1',
    timestamp: '10:11:12.013',
    level: 'TRACE',
    message: 'POST http://127.0.0.1:8080/a',
    method: 'POST',
    url: 'http://127.0.0.1:8080/a',
    requestId: 't',
    requestHeaders: { Accept: '*/*' },
    requestBody: 'a=1',
    statusCode: 200,
    statusText: 'OK',
    responseTime: 42,
    responseHeaders: { 'set-cookie': ['x=1', 'y=2'] },
    responseBody: 'done',
    network: {
      addresses: { local: { address: '127.0.0.1', port: 50000, family: 'IPv4' }, remote: { address: '127.0.0.1', port: 8080 } },
      tls: {
        reused: false,
        authorized: true,
        authorizationError: null,
        ephemeralKeyInfo: {},
        protocol: 'TLSv1.3',
        cipher: { name: 'TLS_AES_128_GCM_SHA256', standardName: 'TLS_AES_128_GCM_SHA256', version: 'TLSv1.3' },
        peerCertificate: { subject: { commonName: 'localhost' }, issuer: { commonName: 'Test CA' }, validTo: '2030-01-01' },
      },
    },
    redirects: [
      { statusCode: 302, url: 'http://127.0.0.1:8080/b', cookieCount: 0 },
      { statusCode: 302, url: 'http://127.0.0.1:8080/c', cookieCount: 1 },
    ],
  };

  it('writes a trace entry with every section', () => {
    expect(formatLogsAsText([trace])).toBe(
      [
        '10:11:12.013 TRACE POST http://127.0.0.1:8080/a — 200 OK in 42ms',
        '--- Network ---',
        'Local: 127.0.0.1:50000 IPv4',
        'Remote: 127.0.0.1:8080',
        'TLS: protocol=TLSv1.3 cipher=TLS_AES_128_GCM_SHA256 TLSv1.3 reused=no authorized=yes',
        'Cert: subjectCN=localhost issuerCN=Test CA validTo=2030-01-01',
        '--- Redirects ---',
        '302 --> http://127.0.0.1:8080/b',
        '302 ---> http://127.0.0.1:8080/c (1 Cookie)',
        '200 -----> (final)',
        '--- Request Headers ---',
        'Accept: */*',
        '--- Body ---',
        'a=1',
        '--- Response Headers ---',
        'set-cookie: x=1,y=2',
        '--- Response Body ---',
        'done',
      ].join('\n'),
    );
  });

  it('joins blocks with an empty line and writes only the head of other levels', () => {
    const info: LogEntry = { id: 'a', timestamp: '01:02:03.004', level: 'INFO', message: 'Response 0 in 0ms', statusCode: 0, requestHeaders: { a: 'b' } };
    const three = { ...trace, level: 'TRACE' as const, network: undefined, requestHeaders: {}, requestBody: undefined, responseHeaders: undefined, responseBody: undefined, redirects: [{ statusCode: 301, url: 'u', cookieCount: 3 }], statusText: '' };
    expect(formatLogsAsText([info, three])).toBe(
      '01:02:03.004 INFO Response 0 in 0ms\n\n10:11:12.013 TRACE POST http://127.0.0.1:8080/a — 200 in 42ms\n--- Redirects ---\n301 --> u (3 Cookies)\n200 ----> (final)',
    );
    expect(formatLogsAsText([])).toBe('');
  });
});

describe('formatting and redaction helpers', () => {
  it.each([
    [null, '<empty>'],
    [undefined, '<empty>'],
    ['short', 'short'],
    ['y'.repeat(2001), 'y'.repeat(2000) + '... (truncated)'],
    [{ type: 'base64', data: 'QUJD' }, '{\n  "type": "base64",\n  "data": "QUJD"\n}'],
    [12, '12'],
  ])('formatLogBody(%j)', (value, text) => {
    expect(formatLogBody(value)).toBe(text);
  });

  it.each([
    ['', 'mask', ''],
    ['abc', 'mask', 'abc'],
    ['Bearer abc', 'mask', 'Bea*******'],
    ['Bearer abc', undefined, 'Bea*******'],
  ])('redactValue(%j, %s)', (value, mode, text) => {
    expect(redactValue(value, mode)).toBe(text);
  });

  it('hashes with SHA-256 over a per-session salt', () => {
    for (const text of ['', 'abc', 'x'.repeat(1000), 'grüße 🍪']) {
      expect(toHex(sha256(new TextEncoder().encode(text)))).toBe(createHash('sha256').update(text).digest('hex'));
    }
    setRedactionSaltForTests(new Uint8Array([1, 2, 3]));
    const salted = createHash('sha256').update(Buffer.from([1, 2, 3])).update('Bearer abc').digest('hex').slice(0, 12);
    expect(hashForRedaction('Bearer abc')).toBe(salted);
    expect(redactValue('Bearer abc', 'hash')).toBe(`<hash:${salted}>`);
    setRedactionSaltForTests(new Uint8Array([9]));
    expect(hashForRedaction('Bearer abc')).not.toBe(salted);
  });

  it.each([
    ['user information', 'https://ann:secretpw@h.test/p', 'https://ann:sec*****@h.test/p'],
    ['an implicit-grant fragment', 'http://h.test/cb#access_token=abcdef&state=s', 'http://h.test/cb#access_token=abc***&state=s'],
    ['mixed-case names and form encoding', 'http://h.test/?Client-Secret=a%20bcde&ok=1', 'http://h.test/?Client-Secret=a b***&ok=1'],
    ['a key passphrase', 'http://h.test/?passphrase=hunter22', 'http://h.test/?passphrase=hun*****'],
    ['nothing secret', 'http://h.test/?page=2#top', 'http://h.test/?page=2#top'],
  ])('redactUrl with %s', async (_name, url, text) => {
    expect(redactUrl(url)).toBe(text);
  });

  it('redacts the request\'s own query names as they are at each call, the same list grown or another', () => {
    const fields = ['sig'];
    expect(redactUrl('http://h.test/?sig=abcdef&key=ghijkl', { fields })).toBe('http://h.test/?sig=abc***&key=ghijkl');
    fields.push('key');
    expect(redactUrl('http://h.test/?sig=abcdef&key=ghijkl', { fields })).toBe('http://h.test/?sig=abc***&key=ghi***');
    expect(redactUrl('http://h.test/?sig=abcdef&key=ghijkl', { fields: ['key'] })).toBe('http://h.test/?sig=abcdef&key=ghi***');
    expect(redactUrl('http://h.test/?sig=abcdef&token=ghijkl')).toBe('http://h.test/?sig=abcdef&token=ghi***');
  });

  it('masks known values anywhere in a record, keeping its members in order, in the mode set at the time', () => {
    const values = ['S3cr3t-Value'];
    const masked = 'S3c*********';
    // Members before the first masked one are copied too, "__proto__" as a member of its own.
    const record = JSON.parse('{"__proto__":"p","list":["a","x S3cr3t-Value",3],"S3cr3t-Value":{"deep":"S3cr3t-Value"},"after":"b"}');
    const out = redactValuesDeep(record, values);
    expect(Object.keys(out)).toEqual(['__proto__', 'list', masked, 'after']);
    expect(Object.getPrototypeOf(out)).toBe(Object.prototype);
    expect(JSON.stringify(out)).toBe(`{"__proto__":"p","list":["a","x ${masked}",3],"${masked}":{"deep":"${masked}"},"after":"b"}`);
    store.dispatch(setRedactMode('hash'));
    expect(redactValuesDeep({ m: 'S3cr3t-Value' }, values)).toEqual({ m: `<hash:${hashForRedaction('S3cr3t-Value')}>` });
  });

  // Every occurrence goes, left to right, none overlapping the one before (as split and join do).
  it.each([
    ['twice', 'S3cr3t', 'a=S3cr3t&b=S3cr3t', 'a=S3c***&b=S3c***', 'a={{vault:k}}&b={{vault:k}}'],
    ['side by side, at both ends', 'S3cr3t', 'S3cr3tS3cr3t', 'S3c***S3c***', '{{vault:k}}{{vault:k}}'],
    ['overlapping itself', 'abab', 'ababab', 'aba*ab', '{{vault:k}}ab'],
    ['once, alone', 'S3cr3t', 'S3cr3t', 'S3c***', '{{vault:k}}'],
    ['not there', 'S3cr3t', 'S3cr3', 'S3cr3', 'S3cr3'],
  ])('masks and names a value that shows %s', (_name, value, text, masked, named) => {
    expect(redactSecretValues(text, [value])).toBe(masked);
    expect(replaceForms(text, placeholderReplacements(new Map([['k', value]])))).toBe(named);
  });

  // Values spelt many ways (percent-, form-, JSON-escaped): a list of that many
  // forms is searched for all of them at once before any is replaced.
  it.each([
    ['pattern characters', ['a+b (c)'], 'x=a+b (c)&y=a%2Bb%20(c)', 'x=a+b****&y=a%2********', 'x={{vault:k0}}&y={{vault:k0}}'],
    ['anchors and a backslash', ['^s$\\d'], 'k=^s$\\d.', 'k=^s$**.', 'k={{vault:k0}}.'],
    ['one value inside another', ['pa ss', 'my pa ss word'], 'a=my%20pa%20ss%20word&b=pa+ss', 'a=my%****************&b=pa+**', 'a={{vault:k1}}&b={{vault:k0}}'],
    ['repeated, in two spellings', ['to ken', 'other value'], 'to ken,to%20ken,to ken', 'to ***,to%*****,to ***', '{{vault:k0}},{{vault:k0}},{{vault:k0}}'],
    ['overlapping: the first listed goes whole', ['abc def', 'def ghi'], 'abc def ghi', 'abc**** ghi', '{{vault:k0}} ghi'],
    ['beside an empty value', ['', 'se cret', 'an other'], 'se+cret an%20other', 'se+**** an%*******', '{{vault:k1}} {{vault:k2}}'],
    ['outside the ASCII range', ['pässwörd', 'ключ секрет'], 'x=pässwörd y=ключ секрет', 'x=päs***** y=клю********', 'x={{vault:k0}} y={{vault:k1}}'],
    ['in none of its forms', ['a+b (c)', 'to ken'], 'ab c, a b (c), to-ken', 'ab c, a b (c), to-ken', 'ab c, a b (c), to-ken'],
  ])('masks and names values with many spellings: %s', (_name, values, text, masked, named) => {
    expect(redactSecretValues(text, values)).toBe(masked);
    expect(redactValuesDeep({ line: [text] }, values)).toEqual({ line: [masked] });
    const resolved = new Map(values.map((value, i) => [`k${i}`, value]));
    expect(placeholderSwap(resolved)(text)).toBe(named);
    expect(replaceForms(text, placeholderReplacements(resolved))).toBe(named);
  });

  it('leaves a text alone for an empty form instead of looping on it', () => {
    expect(replaceForms('a=1', [['', 'X'], ['1', '*']])).toBe('a=*');
  });

  it('redacts multipart fields and JSON members by name', () => {
    const multipart = '--b1\r\nContent-Disposition: form-data; name="client_secret"\r\n\r\nverysecret\r\n--b1\r\nContent-Disposition: form-data; name="n"\r\n\r\nv\r\n--b1--';
    expect(redactBodyText(multipart, { 'Content-Type': 'multipart/form-data; boundary=b1' })).toBe(multipart.replace('verysecret', 'ver*******'));
    const json = '{"note":"the \\"password\\": \\"x\\"", "refresh_token" : "r-123456", "nested":{"password":"pw123"},"token":7}';
    expect(redactBodyText(json, {})).toBe(
      '{"note":"the \\"password\\": \\"x\\"", "refresh_token" : "r-1*****", "nested":{"password":"pw1**"},"token":7}',
    );
    expect(redactHeaders({ Cookie: 'a=secret', Accept: 'x' })).toEqual({ Cookie: 'a=s*****', Accept: 'x' });
  });
});
