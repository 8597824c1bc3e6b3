// Variable resolution and request building throughput.
// Run: node bench/requests_bench.mjs   (goal: under 5 µs per resolved text)
//
// Bundles ui/requests/builders.ts with the page's own bundler, then times
// 10,000 resolved texts with five placeholders each, 10,000 texts without
// placeholders, and 10,000 built requests (URL, headers, body).
import { loadUiModules } from './bundle_ui.mjs';

const COUNT = 10_000;
const ROUNDS = 5;

function time(label, run) {
  // Best of a few rounds, after a warm-up, so one collection pause does not decide.
  run();
  let best = Infinity;
  for (let round = 0; round < ROUNDS; round++) {
    const start = process.hrtime.bigint();
    run();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e3);
  }
  const perItem = best / COUNT;
  console.log(`${label.padEnd(44)} ${perItem.toFixed(3).padStart(8)} µs/item  (${(best / 1e3).toFixed(1)} ms per ${COUNT})`);
  return perItem;
}

// The leaf modules only, as a worker would import them (no store).
const m = await loadUiModules(['requests/variables.ts', 'requests/builders.ts']);

const variables = (prefix, n) =>
  Array.from({ length: n }, (_, i) => ({ id: `${prefix}${i}`, key: `${prefix}${i}`, value: `value-${prefix}-${i}`, enabled: true }));
const environment = {
  id: 'env',
  name: 'Bench',
  variables: [
    ...variables('env', 20),
    { id: 'base', key: 'baseUrl', value: 'https://{{host}}/v1', enabled: true },
    { id: 'host', key: 'host', value: 'api.example.test', enabled: true },
  ],
};
const collectionVariables = variables('col', 10);
const context = { globalVariables: variables('glob', 10) };

const texts = Array.from(
  { length: COUNT },
  (_, i) => `item ${i}: {{env${i % 20}}} / {{col${i % 10}}} / {{glob${i % 10}}} / {{baseUrl}} / {{ missing }}`,
);
const plainTexts = Array.from({ length: COUNT }, (_, i) => `plain text number ${i} with no placeholders at all`);

const requests = Array.from({ length: COUNT }, (_, i) => ({
  id: `r${i}`,
  name: `Request ${i}`,
  method: 'POST',
  url: `{{baseUrl}}/users/:userId/items?page=${i}&q=a%20b`,
  params: [
    { id: 'p1', key: 'page', value: String(i), enabled: true },
    { id: 'p2', key: 'q', value: 'a b', enabled: true },
    { id: 'p3', key: 'token', value: '{{env3}}', enabled: true },
  ],
  pathParams: [{ id: 'pp', key: 'userId', value: '{{col2}}', enabled: true }],
  headers: [
    { id: 'h1', key: 'Accept', value: 'application/json', enabled: true },
    { id: 'h2', key: 'X-Trace', value: '{{$guid}}', enabled: true },
  ],
  body: { type: 'raw', subType: 'json', content: `{\n  "id": 12345678901234567890,\n  "name": "{{glob1}}",\n  "n": ${i}\n}` },
  auth: { type: 'bearer', bearer: { token: '{{env7}}' } },
}));

let sink = 0;
const resolved = time('resolveVariables, 5 placeholders', () => {
  for (const text of texts) sink += m.resolveVariables(text, environment, collectionVariables, context).length;
});
const resolver = m.createRequestResolver(environment, collectionVariables, context);
time('replaceIn on one resolver, 5 placeholders', () => {
  for (const text of texts) sink += resolver.replaceIn(text).length;
});
time('resolveVariables, no "{{"', () => {
  for (const text of plainTexts) sink += m.resolveVariables(text, environment, collectionVariables, context).length;
});
time('build request (URL, headers, body)', () => {
  for (const request of requests) {
    const url = m.buildRequestUrl(request, environment, collectionVariables, context);
    const headers = m.buildRequestHeaders(request, environment, collectionVariables, context);
    const { wireBody } = m.buildRequestBody(request, headers, environment, collectionVariables, context);
    sink += url.href.length + (typeof wireBody === 'string' ? wireBody.length : 0);
  }
});
time('buildRequestParts (one resolver per request)', () => {
  for (const request of requests) sink += m.buildRequestParts(request, environment, collectionVariables, context).url.href.length;
});

console.log(`goal: under 5 µs per resolved text — ${resolved < 5 ? 'met' : 'NOT met'} (${resolved.toFixed(3)} µs)`);
if (sink === 0) console.log('');
