// The artifact store through the page's bridge in the real program: a binary
// upload in chunks, its content id, the file on disk and paged reads back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, SHELL } from '../lib/harness.js';

let app;

before(async () => {
  app = await launch('artifacts');
  await app.waitForSelector(SHELL);
});
after(() => app?.close());

const SIZE = 5 * 1024 * 1024;
// Not a multiple of 3, so every chunk but the last ends in base64 padding.
const CHUNK = 1_000_000;
const SLICE = 2 * 1024 * 1024;

test('a 5 MiB binary uploaded in base64 chunks is stored under its SHA-256 and reads back in slices', async () => {
  const got = await app.executeAsync(`const [size, chunkSize, sliceSize, done] = arguments;
    (async () => {
      // Every byte value, in a reproducible order (xorshift32).
      const bytes = new Uint8Array(size);
      let x = 0x9e3779b9;
      for (let i = 0; i < size; i++) {
        x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
        bytes[i] = x & 0xff;
      }
      const hex = (buf) => [...new Uint8Array(buf)].map((b) => b.toString(16).padStart(2, '0')).join('');
      const sha256 = hex(await crypto.subtle.digest('SHA-256', bytes));
      const toBase64 = (part) => {
        let text = '';
        for (let i = 0; i < part.length; i += 0x8000) text += String.fromCharCode.apply(null, part.subarray(i, i + 0x8000));
        return btoa(text);
      };
      const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

      const api = window.desktopAPI;
      const created = await api.artifactCreate({ mimeType: 'application/octet-stream', filename: 'blob.bin' });
      const writes = [];
      for (let at = 0; at < size; at += chunkSize) {
        writes.push(await api.artifactWriteChunk(created.token, toBase64(bytes.subarray(at, at + chunkSize))));
      }
      const finished = await api.artifactFinish(created.token, { mimeType: 'application/octet-stream' });

      const slices = [];
      let firstMismatch = -1;
      for (let start = 0; ; start += sliceSize) {
        const slice = await api.artifactReadSlice({ artifactId: finished.artifactId, start, end: start + sliceSize, encoding: 'base64' });
        const back = fromBase64(slice.data);
        for (let i = 0; i < back.length && firstMismatch < 0; i++) if (back[i] !== bytes[start + i]) firstMismatch = start + i;
        slices.push({ ok: slice.ok, start: slice.start, end: slice.end, length: slice.length, decoded: back.length, done: slice.done, sameText: slice.body === slice.data });
        if (slice.done || slices.length > 10) break;
      }
      done({ sha256, created, writes, finished, slices, firstMismatch });
    })().catch((e) => done({ failed: String(e) }));`, SIZE, CHUNK, SLICE);

  assert.equal(got.failed, undefined, got.failed);
  assert.equal(got.created.ok, true);
  assert.match(got.created.token, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.equal(got.writes.length, Math.ceil(SIZE / CHUNK));
  assert.ok(got.writes.every((w) => w.ok === true), JSON.stringify(got.writes));
  assert.deepEqual(got.finished, { ok: true, artifactId: got.sha256, size: SIZE });

  const mib2 = SLICE;
  assert.deepEqual(got.slices, [
    { ok: true, start: 0, end: mib2, length: mib2, decoded: mib2, done: false, sameText: true },
    { ok: true, start: mib2, end: 2 * mib2, length: mib2, decoded: mib2, done: false, sameText: true },
    // The last slice asks past the end: clamped, and done.
    { ok: true, start: 2 * mib2, end: SIZE, length: SIZE - 2 * mib2, decoded: SIZE - 2 * mib2, done: true, sameText: true },
  ]);
  assert.equal(got.firstMismatch, -1, `byte ${got.firstMismatch} read back differs`);

  const id = got.sha256;
  const file = join(app.dirs.data, 'com.quillbend.tivoro', 'artifacts', id.slice(0, 2), id.slice(2, 4), id);
  assert.ok(existsSync(file), `no file at ${file}`);
  const onDisk = readFileSync(file);
  assert.equal(onDisk.length, SIZE);
  assert.equal(createHash('sha256').update(onDisk).digest('hex'), id);
  // Stored bodies are the user's data: neither group nor others may read them.
  assert.equal(statSync(file).mode & 0o077, 0, `mode ${(statSync(file).mode & 0o777).toString(8)}`);
  // The upload's temporary file is gone once the upload is finished.
  assert.equal(existsSync(join(tmpdir(), `tivoro-artifact-${got.created.token}`)), false);
});
