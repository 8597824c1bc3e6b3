// Formatting a 100 MiB JSON response: the page's formatter in-thread and
// through the formatter worker, beside `jq .` on the same file in the same run.
// Run: node --max-old-space-size=8192 bench/response_formatter_bench.mjs [file.json]
// Goal: formatted within 2× of jq; on the worker path no main-thread block over 100 ms.
//
// Bundles ui/response with the page's own bundler; the worker runs in a Node
// worker thread behind a small `self` shim, so it is the same module the page
// starts. Without a file argument a 100 MiB JSON file is generated in a
// temporary folder.
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync, createWriteStream } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { Worker } from 'node:worker_threads';

const uiDir = fileURLToPath(new URL('../ui/', import.meta.url));
const require = createRequire(join(uiDir, 'package.json'));
const { rolldown } = await import(pathToFileURL(require.resolve('rolldown')).href);

const TARGET_BYTES = 100 * 1024 * 1024;
const dir = mkdtempSync(join(tmpdir(), 'tivoro-format-bench-'));

async function bundle(input, name) {
  const build = await rolldown({ input: join(uiDir, input), platform: 'node', logLevel: 'silent' });
  const { output } = await build.generate({ format: 'esm' });
  const file = join(dir, name);
  writeFileSync(file, output[0].code);
  return file;
}

/** Records of a typical API list: ids, texts with non-ASCII letters, nested objects, big integers. */
async function generate(file) {
  const out = createWriteStream(file);
  const write = (text) => new Promise((resolve) => (out.write(text) ? resolve() : out.once('drain', resolve)));
  let size = 0;
  let i = 0;
  await write('{"items":[');
  size += 10;
  while (size < TARGET_BYTES - 300) {
    const item =
      `${i ? ',' : ''}{"id":${i},"uuid":"${i.toString(16).padStart(8, '0')}-4e5f-9a1b","name":"Item ${i} — ünïcødé",` +
      `"price":${(i * 1.25).toFixed(2)},"tags":["alpha","beta","gamma"],"active":${i % 2 === 0},` +
      `"owner":{"id":12345678901234567890,"email":"user${i}@example.test","roles":["admin","dev"]},"note":null}`;
    await write(item);
    size += Buffer.byteLength(item);
    i++;
  }
  await write(']}');
  await new Promise((resolve) => out.end(resolve));
}

function best(label, runs, fn) {
  fn(); // warm-up
  let min = Infinity;
  for (let r = 0; r < runs; r++) {
    const start = performance.now();
    fn();
    min = Math.min(min, performance.now() - start);
  }
  return min;
}

const file = process.argv[2] ?? join(dir, 'body.json');
if (!process.argv[2]) await generate(file);
const bytes = statSync(file).size;
console.log(`input: ${(bytes / 1024 / 1024).toFixed(1)} MiB JSON (${file})`);

// jq, the yardstick.
const jqVersion = spawnSync('jq', ['--version'], { encoding: 'utf8' });
let jqMs = null;
if (jqVersion.status === 0) {
  let min = Infinity;
  for (let r = 0; r < 2; r++) {
    const start = performance.now();
    const run = spawnSync('sh', ['-c', `jq . "${file}" > /dev/null`]);
    if (run.status !== 0) throw new Error(`jq failed: ${run.stderr}`);
    min = Math.min(min, performance.now() - start);
  }
  jqMs = min;
  console.log(`jq . (${jqVersion.stdout.trim()})`.padEnd(44), `${jqMs.toFixed(0).padStart(7)} ms`);
} else {
  console.log('jq not found: install the Debian package "jq" for the comparison');
}

const text = readFileSync(file, 'utf8');
const headers = { 'content-type': 'application/json' };

// The pure function, in this thread.
const formatMod = await import(pathToFileURL(await bundle('response/bodyFormat.ts', 'bodyFormat.mjs')).href);
let formattedLength = 0;
const pureMs = best('pure', 2, () => {
  formattedLength = formatMod.formatResponseBody(headers, text).length;
});
console.log('formatResponseBody (page thread)'.padEnd(44), `${pureMs.toFixed(0).padStart(7)} ms`, `→ ${(formattedLength / 1024 / 1024).toFixed(1)} Mi chars`);

