// What the entry chunk and the chunks it loads at start hold, module by module, in bytes of
// minified code (each byte of the output counted to the source its map names). Builds the page into a scratch folder; the embedded build is not touched.
// usage: node bench/chunk_composition.mjs [chunk-name-prefix ...] (default: index mountShell)
import { build } from '../ui/node_modules/vite/dist/node/index.js';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../ui/', import.meta.url));
const wanted = process.argv.slice(2);
const names = wanted.length > 0 ? wanted : ['index', 'mountShell'];
const outDir = mkdtempSync(join(tmpdir(), 'tivoro-chunks-'));

/** Groups a module id by package (node_modules) or by the page's own folder. */
function owner(id) {
  const clean = id.replace(/^\0/, '').replace(/\?.*$/, '');
  const at = clean.lastIndexOf('/node_modules/');
  if (at >= 0) {
    const rest = clean.slice(at + 14).split('/');
    return rest[0].startsWith('@') ? `${rest[0]}/${rest[1]}` : rest[0];
  }
  const local = clean.startsWith(root) ? clean.slice(root.length) : clean;
  const parts = local.split('/');
  return parts.length > 2 ? `ui/${parts[0]}/${parts[1]}` : `ui/${parts[0]}`;
}

const chunks = [];
await build({
  root,
  logLevel: 'error',
  build: { outDir, emptyOutDir: true, write: false, sourcemap: true },
  plugins: [
    {
      name: 'chunk-composition',
      generateBundle(_options, bundle) {
        for (const chunk of Object.values(bundle)) if (chunk.type === 'chunk') chunks.push(chunk);
      },
    },
  ],
});
rmSync(outDir, { recursive: true, force: true });

const VLQ = Object.fromEntries([...'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'].map((c, i) => [c, i]));

/** The first field (generated column) and second (source index, relative) of each segment. */
function segments(line) {
  const out = [];
  for (const text of line.split(',')) {
    if (!text) continue;
    const fields = [];
    let value = 0;
    let shift = 0;
    for (const c of text) {
      const digit = VLQ[c];
      value += (digit & 31) << shift;
      if (digit & 32) shift += 5;
      else {
        fields.push(value & 1 ? -(value >>> 1) : value >>> 1);
        value = shift = 0;
      }
    }
    out.push(fields);
  }
  return out;
}

/** Bytes of the chunk's code per source file, by its source map; unmapped bytes count as "(unmapped)". */
function bytesBySource(chunk) {
  const map = typeof chunk.map === 'string' ? JSON.parse(chunk.map) : chunk.map;
  const sources = map.sources.map((s) => new URL(s, `file://${outDir}/${chunk.fileName}`).pathname);
  const lines = chunk.code.split('\n');
  const mappingLines = map.mappings.split(';');
  const totals = new Map();
  const add = (key, n) => totals.set(key, (totals.get(key) ?? 0) + n);
  let source = 0;
  lines.forEach((code, row) => {
    const segs = segments(mappingLines[row] ?? '');
    let column = 0;
    let current = '(unmapped)';
    let lastColumn = 0;
    for (const fields of segs) {
      column += fields[0];
      add(current, Buffer.byteLength(code.slice(lastColumn, column)));
      if (fields.length >= 4) {
        source += fields[1];
        current = sources[source];
      } else current = '(unmapped)';
      lastColumn = column;
    }
    add(current, Buffer.byteLength(code.slice(lastColumn)) + 1);
  });
  return totals;
}

const kb = (n) => (n / 1024).toFixed(1).padStart(7);
for (const name of names) {
  const chunk = chunks.find((c) => c.name === name || c.fileName.includes(`/${name}-`));
  if (!chunk) {
    console.log(`${name}: no such chunk`);
    continue;
  }
  const byOwner = new Map();
  const byModule = [];
  for (const [id, size] of bytesBySource(chunk)) {
    byModule.push([id, size]);
    const key = owner(id);
    byOwner.set(key, (byOwner.get(key) ?? 0) + size);
  }
  console.log(`\n== ${chunk.fileName}: ${kb(chunk.code.length)} KiB emitted, static imports: ${chunk.imports.join(', ') || 'none'}`);
  console.log('   dynamic imports:', chunk.dynamicImports.length);
  for (const [key, size] of [...byOwner].sort((a, b) => b[1] - a[1])) if (size >= 512) console.log(`${kb(size)}  ${key}`);
  if (process.env.MODULES) {
    console.log('  -- modules');
    for (const [id, size] of byModule.sort((a, b) => b[1] - a[1])) if (size >= 256) console.log(`${kb(size)}  ${id.replace(root, 'ui/')}`);
  }
}
