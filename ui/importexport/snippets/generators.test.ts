// @vitest-environment node
// Each snippet is run by the real interpreter against the loopback echo peer:
// what arrives must be the method, path, headers and body bytes Send would send.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import type { IncomingMessage } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

// Real validators, interpreters and editors: slow on a loaded machine, not a hang.
vi.setConfig({ testTimeout: 60_000 });
import type { KeyValue, Request } from '../../store/types';
import {
  curlSnippet,
  dartHttpSnippet,
  generateCodeSnippets,
  javaOkHttpSnippet,
  phpCurlSnippet,
  shellQuoteEscape,
  snippetRequest,
  type SnippetRequest,
} from './generators';

interface Seen {
  method: string;
  path: string;
  headers: [string, string][];
  body: Buffer;
}

const uiDir = fileURLToPath(new URL('../../', import.meta.url));
let peers: { ports: Record<string, number>; certs: Record<string, string>; servers: Record<string, import('node:events').EventEmitter>; close: () => Promise<unknown> };
let work: string;
const seen = new Map<string, Seen>();

function record(req: IncomingMessage) {
  const chunks: Buffer[] = [];
  req.on('data', (c: Buffer) => chunks.push(c));
  req.on('end', () => {
    const headers: [string, string][] = [];
    for (let i = 0; i < req.rawHeaders.length; i += 2) headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
    const marker = /\/echo\/(case-\d+)/.exec(req.url ?? '')?.[1];
    if (marker) seen.set(marker, { method: req.method ?? '', path: req.url ?? '', headers, body: Buffer.concat(chunks) });
  });
}

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'tivoro-snippets-'));
  const { startPeers } = await import(join(uiDir, '../tests/peers/http_peers.mjs'));
  peers = await startPeers(join(work, 'certs'));
  peers.servers.http.on('request', record);
  peers.servers.https.on('request', record);
});
afterAll(async () => {
  await peers?.close();
  rmSync(work, { recursive: true, force: true });
});

let n = 0;
const row = (key: string, value: string): KeyValue => ({ id: `k${n++}`, key, value, enabled: true });

interface Case {
  name: string;
  method: Request['method'];
  path: string;
  headers?: KeyValue[];
  body?: Request['body'];
}

const cases: Case[] = [
  {
    name: 'quotes, $, ${x}, backslashes, newlines and €',
    method: 'POST',
    path: "/it's/$(id)?q=${x}&b=a\\b",
    headers: [row('X-Quote', `it's "q" $HOME \${x} \\n`), row('Content-Type', 'application/json')],
    body: { type: 'raw', subType: 'json', content: '{"a":"it\'s $(id) ${x} \\\\ back","nl":"line\\nnext","e":"€"}\n' },
  },
  { name: 'an empty header value', method: 'GET', path: '/empty', headers: [row('X-Empty', '')] },
  { name: 'HEAD', method: 'HEAD', path: '/head', headers: [row('X-H', '1')] },
  { name: 'POST without a body', method: 'POST', path: '/nobody' },
  {
    name: 'a lower-case content-type and a body beginning with @',
    method: 'PUT',
    path: '/put',
    headers: [row('content-type', 'text/plain')],
    body: { type: 'raw', subType: 'text', content: '@/etc/passwd\r\nmore' },
  },
];

function requestFor(c: Case, index: number, scheme: 'http' | 'https'): Request {
  const port = scheme === 'https' ? peers.ports.https : peers.ports.http;
  const host = scheme === 'https' ? 'localhost' : '127.0.0.1';
  return {
    id: `r${index}`,
    name: c.name,
    method: c.method,
    url: `${scheme}://${host}:${port}/echo/case-${index}${c.path}`,
    params: [],
    headers: c.headers ?? [],
    body: c.body ?? { type: 'none' },
  };
}

type Runner = (code: string, file: string) => Promise<unknown>;
// Asynchronous: the peer answers from this same process.
const run = (command: string, args: string[], env: NodeJS.ProcessEnv = {}) =>
  promisify(execFile)(command, args, { cwd: uiDir, env: { ...process.env, ...env }, timeout: 50_000 });
const inFile = (file: string, code: string) => {
  writeFileSync(file, code);
  return file;
};

