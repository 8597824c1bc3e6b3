// Loopback HTTP peers for the tests: HTTP/1.1, HTTPS, HTTP/2, TLS 1.2-only and
// TLS 1.3-only servers, a second HTTPS host, a self-signed server, a server that
// asks for a client certificate, and a raw-socket server for exact bytes.
//
//   node http_peers.mjs --dir DIR
//
// Makes the certificates in DIR (certs.mjs), starts every server on 127.0.0.1
// with a free port and prints one JSON line {"ports": {...}, "certs": {...}}.
// Runs until stdin closes or SIGTERM.
//
// Endpoints of the HTTP servers (all but raw):
//   /echo, /echo/…                 method, raw path, raw headers and the body (base64) as JSON
//   /status/CODE                   that status
//   /redirect/CODE?to=URL&cookie=C answers CODE with Location URL (as given) and a
//                                  Set-Cookie per cookie parameter
//   /cookies?set=C&set=D           200 with a Set-Cookie per set parameter
//   /headers                       two Set-Cookie headers and a value with a byte above 127
//   /slow-head?ms=N                the head after N ms
//   /slow-body?ms=N                the head at once, the end of the body after N ms
//   /encoded?coding=gzip|deflate|deflate-raw|br|gzip,br&text=T
//                                  T compressed with those codings, as text/plain
//   /bytes?n=N&type=T&coding=C     N bytes of a fixed pattern as T (compressed with C when
//                                  given), with x-body-sha256 of the N bytes
//   /png                           a 1x1 PNG image
//   /pdf                           a one-page PDF document
//   /wav                           a tenth of a second of silence as audio/wav
//   /large-json?bytes=N&split=S    N bytes (default 12 MiB) of JSON records; when S is given,
//                                  one record's "€" (3 bytes) starts at byte S-1, so a reader
//                                  cutting at S splits it; x-body-sha256 of the body
//   /whoami                        the client certificate the TLS session saw
//   /stream?n=N&cut=K              N bytes of the /bytes pattern made as they are sent (never
//                                  held whole); with K, the connection is dropped after K bytes
//   /bomb?n=N&coding=C             N zero bytes compressed with C (gzip, deflate, br, or a list
//                                  such as gzip,gzip), made once per N and C by streaming, with
//                                  x-body-sha256 of the N decoded bytes
// Raw server: answers any request with its exact bytes as the body; a path of
// /reply/B64URL instead writes the decoded bytes verbatim and closes.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import http2 from 'node:http2';
import https from 'node:https';
import net from 'node:net';
import zlib from 'node:zlib';
import { makeCerts } from './certs.mjs';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);

// One page with one line of text; the cross-reference offsets are computed.
function makePdf() {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 144] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    null,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  const stream = 'BT /F1 18 Tf 20 100 Td (Peer PDF) Tj ET';
  objects[3] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  let text = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(text.length);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) text += `${String(at).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
}
const PDF = makePdf();

// 8 kHz, 8-bit mono PCM.
function makeWav(samples) {
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + samples, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(8000, 24);
  head.writeUInt32LE(8000, 28);
  head.writeUInt16LE(1, 32);
  head.writeUInt16LE(8, 34);
  head.write('data', 36);
  head.writeUInt32LE(samples, 40);
  return Buffer.concat([head, Buffer.alloc(samples, 0x80)]);
}
const WAV = makeWav(800);

const patterns = new Map();
export function patternBytes(n) {
  let buf = patterns.get(n);
  if (!buf) {
    buf = Buffer.alloc(n);
    const alphabet = Buffer.from('abcdefghijklmnopqrstuvwxyz0123456789');
    for (let i = 0; i < n; i++) buf[i] = alphabet[i % alphabet.length];
    patterns.set(n, buf);
  }
  return buf;
}

const largeJsons = new Map();
/** A JSON list of records of exactly `size` bytes; with `split`, a "€" whose first byte is at split - 1. */
export function largeJson(size, split = 0) {
  const key = `${size}/${split}`;
  let buf = largeJsons.get(key);
  if (buf) return buf;
  const parts = ['{"items":['];
  let length = parts[0].length;
  let id = 0;
  const push = (text) => {
    parts.push(text);
    length += Buffer.byteLength(text);
  };
  const record = () => `${id ? ',' : ''}{"id":${id},"name":"item ${id}","tags":["a","b"],"score":${(id * 7) % 101}.5,"ok":${id % 2 === 0}}`;
  const close = ']}';
  if (split > 0) {
    // Records up to a little before the cut, then a padding record that puts the mark's first byte at split - 1.
    while (length + 200 < split - 200) {
      push(record());
      id++;
    }
    const padHead = `${id ? ',' : ''}{"id":${id},"pad":"`;
    const markHead = `"},{"id":${id + 1},"mark":"`;
    const pad = split - 1 - length - padHead.length - markHead.length;
    push(padHead + 'p'.repeat(pad) + markHead + '\u20ac"}');
    id += 2;
  }
  for (;;) {
    const next = record();
    if (length + next.length + close.length + 40 > size) break;
    push(next);
    id++;
  }
  // The last record's text takes up what is left, to end at exactly `size` bytes.
  const lastHead = `,{"id":${id},"fill":"`;
  push(lastHead + 'f'.repeat(size - length - lastHead.length - 2 - close.length) + '"}');
  push(close);
  buf = Buffer.from(parts.join(''));
  largeJsons.set(key, buf);
  return buf;
}

