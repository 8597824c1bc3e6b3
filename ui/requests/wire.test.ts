// @vitest-environment node
// End-to-end checks against real peers on loopback: an RFC 5849 verifier
// (Python's oauthlib) and a byte-recording echo server.
import { spawn, type ChildProcess } from 'node:child_process';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { KeyValue, Request } from '../store/types';
import { buildRequestBody, buildRequestHeaders, buildRequestUrl, type HeaderObject, type WireBody } from './builders';
import { buildOAuth1AuthorizationHeader } from './oauth1';

const PYTHON = process.env.TIVORO_PYTHON ?? '/usr/bin/python3';
const VERIFIER = fileURLToPath(new URL('./fixtures/oauth1_verifier.py', import.meta.url));

const CREDS = {
  consumerKey: 'client-key',
  consumerSecret: 'c%s&e+t secret',
  accessToken: 'token-value',
  tokenSecret: 't&o%k+n',
};

let rowId = 0;
const row = (key: string, value: string, enabled = true): KeyValue => ({ id: `w${++rowId}`, key, value, enabled });

async function send(request: Request, context: object): Promise<{ url: URL; init: RequestInit }> {
  const url = buildRequestUrl(request, null, null, context);
  const headers: HeaderObject = buildRequestHeaders(request, null, null, context);
  const { wireBody } = buildRequestBody(request, headers, null, null, context);
  const oauth = await buildOAuth1AuthorizationHeader(request, null, null, context, url);
  if (oauth && !('Authorization' in headers)) headers.Authorization = oauth;
  return { url, init: { method: request.method, headers, body: toFetchBody(wireBody) } };
}

function toFetchBody(body: WireBody): BodyInit | undefined {
  if (body === null) return undefined;
  if (typeof body === 'string') return body;
  return Buffer.from(body.data, 'base64');
}

