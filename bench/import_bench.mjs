// Import throughput beside the usual converters, in one process, alternating.
// Run: (cd bench && npm ci) && node bench/import_bench.mjs
//   OpenAPI: importOpenApi vs openapi-to-postmanv2 `convert` (folders by tags) on
//            GitHub's description (13 MB JSON) and the same as YAML.
//            Goals: JSON <= 0.2x the peer's time, YAML <= 1x.
//   cURL:    commands per second vs curlconverter's toJsonObject (goal >= 10x),
//            and one 10 MB --data-raw command (goal < 0.5 s).
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const uiDir = fileURLToPath(new URL('../ui/', import.meta.url));
const benchDir = fileURLToPath(new URL('./', import.meta.url));
const uiRequire = createRequire(join(uiDir, 'package.json'));
const benchRequire = createRequire(join(benchDir, 'package.json'));
const { rolldown } = await import(pathToFileURL(uiRequire.resolve('rolldown')).href);
const YAML = await import(pathToFileURL(uiRequire.resolve('yaml')).href);

async function loadModules() {
  const entry = [
    ['importexport', 'openapi', 'importOpenApi.ts'],
    ['importexport', 'curl', 'parseCurl.ts'],
    ['importexport', 'parseDocument.ts'],
  ]
    .map((parts) => `export * from ${JSON.stringify(join(uiDir, ...parts))};`)
    .join('\n');
  const virtualEntry = {
    name: 'bench-entry',
    resolveId: (id) => (id === 'bench-entry' ? id : null),
    load: (id) => (id === 'bench-entry' ? entry : null),
  };
  const bundle = await rolldown({ input: 'bench-entry', plugins: [virtualEntry], logLevel: 'silent', cwd: uiDir });
  const { output } = await bundle.generate({ format: 'esm' });
  const dir = mkdtempSync(join(uiDir, 'node_modules', '.tivoro-bench-'));
  const file = join(dir, 'import.mjs');
  writeFileSync(file, output[0].code);
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const ours = await loadModules();
const Converter = benchRequire('openapi-to-postmanv2');
const { toJsonObject } = await import(pathToFileURL(benchRequire.resolve('curlconverter')).href);

const jsonText = readFileSync(benchRequire.resolve('@octokit/openapi/generated/api.github.com.json'), 'utf8');
const yamlText = YAML.stringify(JSON.parse(jsonText), { aliasDuplicateObjects: false });

function peerConvert(text) {
  return new Promise((resolve, reject) => {
    Converter.convert({ type: 'string', data: text }, { folderStrategy: 'Tags' }, (error, result) => {
      if (error || !result?.result) reject(error ?? new Error(result?.reason ?? 'conversion failed'));
      else resolve(result);
    });
  });
}

async function compare(label, text, rounds) {
  const mine = [];
  const peer = [];
  let count = 0;
  for (let round = 0; round < rounds; round++) {
    // Each round parses afresh: the dialog keeps one parsed text, which would hide the parse.
    ours.forgetParsedDocument();
    let start = process.hrtime.bigint();
    const collection = ours.importOpenApi(text, { requestNaming: 'url', folderOrganization: 'tags' });
    mine.push(ms(start));
    count = collection.requests.length + collection.folders.reduce((n, f) => n + f.requests.length, 0);
    start = process.hrtime.bigint();
    await peerConvert(text);
    peer.push(ms(start));
  }
  const a = median(mine);
  const b = median(peer);
  console.log(
    `${label.padEnd(14)} importOpenApi ${a.toFixed(0).padStart(6)} ms   openapi-to-postmanv2 ${b.toFixed(0).padStart(6)} ms   ratio ${(a / b).toFixed(3)}   (${count} requests)`,
  );
}

await compare('GitHub JSON', jsonText, 3);
await compare('GitHub YAML', yamlText, 3);

const commands = [
  `curl 'https://api.example.com/v1/items?page=2&sort=name' -H 'accept: application/json' -H 'authorization: Bearer abc.def.ghi' -b 'session=1; theme=dark' --compressed`,
  `curl -X POST https://api.example.com/v1/items -H "Content-Type: application/json" -d '{"name":"widget","tags":["a","b"],"price":12.5}'`,
  `curl -sSL -u user:pass -A 'bench/1' -e https://ref.example/ --data-urlencode 'q=100% sure' -d 'a=1' https://h.example/search`,
  `curl 'https://h.example/upload' -F 'file=@photo.png' -F 'note=hello world' -H 'x-trace: 1'`,
];

function rate(run) {
  const deadline = process.hrtime.bigint() + 1_000_000_000n;
  let n = 0;
  while (process.hrtime.bigint() < deadline) {
    run(commands[n % commands.length]);
    n += 1;
  }
  return n;
}
for (let round = 0; round < 2; round++) {
  const mine = rate((c) => ours.parseCurlCommand(c));
  const peer = rate((c) => toJsonObject(c));
  if (round === 1) {
    console.log(`cURL commands/s  parseCurlCommand ${mine}   curlconverter ${peer}   ratio ${(mine / peer).toFixed(1)}x`);
  }
}

const big = `curl https://h.example/bulk -H 'Content-Type: application/json' --data-raw '{"data":"${'x'.repeat(10 * 1024 * 1024)}"}'`;
const start = process.hrtime.bigint();
const parsed = ours.parseCurlCommand(big);
console.log(`10 MB --data-raw command: ${ms(start).toFixed(0)} ms (body ${parsed.body.content.length} characters)`);
