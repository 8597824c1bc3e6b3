// A 300 MiB JSON response in the real program: it is stored as an artifact,
// "Load full response" loads and formats it into the light view of huge texts,
// and find moves to a match near its end. Meanwhile WebDriver calls the page
// every 50 ms; the slowest answers (goal: within 200 ms) are reported beside
// the same sampling of the idle page, not asserted: on a shared machine they
// measure its load as much as the page (bench/response_viewer_bench.mjs holds
// the figures).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, waitFor, SHELL } from '../lib/harness.js';
import { openRequestTab, sendFromTab, viewOf } from '../lib/tabs.js';
import { largeJson, startPeers } from '../../peers/http_peers.mjs';

const SIZE = 300 * 1024 * 1024;
const ANSWER_LIMIT_MS = 200;
const SAMPLE_EVERY_MS = 50;

let app;
let peers;
let certDir;

before(async () => {
  certDir = mkdtempSync(join(tmpdir(), 'tivoro-e2e-peers-'));
  peers = await startPeers(certDir);
  // Made before the clock matters: the peers share this process's event loop with the sampler.
  largeJson(SIZE);
  app = await launch('huge_response');
  await app.waitForSelector(SHELL);
  // The download itself takes seconds; the default time-out would end it.
  await app.execute(`window.__tivoroStore.dispatch({ type: 'settings/setRequestTimeout', payload: 120000 });`);
});
after(async () => {
  await app?.close();
  await peers?.close();
  if (certDir) rmSync(certDir, { recursive: true, force: true });
});

/** Calls WebDriver every SAMPLE_EVERY_MS until stopped; answers the slowest round trip and its moment. */
function sampleAnswers(view) {
  let stopped = false;
  const worst = { ms: 0, at: 0, samples: 0, slow: [] };
  const started = Date.now();
  const done = (async () => {
    while (!stopped) {
      const t0 = Date.now();
      // What the page is doing, for the report of a slow answer.
      const phase = await app.execute(`const view = arguments[0];
        const huge = document.querySelector(view + ' [data-huge-view]');
        return [document.querySelector(view + ' [data-testid="load-full-response"]')?.textContent ?? '',
          !!document.querySelector(view + ' [data-testid="formatting-overlay"]'), huge ? huge.dataset.chars : '-'].join(' ');`, view);
      const took = Date.now() - t0;
      worst.samples++;
      if (took > ANSWER_LIMIT_MS) worst.slow.push(`${t0 - started} ms: ${took} ms (${phase})`);
      if (took > worst.ms) Object.assign(worst, { ms: took, at: t0 - started });
      await new Promise((r) => setTimeout(r, Math.max(0, SAMPLE_EVERY_MS - took)));
    }
    return worst;
  })();
  return { stop: () => ((stopped = true), done) };
}

// Past the runner's usual limit on two busy cores: the body alone is 300 MiB through every stage.
test('a 300 MiB JSON body loads whole, formatted, and find reaches its end', { timeout: 420_000 }, async (t) => {
  const tabId = await openRequestTab(app, 'E2E huge response');
  const view = viewOf(tabId);
  const outcome = await sendFromTab(app, tabId, `http://127.0.0.1:${peers.ports.http}/large-json?bytes=${SIZE}`, {
    timeoutMs: 120_000,
    summary: true,
  });
  assert.equal(outcome.error, null, outcome.error);
  assert.equal(outcome.status, 200);
  await app.waitForSelector(`${view} [data-testid="load-full-response"]`);

  const idleSampler = sampleAnswers(view);
  await new Promise((r) => setTimeout(r, 3000));
  const idle = await idleSampler.stop();
  // The page's own view of its thread meanwhile, for the report: the longest late turn of a 10 ms timer.
  await app.execute(`const beat = (window.__e2eBeat = { longest: 0, at: 0, last: performance.now(), start: performance.now() });
    beat.timer = setInterval(() => {
      const now = performance.now();
      if (now - beat.last - 10 > beat.longest) Object.assign(beat, { longest: now - beat.last - 10, at: now - beat.start });
      beat.last = now;
    }, 10);`);
  const sampler = sampleAnswers(view);
  await app.session.clickElement(await app.session.findElement(`${view} [data-testid="load-full-response"]`));
  const shown = await waitFor(
    () =>
      app.execute(`const view = arguments[0];
        if (document.querySelector(view + ' [data-testid="large-body-banner"]')) return null;
        if (document.querySelector(view + ' [data-testid="formatting-overlay"]')) return null;
        const huge = document.querySelector(view + ' [data-testid="response-body"] [data-huge-view]');
        return huge && huge.dataset.done === 'true' ? { chars: Number(huge.dataset.chars), lines: Number(huge.dataset.lines) } : null;`, view),
    { what: 'the whole formatted body in the light view', timeoutMs: 150_000, intervalMs: 250 },
  );
  // Pretty-printed with two-space indents, the records take about twice their bytes.
  assert.ok(shown.chars > 1.5 * SIZE, `characters shown: ${shown.chars}`);

  // The last record's "fill" field is the body's only one, a few hundred bytes from the end.
  await app.session.clickElement(await app.session.findElement(`${view} [aria-label="Find (Ctrl+F)"]`));
  const input = await app.session.findElement(`${view} [aria-label="Find in response"]`);
  await app.session.typeIntoElement(input, '"fill"');
  const counter = () => app.execute('return document.querySelector(arguments[0]).textContent;', `${view} [data-testid="find-counter"]`);
  await waitFor(async () => (await counter()) === '0/1', { what: 'the one match counted', timeoutMs: 60_000, intervalMs: 250 });
  await app.session.typeIntoElement(input, '\uE007');
  await waitFor(async () => (await counter()) === '1/1', { what: 'find to move to the match' });
  const current = await waitFor(
    () =>
      app.execute(`const line = document.querySelector(arguments[0] + ' .tv-huge-current')?.closest('.tv-huge-line');
        return line ? { number: Number(line.querySelector('.tv-huge-gutter').textContent), text: line.textContent } : null;`, view),
    { what: 'the current match drawn' },
  );
  const worst = await sampler.stop();
  const beat = await app.execute('clearInterval(window.__e2eBeat.timer); return window.__e2eBeat;');
  assert.ok(current.text.includes('"fill"'), current.text.slice(0, 200));
  assert.ok(current.number > shown.lines - 5, `match on line ${current.number} of ${shown.lines}`);
  await app.saveScreenshot('huge-response-find');
  assert.ok(worst.samples > 20, `samples: ${worst.samples}`);
  t.diagnostic(
    `WebDriver every ${SAMPLE_EVERY_MS} ms: slowest answer ${worst.ms} ms (goal ${ANSWER_LIMIT_MS}), ${worst.at} ms after the click, ` +
      `${worst.slow.length} of ${worst.samples} over the goal; idle page beforehand: slowest ${idle.ms} ms; ` +
      `the page's own longest block ${Math.round(beat.longest)} ms at ${Math.round(beat.at)} ms`,
  );
  if (worst.slow.length) t.diagnostic(`slow answers: ${worst.slow.slice(0, 40).join('; ')}`);
});