const runners: Record<string, { scheme: 'http' | 'https'; pick: number; run: Runner }> = {
  'bash with curl': { scheme: 'http', pick: 0, run: (code) => run('bash', ['-c', code]) },
  'python3 requests': { scheme: 'http', pick: 3, run: (code, file) => run('python3', [inFile(file + '.py', code)]) },
  'node fetch': { scheme: 'http', pick: 1, run: (code, file) => run('node', [inFile(file + '.mjs', code)]) },
  // Inside ui/ so that "axios" resolves from its node_modules.
  'node axios': {
    scheme: 'http',
    pick: 2,
    run: (code, file) => run('node', [inFile(join(uiDir, 'node_modules', `.snippet-${file.split('/').pop()}.mjs`), code)]),
  },
  'node http': { scheme: 'http', pick: 4, run: (code, file) => run('node', [inFile(file + '.cjs', code)]) },
  'php-cli with php-curl': { scheme: 'http', pick: 5, run: (code, file) => run('php', [inFile(file + '.php', code)]) },
  'jshell with OkHttp': {
    scheme: 'http',
    pick: 6,
    run: (code, file) =>
      run('jshell', ['--class-path', '/usr/share/java/okhttp.jar:/usr/share/java/okio.jar', inFile(file + '.jsh', asJshellScript(code))]),
  },
  'node https': {
    scheme: 'https',
    pick: 4,
    run: (code, file) => run('node', [inFile(file + '.cjs', code)], { NODE_EXTRA_CA_CERTS: peers.certs.caCert }),
  },
};

/** The statements inside a method, as in a class, so jshell does not end a statement at each complete line. */
function asJshellScript(code: string): string {
  const lines = code.split('\n');
  const imports = lines.filter((line) => line.startsWith('import '));
  const body = lines.filter((line) => !line.startsWith('import '));
  return [...imports, 'void snippet() throws Exception {', ...body, '}', 'snippet();', '/exit', ''].join('\n');
}

const lower = (headers: [string, string][]) => headers.map(([k, v]) => [k.toLowerCase(), v]);

describe.each(Object.entries(runners))('%s', (_runner, { scheme, pick, run: runIt }) => {
  it.each(cases.map((c, i) => [c.name, c, i] as const))('sends %s exactly', async (_name, c, i) => {
    const index = i + 100 * Object.keys(runners).indexOf(_runner);
    const request = requestFor(c, index, scheme);
    const snippets = generateCodeSnippets({ request });
    const built = snippetRequest({ request });
    await runIt(snippets[pick].code, join(work, `s${index}`));
    const got = seen.get(`case-${index}`);
    expect(got, 'nothing arrived').toBeTruthy();
    expect(got!.method).toBe(c.method);
    expect(got!.path).toBe(new URL(built.url).pathname + new URL(built.url).search);
    const arrived = lower(got!.headers);
    for (const [name, value] of lower(built.headers)) expect(arrived).toContainEqual([name, value]);
    expect(got!.body.toString('hex')).toBe(Buffer.from(built.body ?? '', 'utf8').toString('hex'));
  });
});

const sample: SnippetRequest = {
  method: 'PATCH',
  url: "https://h/it's/$x",
  headers: [
    ['X-A', 'say "hi" ${x}'],
    ['X-Empty', ''],
  ],
  body: 'line1\nit\'s "q" \\ $v',
};

describe('snippet texts', () => {
  it('PHP uses single-quoted literals and "Name;" for an empty value', () => {
    expect(phpCurlSnippet(sample)).toContain(
      "curl_setopt($ch, CURLOPT_HTTPHEADER, ['X-A: say \"hi\" ${x}', 'X-Empty;']);\ncurl_setopt($ch, CURLOPT_POSTFIELDS, 'line1\nit\\'s \"q\" \\\\ $v');",
    );
    expect(phpCurlSnippet(sample)).toContain("CURLOPT_URL, 'https://h/it\\'s/$x'");
  });

  it('Java escapes quotes, backslashes and newlines, and gives POST an empty body', () => {
    const code = javaOkHttpSnippet(sample);
    expect(code).toContain('"line1\\nit\'s \\"q\\" \\\\ $v".getBytes(java.nio.charset.StandardCharsets.UTF_8)');
    expect(code).toContain('.method("PATCH", body);');
    expect(javaOkHttpSnippet({ ...sample, method: 'POST', body: null })).toContain('RequestBody body = RequestBody.create(null, new byte[0]);');
  });

  it('Dart escapes "$" and quotes', () => {
    const code = dartHttpSnippet(sample);
    expect(code).toContain("final uri = Uri.parse('https://h/it\\'s/\\$x');");
    expect(code).toContain("'X-A': 'say \"hi\" \\${x}',");
    expect(code).toContain("final body = 'line1\\nit\\'s \"q\" \\\\ \\$v';");
    expect(dartHttpSnippet({ ...sample, method: 'POST', body: null })).toContain('http.post(uri, headers: headers);');
  });

  it('shell quoting', () => {
    expect(shellQuoteEscape("it's")).toBe("it'\\''s");
    expect(curlSnippet({ ...sample, method: 'HEAD', body: null })).toBe(
      "curl --head 'https://h/it'\\''s/$x' \\\n  --header 'X-A: say \"hi\" ${x}' \\\n  --header 'X-Empty;'",
    );
  });

  it('a failing generator empties the list', () => {
    const bad = { id: 'r', name: '', method: 'GET' as const, url: '', params: [], headers: [], body: { type: 'none' as const } };
    expect(generateCodeSnippets({ request: bad })).toEqual([]);
    expect(generateCodeSnippets(null)).toEqual([]);
  });
});