describe('OAuth 1.0 against oauthlib', () => {
  let child: ChildProcess;
  let port = 0;

  beforeAll(async () => {
    child = spawn(PYTHON, [VERIFIER, JSON.stringify(CREDS)], { stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr!.on('data', (chunk) => (stderr += chunk));
    port = await new Promise<number>((resolve, reject) => {
      child.stdout!.once('data', (chunk: Buffer) => resolve(Number(chunk.toString().trim())));
      child.once('exit', (code) => reject(new Error(`verifier exited with ${code}: ${stderr}`)));
    });
  });

  afterAll(() => {
    child?.kill();
  });

  function signedRequest(signatureMethod: string): Request {
    return {
      id: 'o',
      name: 'o',
      method: 'POST',
      url: 'http://127.0.0.1:{{port}}/users/:userId/items/:itemId?filter={{filter}}&Page=2&q=a%20b+c',
      params: [row('filter', '{{filter}}'), row('Page', '2'), row('q', 'a b c'), row('extra', 'x/y&z')],
      pathParams: [row('userId', 'u 1'), row('itemId', '{{item}}')],
      headers: [],
      body: {
        type: 'x-www-form-urlencoded',
        pairs: [row('name', 'Łukasz & José'), row('plus', '1+1=2'), row('off', 'x', false)],
      },
      auth: {
        type: 'oauth1',
        oauth1: {
          consumerKey: '{{ck}}',
          consumerSecret: CREDS.consumerSecret,
          accessToken: CREDS.accessToken,
          tokenSecret: '{{ts}}',
          signatureMethod,
        },
      },
    };
  }

  it.each(['HMAC-SHA1', 'HMAC-SHA256', 'PLAINTEXT'])('the verifier accepts %s', async (method) => {
    const context = {
      globalVariables: { port: String(port), filter: 'a&b=c', item: 'i/2', ck: CREDS.consumerKey, ts: CREDS.tokenSecret },
    };
    const { url, init } = await send(signedRequest(method), context);
    const answer = await (await fetch(url, init)).json();
    expect(answer.uri).toBe(
      `http://127.0.0.1:${port}/users/u%201/items/i%2F2?filter=a%26b%3Dc&Page=2&q=a%20b+c&extra=x%2Fy%26z`,
    );
    expect(answer.body).toBe('name=%C5%81ukasz+%26+Jos%C3%A9&plus=1%2B1%3D2');
    expect(answer).toMatchObject({ valid: true, method });
  });

  it('the verifier rejects a signature made with another secret', async () => {
    const context = { globalVariables: { port: String(port), filter: 'f', item: 'i', ck: CREDS.consumerKey, ts: 'wrong' } };
    const { url, init } = await send(signedRequest('HMAC-SHA1'), context);
    const answer = await (await fetch(url, init)).json();
    expect(answer.valid).toBe(false);
  });
});

describe('bodies at an echo server', () => {
  let server: Server;
  let base = '';
  const received: Array<{ body: Buffer; contentType: string }> = [];

  beforeAll(async () => {
    server = createServer((req, res) => {
      const chunks: Buffer[] = [];
      req.on('data', (c: Buffer) => chunks.push(c));
      req.on('end', () => {
        const body = Buffer.concat(chunks);
        received.push({ body, contentType: String(req.headers['content-type'] ?? '') });
        res.writeHead(200, { 'content-type': String(req.headers['content-type'] ?? 'application/octet-stream') });
        res.end(body);
      });
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });

  afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

  const post = (body: Request['body']): Request => ({
    id: 'b',
    name: 'b',
    method: 'POST',
    url: base + '/echo',
    params: [],
    headers: [],
    body,
  });

  it('a JSON body with a 20-digit integer arrives byte-identical (compacted)', async () => {
    const written = '{\n  "id": 12345678901234567890,\n  "b": 1, "a": 2, "a": 3,\n  "s": "tab\\there"\n}\n';
    const { url, init } = await send(post({ type: 'raw', subType: 'json', content: written }), {});
    await fetch(url, init);
    const last = received[received.length - 1];
    expect(last.body.toString('utf8')).toBe('{"id":12345678901234567890,"b":1,"a":2,"a":3,"s":"tab\\there"}');
    expect(last.contentType).toBe('application/json; charset=utf-8');
  });

  it('multipart bodies parse back with Response.formData()', async () => {
    const pairs = [
      row('plain', 'value {{v}}'),
      row('quote"name', 'q'),
      row('line\r\nbreak', 'l'),
      row('multi', 'first\r\nsecond\r\n'),
      row('unicode ✓', 'Łukasz'),
      row('off', 'x', false),
    ];
    const { url, init } = await send(post({ type: 'form-data', pairs }), { globalVariables: { v: 'V' } });
    const response = await fetch(url, init);
    const wire = received[received.length - 1].body.toString('utf8');
    expect(wire).toContain('name="quote%22name"');
    expect(wire).toContain('name="line%0D%0Abreak"');
    const form = await response.formData();
    const entries = [...form.entries()].map(([k, v]) => [k, String(v)]);
    expect(entries).toEqual([
      ['plain', 'value V'],
      // Escaped on the wire as browsers do, and read back as written.
      ['quote"name', 'q'],
      ['line\r\nbreak', 'l'],
      ['multi', 'first\r\nsecond\r\n'],
      ['unicode ✓', 'Łukasz'],
    ]);
  });

  it('an empty multipart body still parses', async () => {
    const { url, init } = await send(post({ type: 'form-data', pairs: [] }), {});
    const form = await (await fetch(url, init)).formData();
    expect([...form.keys()]).toEqual([]);
  });

  it('a binary body arrives byte for byte', async () => {
    const bytes = Buffer.from([0, 1, 2, 253, 254, 255]);
    const { url, init } = await send(post({ type: 'binary', fileName: 'b.bin', dataBase64: bytes.toString('base64') }), {});
    await fetch(url, init);
    const last = received[received.length - 1];
    expect(last.body.equals(bytes)).toBe(true);
    expect(last.contentType).toBe('application/octet-stream');
  });
});