function encode(codings, text) {
  let data = Buffer.isBuffer(text) ? text : Buffer.from(text);
  for (const c of codings) {
    if (c === 'gzip') data = zlib.gzipSync(data);
    else if (c === 'deflate') data = zlib.deflateSync(data);
    else if (c === 'deflate-raw') data = zlib.deflateRawSync(data);
    else if (c === 'br') data = zlib.brotliCompressSync(data);
  }
  return data;
}

// The /bytes pattern from `offset` on, `length` bytes; the pattern repeats every 36 bytes.
const STREAM_BLOCK = patternBytes(36 * 7282); // about 256 KiB
function streamPattern(res, n, cut) {
  const end = cut >= 0 ? Math.min(cut, n) : n;
  let sent = 0;
  const pump = () => {
    while (sent < end) {
      const piece = STREAM_BLOCK.subarray(0, Math.min(STREAM_BLOCK.length, end - sent));
      sent += piece.length;
      if (!res.write(piece)) return res.once('drain', pump);
    }
    if (cut >= 0) res.destroy();
    else res.end();
  };
  res.on('error', () => {});
  pump();
}

const bombs = new Map();
/** N zero bytes through the codings, compressed as a stream; {data, sha256}. */
function bomb(n, codings) {
  const key = `${n}/${codings.join(',')}`;
  if (!bombs.has(key)) {
    bombs.set(
      key,
      new Promise((resolve, reject) => {
        const make = (c) =>
          c === 'br'
            ? zlib.createBrotliCompress({ params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 5 } })
            : c === 'deflate'
              ? zlib.createDeflate({ level: 9 })
              : zlib.createGzip({ level: 9 });
        const stages = codings.map(make);
        for (let i = 0; i + 1 < stages.length; i++) stages[i].pipe(stages[i + 1]);
        const out = [];
        const last = stages[stages.length - 1];
        last.on('data', (d) => out.push(d));
        last.on('end', () => resolve({ data: Buffer.concat(out), sha256: hash.digest('hex') }));
        last.on('error', reject);
        const hash = createHash('sha256');
        const zeros = Buffer.alloc(1 << 20);
        let left = n;
        const feed = () => {
          while (left > 0) {
            const piece = zeros.subarray(0, Math.min(zeros.length, left));
            left -= piece.length;
            hash.update(piece);
            if (!stages[0].write(piece)) return stages[0].once('drain', feed);
          }
          stages[0].end();
        };
        feed();
      }),
    );
  }
  return bombs.get(key);
}

