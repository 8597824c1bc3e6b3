// A loopback update feed signed with minisign, and the program patched to
// trust the run's own key in place of the compiled one.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { chmodSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const ARCH = { x64: 'x86_64', arm64: 'aarch64', arm: 'armv7', ia32: 'i686', riscv64: 'riscv64' }[process.arch];

const minisign = (...args) => execFileSync('minisign', args, { stdio: ['ignore', 'ignore', 'pipe'] });

export function keyPair(dir, name) {
  minisign('-G', '-W', '-f', '-p', join(dir, `${name}.pub`), '-s', join(dir, `${name}.key`));
  return { pub: readFileSync(join(dir, `${name}.pub`)), key: join(dir, `${name}.key`) };
}

/** The package's .minisig, made by Debian's minisign, as a feed carries it (base64). */
export function sign(dir, pkg, key) {
  const file = join(dir, 'package');
  writeFileSync(file, pkg);
  minisign('-S', '-s', key, '-m', file, '-t', 'tivoro e2e');
  return readFileSync(`${file}.minisig`).toString('base64');
}

/** A copy of the program in `dir` that trusts `pub` (a minisign public key file) for updates. */
export function programTrusting(dir, pub) {
  const bin = readFileSync(realpathSync(process.env.TIVORO_BIN ?? ''));
  const text = bin.toString('latin1');
  // A minisign public key file in base64: "untrusted comment: minisign public key <id>\n<key line>\n".
  const compiled = new Set(text.match(/dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkg[A-Za-z0-9+/]{99}=/g) ?? []);
  assert.equal(compiled.size, 1, `expected the one compiled update key in the program, found ${compiled.size}`);
  const [oldKey] = compiled;
  const newKey = pub.toString('base64');
  assert.equal(newKey.length, oldKey.length);
  const patched = Buffer.from(text.split(oldKey).join(newKey), 'latin1');
  assert.ok(!patched.includes(oldKey) && patched.includes(newKey));
  const path = join(dir, 'tivoro');
  writeFileSync(path, patched);
  chmodSync(path, 0o755);
  return path;
}

/**
 * Serves `served.feed` as this system's latest.json and `served.pkg` in paced
 * pieces; `served.status` other than 200 fails the feed. Every path asked for
 * lands in `hits`.
 */
export async function startFeed() {
  const served = { feed: null, pkg: Buffer.alloc(0), status: 200 };
  const hits = [];
  const server = createServer((req, res) => {
    hits.push(req.url);
    if (req.url === `/releases/linux/${ARCH}/latest.json` && served.feed) {
      if (served.status !== 200) {
        res.writeHead(served.status);
        return res.end();
      }
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(served.feed));
    } else if (req.url === '/pkg/Tivoro.AppImage') {
      // In pieces with pauses, so a download lasts long enough to be watched.
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': served.pkg.length });
      const body = served.pkg;
      let at = 0;
      const next = () => {
        if (at >= body.length) return res.end();
        res.write(body.subarray(at, at + 128 * 1024));
        at += 128 * 1024;
        setTimeout(next, 40);
      };
      next();
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    served,
    hits,
    base,
    /** Offers `version` with its package signature, and optional release notes. */
    offer(version, signature, notes = 'Signed at test time.') {
      served.feed = {
        version,
        notes,
        pub_date: '2026-12-15T00:00:00Z',
        platforms: { [`linux-${ARCH}`]: { url: `${base}/pkg/Tivoro.AppImage`, signature } },
      };
    },
    close: () => new Promise((r) => server.close(r)),
  };
}
