// An OAuth 2.0 provider on loopback for the host tests (oauth2-mock-server),
// plus a few plain pages a sign-in window may meet on the way.
// Prints {"provider": URL, "pages": URL} once both listen.
import http from 'node:http';
import { OAuth2Server } from 'oauth2-mock-server';

const provider = new OAuth2Server();
await provider.issuer.keys.generate('RS256');

// ?scenario=dup-code makes the redirect carry the code twice, the second one encoded.
provider.service.on('beforeAuthorizeRedirect', (redirect, req) => {
  if (req.query.scenario === 'dup-code') {
    const state = redirect.url.searchParams.get('state');
    redirect.url.search = `?code=a&code=b%2Bc+d&state=${encodeURIComponent(state ?? '')}`;
  }
});
await provider.start(0, '127.0.0.1');

const page = (body) => `<!doctype html><html><head><title>Sign in</title></head><body>${body}</body></html>`;
const pages = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const to = url.searchParams.get('to') ?? '';
  // ?ms=N holds a scripted navigation for N ms, long enough to watch the window from outside.
  const ms = Math.min(Number(url.searchParams.get('ms')) || 50, 10_000);
  const routes = {
    '/close-self': page('<p>Closing</p><script>setTimeout(() => window.close(), 50)</script>'),
    '/stall': page('<p>Waiting for you to sign in</p>'),
    '/js-nav': page(`<script>setTimeout(() => { location.href = ${JSON.stringify(to)}; }, ${ms})</script>`),
    '/open-window': page(`<script>setTimeout(() => { window.open(${JSON.stringify(to)}); }, 50)</script>`),
    '/callback': page(`<p>A sign-in page on another port</p><script>setTimeout(() => { location.href = ${JSON.stringify(to)}; }, 50)</script>`),
  };
  const body = routes[url.pathname];
  process.stdout.write(JSON.stringify({ event: 'page', path: url.pathname }) + '\n');
  res.writeHead(body ? 200 : 404, { 'content-type': 'text/html; charset=utf-8' });
  res.end(body ?? 'not found');
});
pages.listen(0, '127.0.0.1', () => {
  process.stdout.write(
    JSON.stringify({ provider: provider.issuer.url, pages: `http://127.0.0.1:${pages.address().port}` }) + '\n',
  );
});
process.on('SIGTERM', () => process.exit(0));
