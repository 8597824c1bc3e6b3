// @vitest-environment node
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { shellCommands } from './shellWords';
import { isCurlCommand, normalizeMethod, parseCurlCommand, shortRandomId } from './parseCurl';

const b64 = (text: string) => Buffer.from(text, 'utf8').toString('base64');

/** The words bash hands to `curl`, with curl replaced by a function printing them. */
function bashWords(command: string): string[] {
  const out = execFileSync('bash', ['-c', `curl() { printf '%s\\0' "$@"; }\n${command}`], { encoding: 'utf8' });
  return out.split('\0').slice(0, -1);
}

const chromeCopy = String.raw`curl 'http://127.0.0.1:8080/echo/items?x=1&y=a%20b' \
  -H 'accept: application/json' \
  -H 'content-type: application/json' \
  -b 'session=abc; theme=dark' \
  --data-raw $'{"note":"it\'s","lines":"a\\nb","euro":"\u20ac"}' \
  --compressed`;

// Commands that bash runs as they stand: the tokenizer must hand over the same words.
const fixtures: string[] = [
  chromeCopy,
  `curl -sSL -XPOST https://api.example.com/v1 -d 'a=1'`,
  `curl "https://h/p" -H "X-Quote: say \\"hi\\"" -d "{\\"a\\":\\"x\\\\ny\\"}"`,
  `curl 'https://h/p' --data-raw "keep \\n as two chars and \\$HOME"`,
  `curl -X DELETE 'https://h/it'"'"'s'`,
  `curl https://h/a\\ b -H X-A:1`,
  `curl $'https://h/\\x41\\101\\u00e9' -d $'tab\\there'`,
  `curl -d 'one' \\\n  -d 'two' https://h`,
  `curl https://h/x -d '-X DELETE inside the body'`,
  `curl --url https://h/u -e https://ref.example/ -x http://proxy:3128 -o out.json --connect-timeout 5`,
  `# saved earlier\ncurl https://h/comment`,
];

describe('shell words', () => {
  it.each(fixtures)('match bash for %s', (command) => {
    const commands = shellCommands(command);
    const curl = commands.find((words) => words[0] === 'curl');
    expect(curl?.slice(1)).toEqual(bashWords(command));
  });

  it.each([
    ['curl https://h | jq .', ['curl', 'https://h']],
    ['curl https://h; echo done', ['curl', 'https://h']],
    ['curl https://h && echo ok', ['curl', 'https://h']],
    ['curl https://h > out.txt', ['curl', 'https://h']],
    ["curl 'a|b;c'", ['curl', 'a|b;c']],
  ])('an unquoted operator ends the command: %s', (command, words) => {
    expect(shellCommands(command)[0]).toEqual(words);
  });
});

