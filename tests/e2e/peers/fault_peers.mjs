// Misbehaving servers on loopback, for the hostile run: each path of the HTTP
// peer and each connection of the raw peers fails in its own way.
import { createServer } from 'node:http';
import { createServer as createTcpServer } from 'node:net';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const listen = (server) =>
  new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));

// Small on the wire, 64 MiB once decoded.
const bombSource = Buffer.alloc(64 << 20);
const gzipBomb = gzipSync(bombSource, { level: 9 });
const brotliBomb = brotliCompressSync(bombSource, { params: { [constants.BROTLI_PARAM_QUALITY]: 5 } });
const bigBody = Buffer.alloc(12 << 20, 0x61);

/** Heads that are not HTTP, or not quite. */
export const MALFORMED_HEADS = [
  'hello there\r\n',
  'HTTP/1.1 abc\r\nContent-Length: 0\r\n\r\n',
  `HTTP/1.1 200 OK\r\nX-Big: ${'b'.repeat(100 << 10)}\r\n\r\n`,
  'HTTP/1.1     200     OK\r\nContent-Length: 2\r\n\r\nhi',
  'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..',
  'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n',
  'HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n',
  '\r\n\r\n',
];

export async function startFaultPeers() {
  const sockets = new Set();
  const track = (server) => server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });

  const http = createServer((req, res) => {
    const path = req.url.split('?')[0];
    if (path === '/stall') return; // never answers
    if (path === '/reset') return req.socket.resetAndDestroy();
    if (path === '/gzip-bomb') {
      res.writeHead(200, { 'Content-Encoding': 'gzip', 'Content-Type': 'application/json' });
      return res.end(gzipBomb);
    }
    if (path === '/br-bomb') {
      res.writeHead(200, { 'Content-Encoding': 'br', 'Content-Type': 'text/plain' });
      return res.end(brotliBomb);
    }
    if (path === '/big') {
      res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': bigBody.length });
      return res.end(bigBody);
    }
    if (path === '/slow-drip') {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      let n = 0;
      const t = setInterval(() => {
        if (++n > 20 || res.destroyed) {
          clearInterval(t);
          return res.end();
        }
        res.write('x');
      }, 50);
      return undefined;
    }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    return res.end(JSON.stringify({ path, method: req.method }));
  });
  // GraphQL subscriptions to this peer end with an error event: it speaks no WebSocket.
  http.on('upgrade', (req, socket) => socket.end('HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n'));
  track(http);

  let next = 0;
  const raw = createTcpServer((socket) => {
    socket.on('error', () => {});
    socket.once('data', () => socket.end(MALFORMED_HEADS[next++ % MALFORMED_HEADS.length]));
  });
  track(raw);

  // Accepts and never speaks: a TLS handshake that never ends.
  const silent = createTcpServer((socket) => socket.on('error', () => {}));
  track(silent);

  const [httpPort, rawPort, silentPort] = [await listen(http), await listen(raw), await listen(silent)];
  return {
    http: `http://127.0.0.1:${httpPort}`,
    raw: `http://127.0.0.1:${rawPort}`,
    tlsStall: `https://127.0.0.1:${silentPort}`,
    ws: `ws://127.0.0.1:${httpPort}/graphql`,
    close() {
      for (const s of sockets) s.destroy();
      http.close();
      raw.close();
      silent.close();
    },
  };
}
