// desktopAPI.sendRequest and cancelRequest from the real page, against the
// loopback peers the host tests use.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, SHELL } from '../lib/harness.js';
import { startPeers } from '../../peers/http_peers.mjs';

let app;
let peers;
let certDir;

const url = (server, path, host = '127.0.0.1') =>
  `${server === 'http' || server === 'raw' ? 'http' : 'https'}://${host}:${peers.ports[server]}${path}`;
const trustCa = () => [{ id: 'cert_ca', domain: '', caPath: peers.certs.caCert, enabled: true }];

before(async () => {
  certDir = mkdtempSync(join(tmpdir(), 'tivoro-e2e-peers-'));
  peers = await startPeers(certDir);
  app = await launch('http');
  await app.waitForSelector(SHELL);
});
after(async () => {
  await app?.close();
  await peers?.close();
  if (certDir) rmSync(certDir, { recursive: true, force: true });
});

/** Calls a desktopAPI method in the page; answers {value, keys} or {error}, `keys` as the page sees them. */
function call(method, ...args) {
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const [method, args] = [arguments[0], arguments[1]];
     window.desktopAPI[method](...args).then(
       (value) => done({ value, keys: Object.keys(value) }),
       (e) => done({ error: String(e) }));`,
    method,
    args,
  );
}

test('an h2 exchange answers the full record', async () => {
  const { value: r, keys } = await call('sendRequest', {
    method: 'post',
    url: url('h2', '/echo?x=1'),
    headers: { 'X-One': '1', 'Content-Type': 'text/plain' },
    body: 'caf\u00e9',
    requestId: 'e2e-1',
    clientCertificates: trustCa(),
  });
  assert.equal(r.ok, true);
  assert.deepEqual(keys, [...keys].sort(), 'keys in lexicographic order');
  assert.equal(r.requestId, 'e2e-1');
  assert.equal(r.status, 200);
  assert.equal(r.statusText, 'OK');
  assert.equal(r.protocolVersion, 'h2');
  assert.equal(r.finalUrl, url('h2', '/echo?x=1'));
  const echo = JSON.parse(r.body);
  assert.equal(echo.method, 'POST');
  assert.equal(echo.path, '/echo?x=1');
  assert.equal(Buffer.from(echo.body, 'base64').toString(), 'caf\u00e9');
  assert.equal(r.size, Buffer.byteLength(r.body));
  assert.equal(r.time, r.timing.totalMs);
  assert.deepEqual(r.sizes.request.body, 5);
  const tls = r.network.tls;
  assert.equal(tls.protocol, 'TLSv1.3');
  assert.equal(tls.cipher.version, 'TLSv1/SSLv3');
  assert.match(tls.cipher.name, /^TLS13_/);
  assert.equal(tls.authorized, true);
  assert.equal(tls.peerCertificate.subject.commonName, 'peer-a.test');
  assert.deepEqual(Object.keys(r).sort(), [
    'body', 'finalUrl', 'headers', 'network', 'ok', 'protocolVersion', 'requestId', 'size', 'sizes', 'status',
    'statusText', 'time', 'timing',
  ]);
  // The same certificate facts the host test checks, against the openssl program.
  const facts = Object.fromEntries(
    execFileSync('openssl', ['x509', '-in', peers.certs.serverACert, '-noout', '-fingerprint', '-sha256', '-dates', '-serial'])
      .toString().trim().split('\n').map((line) => [line.slice(0, line.indexOf('=')).toLowerCase(), line.slice(line.indexOf('=') + 1)]),
  );
  assert.equal(tls.peerCertificate.fingerprint, facts['sha256 fingerprint']);
  assert.equal(tls.peerCertificate.validFrom, facts.notbefore);
  assert.equal(tls.peerCertificate.validTo, facts.notafter);
  assert.equal(tls.peerCertificate.serialNumber, facts.serial.toLowerCase());
  assert.deepEqual(r.network.addresses.remote, { address: '127.0.0.1', port: peers.ports.h2, family: 'IPv4' });
  for (const k of ['ttfbMs', 'downloadMs', 'totalMs', 'dnsMs', 'tcpMs', 'tlsMs']) assert.equal(typeof r.timing[k], 'number', k);
});

test('a POST through 302 and 307 ends as a GET without body', async () => {
  const last = `/redirect/307?to=${encodeURIComponent('/echo')}&cookie=${encodeURIComponent('hop=2')}`;
  const first = url('http', `/redirect/302?to=${encodeURIComponent(last)}`);
  const { value: r } = await call('sendRequest', {
    method: 'POST',
    url: first,
    headers: { 'Content-Type': 'text/plain', Authorization: 'Bearer x' },
    body: 'the body',
  });
  assert.equal(r.ok, true);
  const echo = JSON.parse(r.body);
  assert.equal(echo.method, 'GET');
  assert.equal(echo.body, '');
  assert.deepEqual(r.redirectChain, [
    { statusCode: 302, redirectUrl: url('http', last) },
    { statusCode: 307, redirectUrl: url('http', '/echo') },
  ]);
  assert.deepEqual(r.redirectHops.map((h) => h.url), [first, url('http', last)]);
  assert.deepEqual(r.redirectCookies, [{ url: url('http', last), cookies: ['hop=2'] }]);
});

test('a large body comes back as an artifact reference', async () => {
  const { value: r } = await call('sendRequest', {
    method: 'GET',
    url: url('http', '/bytes?n=10485761&type=application/json'),
    headers: {},
  });
  assert.equal(r.body.truncated, true);
  assert.equal(r.body.fullSize, 10485761);
  assert.equal(r.body.artifactId, r.headers['x-body-sha256']);
  const id = r.body.artifactId;
  const file = join(app.dirs.data, 'com.quillbend.tivoro', 'artifacts', id.slice(0, 2), id.slice(2, 4), id);
  assert.ok(existsSync(file), file);
  assert.equal(createHash('sha256').update(readFileSync(file)).digest('hex'), id);
});

test('cancelRequest ends a send in flight at once', async () => {
  const got = await app.executeAsync(
    `const [u, done] = arguments;
     const api = window.desktopAPI;
     const pending = api.sendRequest({ method: 'GET', url: u, headers: {}, requestId: 'e2e-cancel' });
     setTimeout(async () => {
       const canceled = await api.cancelRequest('e2e-cancel');
       done({ canceled, answer: await pending });
     }, 300);`,
    url('http', '/slow-head?ms=60000'),
  );
  assert.deepEqual(got, {
    canceled: { ok: true, canceled: true },
    answer: { ok: false, error: 'Request cancelled', requestId: 'e2e-cancel' },
  });
});
