import { defineConfig } from 'vitest/config';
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
  },
  worker: {
    format: 'es',
    // The host serves the script sandbox's programs, found by this prefix, with their own policy.
    rolldownOptions: {
      output: {
        entryFileNames: (chunk) =>
          /^(preRequest|testScript)\.worker/.test(chunk.name)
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
