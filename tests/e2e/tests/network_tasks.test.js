// The host's network tasks in the real program, reached the way the page
// reaches them, through desktopAPI: GraphQL subscriptions against the npm
// graphql-ws server, the OAuth 2.0 sign-in popup against oauth2-mock-server,
// and the signed self-update against a loopback feed signed with minisign.
//
// The update key: the program trusts only the public key compiled into it,
// and there is deliberately no run-time way to name another one (an override,
// even one tied to --automation, would be a second trust anchor in every
// shipped copy). The update tests therefore run a copy of the program in which
// the compiled key, a fixed-length constant, is replaced by a key pair made
// for this run. That costs a file copy instead of a second build, and the
// program under test differs from TIVORO_BIN in those 152 bytes only.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, waitFor, SHELL } from '../lib/harness.js';
import { ARCH, keyPair, programTrusting, sign as signPackage, startFeed } from '../lib/updateFeed.js';

const PEERS = fileURLToPath(new URL('../../peers/', import.meta.url));
const APP_JSON = JSON.parse(readFileSync(new URL('../../../config/app.json', import.meta.url), 'utf8'));

const noAnimations = ({ dirs }) => {
  mkdirSync(join(dirs.config, 'gtk-3.0'), { recursive: true });
  writeFileSync(join(dirs.config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n');
};

/** Starts a Node peer of tests/peers; answers its first JSON line and the lines it prints later. */
async function startPeer(script, args = []) {
  const child = spawn(process.execPath, [join(PEERS, script), ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = [];
  let buffered = '';
  child.stdout.on('data', (chunk) => {
    buffered += chunk;
    let nl;
    while ((nl = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, nl);
      buffered = buffered.slice(nl + 1);
      try {
        lines.push(JSON.parse(line));
      } catch {
        // not ours
      }
    }
  });
  let first;
  try {
    first = await waitFor(() => lines[0], { what: `${script} to listen`, timeoutMs: 15_000 });
  } catch (err) {
    child.kill('SIGKILL');
    throw err;
  }
  return {
    first,
    lines,
    waitLine: (pred, what) => waitFor(() => lines.find(pred), { what, timeoutMs: 10_000 }),
    close: () => new Promise((r) => (child.exitCode !== null ? r() : (child.once('exit', r), child.kill('SIGTERM')))),
  };
}

/**
 * Registers `methods` (desktopAPI event methods) in the page; every event goes
 * to the array window[name] as {event, payload}.
 */
function recordEvents(app, name, methods) {
  return app.execute(
    `const [name, methods] = arguments;
     window[name] = [];
     for (const m of methods) window.desktopAPI[m]((payload) => window[name].push({ event: m, payload }));
     return true;`,
    name,
    methods,
  );
}

/** Waits inside the page until window[name] holds an entry that `test` (a function's source) accepts. */
async function waitInPage(app, name, testSource, { timeoutMs = 20_000 } = {}) {
  const out = await app.executeAsync(
    `const [name, source, limit, done] = arguments;
     const accept = eval(source);
     const deadline = Date.now() + limit;
     const tick = () => {
       const list = window[name] ?? [];
       if (list.some(accept)) return done({ ok: true, list });
       if (Date.now() > deadline) return done({ ok: false, list });
       setTimeout(tick, 50);
     };
     tick();`,
    name,
    testSource,
    timeoutMs,
  );
  assert.ok(out.ok, `nothing matched ${testSource} in ${name}: ${JSON.stringify(out.list).slice(0, 2000)}`);
  return out.list;
}

/** Calls a desktopAPI method in the page: {ok, value} or {ok: false, error}. */
function callApi(app, method, ...params) {
  return app.executeAsync(
    `const [method, params, done] = arguments;
     window.desktopAPI[method](...params).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error: String(error) }));`,
    method,
    params,
  );
}

describe('GraphQL subscriptions and the sign-in window', () => {
  let app;
  before(async () => {
    app = await launch('network-tasks', { beforeStart: noAnimations });
    await app.waitForSelector(SHELL);
    await recordEvents(app, '__gql', ['onGraphQLSubscriptionMessage']);
  });
  after(() => app?.close());

  const COUNTDOWN = 'subscription Count($from: Int!, $delay: Int) { countdown(from: $from, delayMs: $delay) }';

  test('a countdown of 3 gives connected, three data and complete; unsubscribing ends it at the server', async (t) => {
    const server = await startPeer('graphql_ws_server.mjs');
    t.after(() => server.close());
    const url = `ws://127.0.0.1:${server.first.port}/graphql`;

    const answer = await callApi(app, 'graphqlSubscribe', {
      requestId: 'e2e-count',
      url,
      query: COUNTDOWN,
      variables: { from: 3 },
      operationName: 'Count',
    });
    assert.deepEqual(answer, { ok: true, value: { ok: true } });
    const list = await waitInPage(app, '__gql', `(e) => e.payload.requestId === 'e2e-count' && e.payload.type === 'complete'`);
    const mine = list.filter((e) => e.payload.requestId === 'e2e-count').map((e) => e.payload);
    assert.deepEqual(mine.map((m) => m.type), ['connected', 'data', 'data', 'data', 'complete']);
    assert.deepEqual(mine.slice(1, 4).map((m) => m.payload), [3, 2, 1].map((n) => ({ data: { countdown: n } })));
    const upgrade = await server.waitLine((l) => l.event === 'upgrade', 'the upgrade');
    assert.equal(upgrade.protocol, 'graphql-transport-ws');

    // A long one, stopped by the page.
    assert.deepEqual(
      await callApi(app, 'graphqlSubscribe', { requestId: 'e2e-long', url, query: COUNTDOWN, variables: { from: 100000, delay: 20 } }),
      { ok: true, value: { ok: true } },
    );
    await waitInPage(app, '__gql', `(e) => e.payload.requestId === 'e2e-long' && e.payload.type === 'data'`);
    const subscribed = await server.waitLine((l) => l.event === 'subscribe' && l.payload.variables?.from === 100000, 'the long subscribe');
    assert.deepEqual(await callApi(app, 'graphqlUnsubscribe', 'e2e-long'), { ok: true, value: { ok: true } });
    const complete = await server.waitLine(
      (l) => l.event === 'client-message' && l.message.type === 'complete' && l.message.id === subscribed.id,
      'the complete message at the server',
    );
    assert.ok(complete);
    await server.waitLine((l) => l.event === 'ended' && l.from === 100000, 'the server-side subscription to end');
    // Nothing more arrives, and stopping is neither an error nor a disconnect.
    const count = () => app.execute(`return window.__gql.filter((e) => e.payload.requestId === 'e2e-long').map((e) => e.payload.type);`);
    await new Promise((r) => setTimeout(r, 300));
    const settled = await count();
    await new Promise((r) => setTimeout(r, 400));
    assert.deepEqual(await count(), settled);
    assert.ok(settled.every((type) => type === 'connected' || type === 'data'), settled.join());
  });

  describe('OAuth 2.0 sign-in', () => {
    let provider;
    before(async () => {
      provider = await startPeer('oauth_provider.mjs');
    });
    after(() => provider?.close());

    const popups = () => app.windowsTitled('Sign in');
    const exists = async (id) => {
      try {
        await app.x('xwininfo', '-id', id);
        return true;
      } catch {
        return false;
      }
    };

    test('the popup reaches the redirect: the answer carries code and state, and the window is gone', async () => {
      const { provider: issuer, pages } = provider.first;
      const redirectUri = `${pages}/oauth-callback`;
      const authorize = `${issuer}/authorize?response_type=code&client_id=tivoro&state=e2e-state&redirect_uri=${encodeURIComponent(redirectUri)}`;
      // A page that holds the popup open for a moment, then goes on to the provider.
      const start = `${pages}/js-nav?ms=2500&to=${encodeURIComponent(authorize)}`;
      await app.execute(
        `window.__signIn = window.desktopAPI.oauth2Authorize({ authorizationUrl: arguments[0], redirectUri: arguments[1] })
           .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
         return true;`,
        start,
        redirectUri,
      );
      const [id] = await waitFor(async () => {
        const found = await popups();
        return found.length ? found : null;
      }, { what: 'the sign-in popup' });
      assert.match(await app.property(id, 'WM_WINDOW_ROLE'), /"oauth2-popup"/);
      const { width, height } = await app.geometry(id);
      assert.deepEqual({ width, height }, { width: 600, height: 700 });

      const outcome = await app.executeAsync('window.__signIn.then(arguments[0]);');
      assert.ok(outcome.ok, outcome.error);
      assert.equal(typeof outcome.value.code, 'string');
      assert.ok(outcome.value.code.length > 0);
      assert.equal(outcome.value.state, 'e2e-state');
      assert.equal(outcome.value.error, null);
      assert.ok(outcome.value.redirectUrl.startsWith(`${redirectUri}?code=`), outcome.value.redirectUrl);
      await waitFor(async () => !(await exists(id)) && (await popups()).length === 0, { what: 'the popup to be gone' });
      // The redirect itself is never loaded.
      assert.ok(!provider.lines.some((l) => l.event === 'page' && l.path === '/oauth-callback'));
    });

    test('a sign-in page that closes itself answers window_closed', async () => {
      const { pages } = provider.first;
      const answer = await callApi(app, 'oauth2Authorize', {
        authorizationUrl: `${pages}/close-self`,
        redirectUri: `${pages}/oauth-callback`,
      });
      assert.deepEqual(answer, { ok: true, value: { error: 'window_closed' } });
      await waitFor(async () => (await popups()).length === 0, { what: 'the popup to be gone' });
    });
  });
});

describe('signed updates from a loopback feed', () => {
  const UPDATE_EVENTS = ['onCheckingForUpdate', 'onUpdateAvailable', 'onUpdateNotAvailable', 'onDownloadProgress', 'onUpdateDownloaded', 'onUpdateError'];
  const OLD_PROGRAM = Buffer.concat([Buffer.from('\x7fELF', 'latin1'), Buffer.from('the installed copy')]);
  let dir;
  let app;
  let feed;
  let target;
  let hits;
  let served;
  const sign = (pkg, key) => signPackage(dir, pkg, key);
  const offer = (version, signature) => feed.offer(version, signature);
  const installed = () => readFileSync(target);
  const clear = () => app.execute('window.__upd.length = 0; return true;');
  const names = (list) => list.map((e) => e.event);

  let trusted;
  let foreign;
  let pkg;

  before(async () => {
    assert.ok(ARCH, `no release architecture for ${process.arch}`);
    dir = mkdtempSync(join(tmpdir(), 'tivoro-e2e-updates-'));
    trusted = keyPair(dir, 'trusted');
    foreign = keyPair(dir, 'foreign');
    const bin2 = programTrusting(dir, trusted.pub);

    mkdirSync(join(dir, 'install'), { mode: 0o700 });
    target = join(dir, 'install', 'Tivoro.AppImage');
    writeFileSync(target, OLD_PROGRAM, { mode: 0o755 });

    pkg = Buffer.concat([Buffer.from('\x7fELF', 'latin1'), randomBytes(2 * 1024 * 1024)]);
    feed = await startFeed();
    ({ hits, served } = feed);
    offer('1.2.0', sign(pkg, trusted.key));
    served.pkg = pkg;

    app = await launch('network-updates', {
      bin: bin2,
      beforeStart: (a) => {
        noAnimations(a);
        // Surrounding white space and trailing slashes are trimmed off the base.
        a.env.DO_SPACES_CDN_URL = `  ${feed.base}//  `;
        a.env.APPIMAGE = target;
      },
    });
    await app.waitForSelector(SHELL);
    await recordEvents(app, '__upd', UPDATE_EVENTS);
  });
  after(async () => {
    await app?.close();
    await feed?.close();
    if (dir && !process.env.TIVORO_E2E_KEEP) rmSync(dir, { recursive: true, force: true });
  });

  test('the silent check at start reads the feed for this system', async () => {
    await waitFor(() => hits.includes(`/releases/linux/${ARCH}/latest.json`), { what: 'the check at start', timeoutMs: 15_000 });
    await new Promise((r) => setTimeout(r, 300));
    assert.ok(!hits.includes('/pkg/Tivoro.AppImage'), 'a check downloads nothing');
  });

  test('an older or equal version is up to date', async () => {
    for (const version of ['1.0.0', APP_JSON.version]) {
      offer(version, sign(pkg, trusted.key));
      await clear();
      assert.deepEqual(await callApi(app, 'checkForUpdates'), { ok: true, value: { upToDate: true } }, version);
      const list = await waitInPage(app, '__upd', `(e) => e.event === 'onUpdateNotAvailable'`);
      assert.deepEqual(names(list), ['onCheckingForUpdate', 'onUpdateNotAvailable']);
      assert.deepEqual(list[1].payload, {});
      assert.deepEqual(await callApi(app, 'downloadUpdate'), { ok: true, value: { upToDate: true } }, version);
    }
    assert.ok(!hits.includes('/pkg/Tivoro.AppImage'));
    assert.deepEqual(installed(), OLD_PROGRAM);
  });

  test('a newer version is offered', async () => {
    offer('1.2.0', sign(pkg, trusted.key));
    await clear();
    const info = {
      currentVersion: APP_JSON.version,
      notes: 'Signed at test time.',
      releaseNotesUrl: APP_JSON.releaseNotesUrl,
      version: '1.2.0',
    };
    assert.deepEqual(await callApi(app, 'checkForUpdates'), { ok: true, value: info });
    const list = await waitInPage(app, '__upd', `(e) => e.event === 'onUpdateAvailable'`);
    assert.deepEqual(names(list), ['onCheckingForUpdate', 'onUpdateAvailable']);
    assert.deepEqual(list[1].payload, info);
  });

  test('a package with a flipped byte, or signed by another key, gives update-error and installs nothing', async () => {
    const flipped = Buffer.from(pkg);
    flipped[flipped.length >> 1] ^= 0x01;
    const cases = [
      { name: 'flipped byte', signature: sign(pkg, trusted.key), bytes: flipped, detail: /does not match/ },
      { name: 'another key', signature: sign(pkg, foreign.key), bytes: pkg, detail: /another key/ },
    ];
    for (const c of cases) {
      offer('1.2.0', c.signature);
      served.pkg = c.bytes;
      await clear();
      const answer = await callApi(app, 'downloadUpdate');
      assert.equal(answer.value?.version, '1.2.0', `${c.name}: ${JSON.stringify(answer)}`);
      const list = await waitInPage(app, '__upd', `(e) => e.event === 'onUpdateError'`);
      const error = list.find((e) => e.event === 'onUpdateError').payload;
      assert.equal(error.friendly, 'Download failed.', c.name);
      assert.match(error.detail, c.detail, c.name);
      assert.ok(names(list).includes('onDownloadProgress'), `${c.name}: the package was fetched`);
      assert.ok(!names(list).includes('onUpdateDownloaded'), c.name);
      assert.deepEqual(installed(), OLD_PROGRAM, c.name);
      assert.deepEqual(await callApi(app, 'installUpdate'), { ok: true, value: null }, c.name);
    }
    served.pkg = pkg;
  });

  test('a newer signed version is downloaded with progress, verified and installed; a second download answers inProgress', async () => {
    offer('1.2.0', sign(pkg, trusted.key));
    served.pkg = pkg;
    await clear();
    const before = hits.filter((h) => h === '/pkg/Tivoro.AppImage').length;
    const answers = await app.executeAsync(
      `const done = arguments[0];
       const d = window.desktopAPI;
       d.downloadUpdate().then(async (first) => done({ first, second: await d.downloadUpdate() }), (e) => done({ error: String(e) }));`,
    );
    assert.equal(answers.first?.version, '1.2.0', JSON.stringify(answers));
    assert.deepEqual(answers.second, { inProgress: true });

    const list = await waitInPage(app, '__upd', `(e) => e.event === 'onUpdateDownloaded' || e.event === 'onUpdateError'`, {
      timeoutMs: 25_000,
    });
    const seen = names(list);
    assert.equal(seen[0], 'onUpdateAvailable');
    assert.equal(seen.at(-1), 'onUpdateDownloaded', JSON.stringify(list.filter((e) => e.event === 'onUpdateError')));
    assert.ok(seen.slice(1, -1).every((n) => n === 'onDownloadProgress'), seen.join());
    const progress = list.filter((e) => e.event === 'onDownloadProgress').map((e) => e.payload);
    assert.ok(progress.length >= 2, `progress events: ${progress.length}`);
    let last = 0;
    for (const p of progress) {
      assert.ok(p.transferred > last);
      last = p.transferred;
      assert.equal(p.total, pkg.length);
      assert.equal(p.bytesPerSecond, 0);
    }
    assert.equal(last, pkg.length);
    assert.equal(progress.at(-1).percent, 100);
    assert.deepEqual(list.at(-1).payload, {
      notes: 'Signed at test time.',
      releaseNotesUrl: APP_JSON.releaseNotesUrl,
      version: '1.2.0',
    });

    assert.ok(installed().equals(pkg), 'the installed program is the verified package');
    assert.equal(statSync(target).mode & 0o777, 0o755);
    assert.equal(hits.filter((h) => h === '/pkg/Tivoro.AppImage').length - before, 1, 'the package was fetched once');
  });
});
