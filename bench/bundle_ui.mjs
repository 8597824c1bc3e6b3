// Bundles page modules with the page's own bundler, so a benchmark runs the
// shipped code: imported in plain Node, or as a script for the real web view.
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const uiDir = fileURLToPath(new URL('../ui/', import.meta.url));

async function bundle(paths, outputOptions) {
  const require = createRequire(join(uiDir, 'package.json'));
  const { rolldown } = await import(pathToFileURL(require.resolve('rolldown')).href);
  const entry = paths.map((path) => `export * from ${JSON.stringify(join(uiDir, path))};`).join('\n');
  const virtualEntry = {
    name: 'bench-entry',
    resolveId: (id) => (id === 'bench-entry' ? id : null),
    load: (id) => (id === 'bench-entry' ? entry : null),
  };
  const built = await rolldown({
    input: 'bench-entry',
    plugins: [virtualEntry],
    logLevel: 'silent',
    transform: { define: { __APP_VERSION__: '"bench"' } },
  });
  return (await built.generate(outputOptions)).output;
}

/** The exports of the given modules (paths relative to ui/), as one module. */
export async function loadUiModules(paths) {
  const output = await bundle(paths, { format: 'esm' });
  const dir = mkdtempSync(join(tmpdir(), 'tivoro-bench-'));
  // Lazily loaded modules come out as chunks of their own, imported by file name.
  for (const chunk of output) if (chunk.type === 'chunk') writeFileSync(join(dir, chunk.fileName), chunk.code);
  const file = join(dir, output.find((chunk) => chunk.type === 'chunk' && chunk.isEntry).fileName);
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The given modules as one script for a web page, which sets `window[name]` to their exports. */
export async function uiModulesScript(paths, name) {
  const output = await bundle(paths, { format: 'iife', name, codeSplitting: false });
  return `${output.find((chunk) => chunk.type === 'chunk').code}\nwindow[${JSON.stringify(name)}] = ${name};`;
}
