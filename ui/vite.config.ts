import { defineConfig } from 'vitest/config';
import type { Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const appConfig = JSON.parse(
  readFileSync(fileURLToPath(new URL('../config/app.json', import.meta.url)), 'utf8'),
) as {
  csp: string;
  scriptWorkerPrefix: string;
  version: string;
  docsUrl: string;
  docsWelcomeUrl: string;
  releaseNotesUrl: string;
  websiteUrl: string;
};

const SCRIPT_WORKER = /^(preRequest|testScript)\.worker/;

/**
 * Fails the build when a chunk the test picks keeps a character the ASCII charset could not
 * escape: one such character makes the engine hold the whole program as 16-bit text, decoded
 * beside the bytes it was served as, where ASCII is read in place.
 */
function asciiChunks(name: string, picks: (chunkName: string) => boolean): Plugin {
  return {
    name,
    generateBundle(_options, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== 'chunk' || !picks(chunk.name)) continue;
        const at = chunk.code.search(/[^\x00-\x7f]/);
        if (at >= 0) this.error(`${chunk.fileName} is not ASCII near: ${chunk.code.slice(Math.max(0, at - 40), at + 40)}`);
      }
    },
  };
}

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  plugins: [
    react(),
    {
      name: 'tivoro-csp',
      // The host sends the same policy as a header; both come from config/app.json.
      transformIndexHtml: (html) => html.replace('%TIVORO_CSP%', appConfig.csp),
    },
    asciiChunks('tivoro-ascii-page', () => true),
  ],
  define: {
    __APP_VERSION__: JSON.stringify(appConfig.version),
    __APP_LINKS__: JSON.stringify({
      docs: appConfig.docsUrl,
      docsWelcome: appConfig.docsWelcomeUrl,
      releaseNotes: appConfig.releaseNotesUrl,
      website: appConfig.websiteUrl,
    }),
  },
  build: {
    outDir: 'dist',
    target: 'safari16',
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    // The page's programs stay in memory as long as it runs: as ASCII the engine keeps them once,
    // as the served bytes, rather than also as 16-bit text (about 1.5 MB for the start-up chunks).
    rolldownOptions: { output: { charset: 'ascii' } },
  },
  worker: {
    format: 'es',
    plugins: () => [asciiChunks('tivoro-ascii-script-workers', (name) => SCRIPT_WORKER.test(name))],
    // The host serves the script sandbox's programs, found by this prefix, with their own policy.
    rolldownOptions: {
      output: {
        // Every script run loads its worker's program afresh: as ASCII the
        // engine takes it in as 8-bit text, where one other character made
        // the whole program 16-bit, to decode and to parse.
        charset: 'ascii',
        entryFileNames: (chunk) =>
          SCRIPT_WORKER.test(chunk.name)
            ? `${appConfig.scriptWorkerPrefix.replace(/^\//, '')}[name]-[hash].js`
            : 'assets/[name]-[hash].js',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
    setupFiles: ['./test/setup.ts'],
    // Its ES build, bundled with the page's own graphql as in the build: one copy of graphql's classes.
    alias: [{ find: /^graphql-language-service$/, replacement: 'graphql-language-service/esm/index.js' }],
    server: { deps: { inline: ['graphql-language-service'] } },
  },
});