// The worker path through the page's own client: the body is encoded and
// transferred piece by piece, the answer comes back as bytes and is decoded
// piece by piece, with turns of the event loop in between.
const workerFile = await bundle('response/responseFormatter.worker.ts', 'worker.mjs');
const shim = join(dir, 'worker-shim.mjs');
writeFileSync(
  shim,
  `import { parentPort } from 'node:worker_threads';
   globalThis.self = { postMessage: (m, t) => parentPort.postMessage(m, t), set onmessage(fn) { parentPort.on('message', (data) => fn({ data })); } };
   await import(${JSON.stringify(pathToFileURL(workerFile).href)});`,
);
const client = await import(pathToFileURL(await bundle('response/formatterClient.ts', 'client.mjs')).href);
let worker = null;
client.setFormatterWorkerFactory(() => {
  worker = new Worker(shim);
  return {
    postMessage: (message, transfer) => worker.postMessage(message, transfer),
    terminate: () => void worker.terminate(),
    addEventListener: (type, listener) => {
      if (type === 'message') worker.on('message', (data) => listener({ data }));
      else if (type === 'error') worker.on('error', (error) => listener({ error }));
    },
  };
});

async function timedWorkerRun(run) {
  // Longest stretch the main thread could not run timers: the page's long task.
  let longest = 0;
  let last = performance.now();
  const ticker = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 2);
  const start = performance.now();
  const payload = await run();
  const ms = performance.now() - start;
  clearInterval(ticker);
  longest = Math.max(longest, performance.now() - last);
  return { ms, payload, longest };
}

await timedWorkerRun(() => client.formatInWorker(headers, '{"warm":[1,2,3]}'));
// What this machine stalls an idle thread for, holding the same heap (collector pauses, the host).
const idle = await timedWorkerRun(() => new Promise((resolve) => setTimeout(resolve, 3000)));
console.log('idle main thread, same heap (3 s)'.padEnd(44), `${''.padStart(7)}   `, `longest block ${idle.longest.toFixed(0)} ms`);
let workerBest = null;
let body = null;
for (let r = 0; r < 2; r++) {
  // A fresh string each round, as a new response would be (distinct content, so
  // the worker's kept body does not apply).
  body = readFileSync(file, 'utf8').replace('{', r % 2 ? '{ ' : '{  ');
  body.charCodeAt(body.length - 1);
  const run = await timedWorkerRun(() => client.formatInWorker(headers, body));
  if (run.payload.length !== formattedLength) throw new Error('worker and page disagree');
  if (!workerBest || run.ms < workerBest.ms) workerBest = run;
}
console.log(
  'formatInWorker (encode, format, decode)'.padEnd(44),
  `${workerBest.ms.toFixed(0).padStart(7)} ms`,
  `longest main-thread block ${workerBest.longest.toFixed(0)} ms`,
);

// The viewer asks for suggestions and filters on the same body it formatted.
const suggest = await timedWorkerRun(() => client.suggestInWorker(body));
console.log('suggestInWorker'.padEnd(44), `${suggest.ms.toFixed(0).padStart(7)} ms`, `longest main-thread block ${suggest.longest.toFixed(0)} ms`);
const query = await timedWorkerRun(() => client.queryJsonPathInWorker(body, '$.items[0:3].owner.id'));
console.log('queryJsonPathInWorker (body already there)'.padEnd(44), `${query.ms.toFixed(0).padStart(7)} ms`, `longest main-thread block ${query.longest.toFixed(0)} ms`);
const again = await timedWorkerRun(() => client.queryJsonPathInWorker(body, '$.items[5].name'));
console.log('  the next query (parsed once)'.padEnd(44), `${again.ms.toFixed(0).padStart(7)} ms`, `longest main-thread block ${again.longest.toFixed(0)} ms`);

client.setFormatterWorkerFactory(null);
rmSync(dir, { recursive: true, force: true });

if (jqMs !== null) {
  const ratio = workerBest.ms / jqMs;
  console.log(`worker path / jq = ${ratio.toFixed(2)} (goal ≤ 2.00): ${ratio <= 2 ? 'met' : 'NOT met'}`);
  console.log(`page thread / jq = ${(pureMs / jqMs).toFixed(2)}`);
}
console.log(`longest main-thread block on the worker path: ${workerBest.longest.toFixed(0)} ms (goal ≤ 100 ms): ${workerBest.longest <= 100 ? 'met' : 'NOT met'}`);