describe('parseCurlCommand', () => {
  it('reads a browser copy exactly', () => {
    const parsed = parseCurlCommand(chromeCopy);
    expect(parsed.method).toBe('POST');
    expect(parsed.url).toBe('http://127.0.0.1:8080/echo/items?x=1&y=a%20b');
    expect(parsed.params.map((p) => [p.key, p.value])).toEqual([
      ['x', '1'],
      ['y', 'a b'],
    ]);
    expect(parsed.headers.map((h) => [h.key, h.value])).toEqual([
      ['accept', 'application/json'],
      ['content-type', 'application/json'],
      ['Cookie', 'session=abc; theme=dark'],
    ]);
    expect(parsed.body).toEqual({ type: 'raw', subType: 'json', content: '{"note":"it\'s","lines":"a\\nb","euro":"€"}' });
  });

  it.each([
    ['-XPOST glued', 'curl -XPOST https://h', { method: 'POST' }],
    ['last -X wins', 'curl -X PUT -X patch https://h', { method: 'PATCH' }],
    ['TRACE is no method here', 'curl -X TRACE https://h', { method: 'GET' }],
    ['-I is HEAD', 'curl -I https://h', { method: 'HEAD' }],
    ['-D takes a file, not the data', 'curl -D out.txt https://h', { method: 'GET', url: 'https://h', body: { type: 'none' } }],
    ['-h is help, not a header', 'curl -h https://h', { url: 'https://h', headers: [] }],
    ['no scheme gets http', 'curl example.com/a', { url: 'http://example.com/a' }],
    ['fragment dropped, query kept', 'curl "https://h/p?a=1&a=2#frag"', { url: 'https://h/p?a=1&a=2' }],
    ['-X inside a body is text', `curl https://h -d '-X DELETE'`, { method: 'POST' }],
    ['placeholder URL kept', 'curl {{baseUrl}}/users?page=2', { url: '{{baseUrl}}/users?page=2' }],
  ])('%s', (_name, command, expected) => {
    const parsed = parseCurlCommand(command);
    const picked = {
      ...parsed,
      headers: parsed.headers.map((h) => ({ key: h.key, value: h.value })),
    };
    expect(picked).toMatchObject(expected);
  });

  it('skips options with values whole and never takes the referer or proxy for the URL', () => {
    const parsed = parseCurlCommand(
      'curl -e https://ref/ -x http://proxy:3128 -U u:p -o out.json --connect-timeout 5 https://target/x',
    );
    expect(parsed.url).toBe('https://target/x');
    expect(parsed.auth).toBeUndefined();
    expect(parsed.headers.map((h) => [h.key, h.value])).toEqual([['Referer', 'https://ref/']]);
  });

  it('reads -u as basic auth of UTF-8 bytes and lets the last one win', () => {
    const parsed = parseCurlCommand('curl -u first:x -u jürgen:pa:ss https://h');
    expect(parsed.auth).toEqual({ type: 'basic', basic: { username: 'jürgen', password: 'pa:ss' } });
    expect(parsed.headers[0]).toMatchObject({ key: 'Authorization', value: 'Basic ' + b64('jürgen:pa:ss') });
  });

  it('takes user information from the URL unless -u is given', () => {
    const parsed = parseCurlCommand('curl https://al%40ice:se%3Acret@h.example/p');
    expect(parsed.url).toBe('https://h.example/p');
    expect(parsed.auth).toEqual({ type: 'basic', basic: { username: 'al@ice', password: 'se:cret' } });
    expect(parseCurlCommand('curl -u bob: https://a:b@h/').auth?.basic?.username).toBe('bob');
  });

  it('a name without a colon is basic auth with an empty password', () => {
    expect(parseCurlCommand('curl -u bob https://h').headers[0].value).toBe('Basic ' + b64('bob:'));
  });

  it('two Authorization headers and -u leave one row at the first position', () => {
    const parsed = parseCurlCommand('curl -H "X-A: 1" -H "Authorization: a" -H "authorization: b" -u u:p https://h');
    expect(parsed.headers.map((h) => [h.key, h.value])).toEqual([
      ['X-A', '1'],
      ['Authorization', 'Basic ' + b64('u:p')],
    ]);
  });

  it.each([
    ['Bearer abc', { type: 'bearer', bearer: { token: 'abc' } }],
    ['Basic ' + b64('u:p'), { type: 'basic', basic: { username: 'u', password: 'p' } }],
    ['Basic not*base64', undefined],
    ['Token abc', undefined],
    ['Digest username="u", realm="r"', undefined],
  ])('the Authorization header %s is never rewritten', (value, auth) => {
    const parsed = parseCurlCommand(`curl -H 'Authorization: ${value}' https://h`);
    expect(parsed.auth).toEqual(auth);
    expect(parsed.headers.map((h) => [h.key, h.value])).toEqual([['Authorization', value]]);
  });

  it('--oauth2-bearer sets a Bearer header', () => {
    expect(parseCurlCommand('curl --oauth2-bearer tok https://h').headers[0].value).toBe('Bearer tok');
  });

  it.each([
    ['quoted whole', `curl -H 'X-Name: some value' https://h`, [['X-Name', 'some value']]],
    ['unquoted value is the next word', `curl -H X-Name: value https://h`, []],
    ['empty value with a semicolon', `curl -H 'X-Empty;' https://h`, [['X-Empty', '']]],
    ['-A and -b', `curl -A 'Agent/1' -b 'a=1; b=2' https://h`, [['Cookie', 'a=1; b=2'], ['User-Agent', 'Agent/1']]],
    ['a cookie file is no cookie', `curl -b cookies.txt https://h`, []],
  ])('headers: %s', (_name, command, rows) => {
    expect(parseCurlCommand(command).headers.map((h) => [h.key, h.value])).toEqual(rows);
  });

  const pairs = (command: string) => {
    const body = parseCurlCommand(command).body;
    return body.type === 'x-www-form-urlencoded' ? body.pairs.map((p) => [p.key, p.value]) : body;
  };

  it.each([
    ['one pair without a content type stays text', `curl https://h -d a=1`, { type: 'raw', subType: 'text', content: 'a=1' }],
    ['two data options are pairs', `curl https://h -d a=1 -d b=2`, [['a', '1'], ['b', '2']]],
    ['one JSON object is JSON', `curl https://h -d '{"a":1}'`, { type: 'raw', subType: 'json', content: '{"a":1}' }],
    ['"+" reads as a space', `curl https://h -d 'q=a+b%2Bc' -d x=1`, [['q', 'a b+c'], ['x', '1']]],
    [
      '--data-urlencode is literal, in command order',
      `curl https://h --data-urlencode 'q=100%' -d 'b=2'`,
      [['q', '100%'], ['b', '2']],
    ],
    [
      'a bad "%" keeps the body raw',
      `curl https://h -H 'Content-Type: application/x-www-form-urlencoded' -d 'a=100%'`,
      { type: 'raw', subType: 'text', content: 'a=100%' },
    ],
    [
      'xml by content type',
      `curl https://h -H 'Content-Type: text/xml' -d '<a/>'`,
      { type: 'raw', subType: 'xml', content: '<a/>' },
    ],
    ['--json', `curl https://h --json '{"b":2}'`, { type: 'raw', subType: 'json', content: '{"b":2}' }],
  ])('body: %s', (_name, command, expected) => {
    expect(pairs(command)).toEqual(expected);
  });

  it('keeps a form file reference as text', () => {
    const body = parseCurlCommand(`curl https://h -F 'file=@photo.png' -F note=hi`).body;
    expect(body.type === 'form-data' && body.pairs.map((p) => [p.key, p.value])).toEqual([
      ['file', '@photo.png'],
      ['note', 'hi'],
    ]);
  });

  it('-G moves the data into the query', () => {
    const parsed = parseCurlCommand(`curl -G https://h/s?x=1 -d q=a+b --data-urlencode 'n=1 2'`);
    expect(parsed.method).toBe('GET');
    expect(parsed.body).toEqual({ type: 'none' });
    expect(parsed.url).toBe('https://h/s?x=1&q=a+b&n=1%202');
    expect(parsed.params.map((p) => [p.key, p.value])).toEqual([
      ['x', '1'],
      ['q', 'a+b'],
      ['n', '1 2'],
    ]);
  });

  it('reads a line-continued command like the one-line form', () => {
    const split = parseCurlCommand('curl -X PUT \\\n  -H "A: 1" \\\r\n  https://h');
    const flat = parseCurlCommand('curl -X PUT -H "A: 1" https://h');
    expect({ ...split, headers: split.headers.map((h) => h.value) }).toEqual({
      ...flat,
      headers: flat.headers.map((h) => h.value),
    });
  });

  it('never throws on odd input', () => {
    for (const text of ['', 'curl', "curl 'unterminated", 'curl "a\\', "curl $'\\x", 'curl -H', 'curl --data']) {
      expect(() => parseCurlCommand(text)).not.toThrow();
    }
    expect(parseCurlCommand('').url).toBe('');
  });
});

describe('small helpers', () => {
  it.each([
    ['curl https://x', true],
    ['  CURL https://x', true],
    ['curl', true],
    ['curl.se/docs', false],
    ['curling', false],
  ])('isCurlCommand(%s)', (text, expected) => {
    expect(isCurlCommand(text)).toBe(expected);
  });

  it('normalizeMethod and shortRandomId', () => {
    expect([normalizeMethod('patch'), normalizeMethod('TRACE'), normalizeMethod(undefined)]).toEqual([
      'PATCH',
      'GET',
      'GET',
    ]);
    expect(shortRandomId()).toMatch(/^[0-9A-Za-z_-]{21}$/);
  });
});