function handler(req, res) {
  const url = new URL(req.url, 'http://peer');
  const q = url.searchParams;
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    const path = url.pathname;
    const json = (status, obj, headers = {}) => {
      const text = JSON.stringify(obj);
      res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text), ...headers });
      res.end(text);
    };
    if (path === '/echo' || path.startsWith('/echo/')) {
      const pairs = [];
      for (let i = 0; i < req.rawHeaders.length; i += 2) pairs.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
      return json(200, {
        method: req.method,
        path: req.url,
        httpVersion: req.httpVersion,
        headers: pairs,
        body: body.toString('base64'),
      });
    }
    let m = path.match(/^\/status\/(\d{3})$/);
    if (m) {
      res.writeHead(Number(m[1]), { 'content-type': 'text/plain' });
      return res.end(`status ${m[1]}`);
    }
    m = path.match(/^\/redirect\/(\d{3})$/);
    if (m) {
      const headers = [['location', q.get('to') ?? '/echo'], ['content-type', 'text/plain']];
      for (const c of q.getAll('cookie')) headers.push(['set-cookie', c]);
      res.writeHead(Number(m[1]), headers.flat());
      return res.end('redirecting');
    }
    if (path === '/cookies') {
      res.setHeader('set-cookie', q.getAll('set'));
      res.setHeader('content-type', 'text/plain');
      return res.end('cookies set');
    }
    if (path === '/headers') {
      res.setHeader('set-cookie', ['first=1; Path=/', 'second=2; HttpOnly']);
      res.setHeader('x-latin1', 'caf\u00e9');
      res.setHeader('x-plain', 'plain value');
      res.setHeader('content-type', 'text/plain');
      return res.end('headers');
    }
    if (path === '/slow-head') {
      const timer = setTimeout(() => {
        res.writeHead(200, { 'content-type': 'text/plain' });
        res.end('slow head');
      }, Number(q.get('ms') ?? 10000));
      res.on('close', () => clearTimeout(timer));
      return;
    }
    if (path === '/slow-body') {
      res.writeHead(200, { 'content-type': 'text/plain', 'content-length': 20 });
      res.write('first half|');
      const timer = setTimeout(() => res.end('second...'), Number(q.get('ms') ?? 1000));
      res.on('close', () => clearTimeout(timer));
      return;
    }
    if (path === '/encoded') {
      const codings = (q.get('coding') ?? 'gzip').split(',');
      const data = encode(codings, q.get('text') ?? 'hello');
      const wire = codings.map((c) => (c === 'deflate-raw' ? 'deflate' : c)).join(', ');
      res.writeHead(200, { 'content-type': 'text/plain; charset=utf-8', 'content-encoding': wire, 'content-length': data.length });
      return res.end(data);
    }
    if (path === '/bytes') {
      const data = patternBytes(Number(q.get('n') ?? 0));
      const coding = q.get('coding');
      const wire = coding ? encode([coding], data) : data;
      const headers = {
        'content-type': q.get('type') ?? 'application/octet-stream',
        'content-length': wire.length,
        'x-body-sha256': createHash('sha256').update(data).digest('hex'),
      };
      if (coding) headers['content-encoding'] = coding;
      res.writeHead(200, headers);
      return res.end(wire);
    }
    if (path === '/png') {
      res.writeHead(200, { 'content-type': 'image/png', 'content-length': PNG.length });
      return res.end(PNG);
    }
    if (path === '/large-json') {
      const data = largeJson(Number(q.get('bytes') ?? 12 * 1024 * 1024), Number(q.get('split') ?? 0));
      res.writeHead(200, {
        'content-type': 'application/json',
        'content-length': data.length,
        'x-body-sha256': createHash('sha256').update(data).digest('hex'),
      });
      return res.end(data);
    }
    if (path === '/pdf' || path === '/wav') {
      const data = path === '/pdf' ? PDF : WAV;
      res.writeHead(200, { 'content-type': path === '/pdf' ? 'application/pdf' : 'audio/wav', 'content-length': data.length });
      return res.end(data);
    }
    if (path === '/stream') {
      const n = Number(q.get('n') ?? 0);
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': n });
      return streamPattern(res, n, q.has('cut') ? Number(q.get('cut')) : -1);
    }
    if (path === '/bomb') {
      const codings = (q.get('coding') ?? 'gzip').split(',');
      return bomb(Number(q.get('n') ?? 0), codings).then(({ data, sha256 }) => {
        res.writeHead(200, {
          'content-type': 'application/octet-stream',
          'content-encoding': codings.join(', '),
          'content-length': data.length,
          'x-body-sha256': sha256,
        });
        res.end(data);
      });
    }
    if (path === '/whoami') {
      const cert = req.socket.getPeerCertificate?.() ?? {};
      return json(200, {
        authorized: Boolean(req.socket.authorized),
        subject: cert.subject?.CN ?? null,
        issuer: cert.issuer?.CN ?? null,
        fingerprint256: cert.fingerprint256 ?? null,
      });
    }
    res.writeHead(404, { 'content-type': 'text/plain' });
    res.end('not found');
  });
}

