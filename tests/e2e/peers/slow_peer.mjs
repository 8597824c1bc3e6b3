// A loopback HTTP server that answers only after a delay and records, per
// request, when it arrived and when the client closed its socket, so a test
// can see that a client gave up (and when) instead of waiting for the answer.
import http from 'node:http';

/** Starts the server on 127.0.0.1; `seen` fills with {path, arrivedAt, closedAt, answered}. */
export async function startSlowPeer({ delayMs = 10_000 } = {}) {
  const seen = [];
  const server = http.createServer((req, res) => {
    const entry = { path: req.url, arrivedAt: Date.now(), closedAt: null, answered: false };
    seen.push(entry);
    const timer = setTimeout(() => {
      entry.answered = true;
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end('late answer');
    }, delayMs);
    req.socket.once('close', () => {
      entry.closedAt = Date.now();
      clearTimeout(timer);
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    port: server.address().port,
    seen,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
