// The embedded page in the real web view: first render, context menu,
// navigation lock and content security policy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launch, waitFor, SHELL } from '../lib/harness.js';
import { decodePng, pixelsUnlikeBackground } from '../lib/png.js';

let app;
let peer;
const peerHits = [];

before(async () => {
  // A loopback server of another origin: the page's own requests may reach it, its scripts may not run.
  peer = createServer((req, res) => {
    peerHits.push(req.url);
    res.setHeader('access-control-allow-origin', '*');
    if (req.url === '/x.js') {
      res.setHeader('content-type', 'text/javascript');
      res.end('window.__injected = true;');
    } else {
      res.end('pong');
    }
  });
  await new Promise((r) => peer.listen(0, '127.0.0.1', r));
  app = await launch('page');
});
after(async () => {
  await app?.close();
  peer?.close();
});

const nextFrames = `const [done] = arguments; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`;

test('shows the application shell in place of the skeleton; the screenshot is kept', async () => {
  await app.waitForSelector(SHELL);
  assert.equal(await app.execute('return document.querySelector(\'[data-testid="app-skeleton"]\');'), null);

  await app.executeAsync(nextFrames);
  const path = await app.saveScreenshot('shell');
  const picture = decodePng(await app.session.screenshot());
  assert.deepEqual([picture.width, picture.height], [1400, 900]);
  assert.ok(pixelsUnlikeBackground(picture) > 200, `the screenshot in ${path} shows next to nothing`);
});

// The skeleton is markup of the served page, so it is drawn before any script has run;
// the shell's first commit replaces it.
test('the served page holds the skeleton; the application shell replaces it', async () => {
  await app.waitForSelector(SHELL);

  // The first render is over by the time a session exists, so replay it: the
  // built main script runs again in a same-origin frame we watch from the start,
  // whose root holds what the served page's root holds.
  const seen = await app.executeAsync(`const [finish] = arguments;
    const main = document.querySelector('script[type=module]').src;
    fetch('/index.html').then((answer) => answer.text()).then((html) => {
      const served = new DOMParser().parseFromString(html, 'text/html').getElementById('root');
      const frame = document.createElement('iframe');
      // In view, but unseen: a frame out of view may get no animation frames.
      frame.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;border:0;opacity:0;pointer-events:none';
      document.body.append(frame);
      const doc = frame.contentDocument;
      const root = doc.createElement('div');
      root.id = 'root';
      root.innerHTML = served ? served.innerHTML : '';
      doc.body.append(root);
      const seen = [];
      let over = false;
      const done = (result) => {
        if (over) return;
        over = true;
        frame.remove();
        finish(result);
      };
      const look = () => {
        const ids = [...root.querySelectorAll(':scope > [data-testid]')].map((el) => el.dataset.testid);
        for (const id of ids) if (seen.at(-1) !== id) seen.push(id);
        if (ids.includes('app-shell')) done(seen);
      };
      look();
      new MutationObserver(look).observe(root, { childList: true });
      const script = doc.createElement('script');
      script.type = 'module';
      script.src = main;
      script.onerror = () => done('the main script did not load');
      doc.head.append(script);
      setTimeout(() => done(seen), 10000);
    }, (error) => finish(String(error)));`);
  assert.deepEqual(seen, ['app-skeleton', 'app-shell']);
});

// Without compositing each step of the sweep would be painted on the page's thread, beside the start-up's scripts.
test('the skeleton sweeps only where the page does not paint on its own thread', async () => {
  const seen = await app.execute(`const block = document.createElement('div');
    block.className = 'skeleton-block';
    document.body.append(block);
    const name = getComputedStyle(block).animationName;
    block.remove();
    return [document.documentElement.dataset.painting ?? null, name];`);
  assert.deepEqual(seen, seen[0] === 'software' ? ['software', 'none'] : [null, 'skeleton-sweep']);
});

test('cancels every contextmenu event, synthetic or a real right-click', async () => {
  const synthetic = await app.execute(`
    const input = document.createElement('input');
    document.body.append(input);
    const results = [document.body, input].map((target) => {
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
      target.dispatchEvent(e);
      return e.defaultPrevented;
    });
    input.remove();
    return results;`);
  assert.deepEqual(synthetic, [true, true]);

  await app.execute(`window.__menus = [];
    window.addEventListener('contextmenu', (e) => window.__menus.push(e.defaultPrevented));`);
  const [win] = await app.windowsTitled('Tivoro');
  await app.x('xdotool', 'mousemove', '--window', win, '700', '450', 'click', '3');
  const menus = await waitFor(() => app.execute('return window.__menus.length && window.__menus;'), { what: 'the right-click' });
  assert.deepEqual(menus, [true]);
  assert.deepEqual(await app.windowsTitled('Tivoro'), [win]);
});

test('navigation away from the own origin is refused', async () => {
  const start = await app.session.url();
  assert.equal(start, 'tivoro://localhost/index.html');
  await app.execute('window.__samePage = true; location.href = "https://example.com";');
  await app.execute('window.open("https://example.com/popup");');
  // A refused navigation leaves no trace, so allow one the time to happen.
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(await app.session.url(), start);
  assert.deepEqual(await app.execute('return [location.origin, window.__samePage];'), ['tivoro://localhost', true]);
  assert.equal((await app.windowsTitled('Tivoro')).length, 1);
});

test('sends the policy of the meta element as a header, and runs no script of another origin', async () => {
  const { header, meta, status } = await app.executeAsync(`const [done] = arguments;
    fetch('/index.html').then((r) => done({
      status: r.status,
      header: r.headers.get('content-security-policy'),
      meta: document.querySelector('meta[http-equiv="Content-Security-Policy"]').content,
    }), (e) => done({ status: String(e) }));`);
  assert.equal(status, 200);
  assert.equal(header, meta);
  assert.match(header, /script-src 'self' 'unsafe-eval';/);

  const origin = `http://127.0.0.1:${peer.address().port}`;
  // The page's own requests to any http(s) address are allowed...
  const pong = await app.executeAsync(`const [url, done] = arguments;
    fetch(url).then((r) => r.text()).then(done, (e) => done(String(e)));`, `${origin}/ping`);
  assert.equal(pong, 'pong');

  // ...but a script element pointing there is blocked before it is fetched.
  const outcome = await app.executeAsync(`const [url, done] = arguments;
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
    const s = document.createElement('script');
    s.src = url;
    const finish = (how) => setTimeout(() => done({ how, ran: window.__injected === true, violations }), 200);
    s.onload = () => finish('loaded');
    s.onerror = () => finish('error');
    document.head.append(s);`, `${origin}/x.js`);
  assert.equal(outcome.ran, false);
  assert.equal(outcome.how, 'error');
  assert.ok(outcome.violations.includes('script-src-elem'), JSON.stringify(outcome));
  assert.ok(!peerHits.includes('/x.js'), 'the blocked script was still fetched');
});