// Answers each request with its own bytes, exactly as they arrived.
function rawServer() {
  return net.createServer((socket) => {
    let buf = Buffer.alloc(0);
    socket.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      const end = buf.indexOf('\r\n\r\n');
      if (end < 0) return;
      const head = buf.subarray(0, end).toString('latin1');
      const target = head.split('\r\n')[0].split(' ')[1] ?? '/';
      if (target.startsWith('/reply/')) {
        socket.end(Buffer.from(target.slice('/reply/'.length), 'base64url'));
        return;
      }
      const length = /\r\ncontent-length:\s*(\d+)/i.exec(head);
      const chunked = /\r\ntransfer-encoding:\s*chunked/i.test(head);
      const bodyStart = end + 4;
      if (length && buf.length < bodyStart + Number(length[1])) return;
      if (chunked && buf.indexOf('\r\n0\r\n\r\n', bodyStart - 2) < 0) return;
      socket.end(
        Buffer.concat([
          Buffer.from(`HTTP/1.1 200 OK\r\ncontent-type: application/octet-stream\r\ncontent-length: ${buf.length}\r\nconnection: close\r\n\r\n`),
          buf,
        ]),
      );
    });
    socket.on('error', () => {});
  });
}

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server.address().port));
  });
}

export async function startPeers(dir) {
  const certs = makeCerts(dir);
  const read = (p) => readFileSync(p);
  const a = { key: read(certs.serverAKey), cert: read(certs.serverACert) };
  const b = { key: read(certs.serverBKey), cert: read(certs.serverBCert) };
  const servers = {
    http: http.createServer(handler),
    https: https.createServer({ ...a }, handler),
    h2: http2.createSecureServer({ ...a, allowHTTP1: true }, handler),
    httpsB: https.createServer({ ...b }, handler),
    tls12: https.createServer({ ...a, maxVersion: 'TLSv1.2', ciphers: 'ECDHE-RSA-AES128-GCM-SHA256' }, handler),
    tls13: https.createServer({ ...a, minVersion: 'TLSv1.3', ciphers: 'TLS_AES_128_GCM_SHA256' }, handler),
    selfSigned: https.createServer({ key: read(certs.selfSignedKey), cert: read(certs.selfSignedCert) }, handler),
    mtls: https.createServer({ ...a, ca: read(certs.caCert), requestCert: true, rejectUnauthorized: false }, handler),
    raw: rawServer(),
  };
  for (const s of Object.values(servers)) s.on('clientError', (_e, socket) => socket.destroy());
  const ports = {};
  for (const [name, s] of Object.entries(servers)) ports[name] = await listen(s);
  return {
    ports,
    certs,
    // Tests that must see what arrived (a HEAD request has no echo) listen to these.
    servers,
    close: () => Promise.all(Object.values(servers).map((s) => new Promise((r) => s.close(r)))),
  };
}

const args = process.argv.slice(2);
if (import.meta.url === `file://${process.argv[1]}`) {
  const i = args.indexOf('--dir');
  if (i < 0 || !args[i + 1]) {
    process.stderr.write('usage: node http_peers.mjs --dir DIR\n');
    process.exit(2);
  }
  const peers = await startPeers(args[i + 1]);
  process.stdout.write(JSON.stringify({ ports: peers.ports, certs: peers.certs }) + '\n');
  process.stdin.on('end', () => process.exit(0));
  process.stdin.on('error', () => process.exit(0));
  process.stdin.resume();
  process.on('SIGTERM', () => process.exit(0));
}
