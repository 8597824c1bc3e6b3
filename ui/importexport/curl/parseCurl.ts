// Reads a cURL command line into the parts of a request. Words come from a
// shell tokenizer and options from those words only, so text inside a body is
// never taken for an option, and what is sent equals what cURL would send.
import { HttpMethodValues } from '../../store/types';
import type { Auth, HttpMethod, KeyValue, Request, RequestBody } from '../../store/types';
import { decodeFormComponent, decodePercent, utf8ToBase64 } from '../../requests/encoding';
import { parseQuery, splitUrl } from '../../store/urlParams';
import { newId } from '../../store/ids';
import { shellCommands } from './shellWords';
import { LONG_WITH_VALUE, SHORT_NAMES, SHORT_WITH_VALUE } from './curlOptions';

export interface ParsedCurl {
  method: HttpMethod;
  url: string;
  headers: KeyValue[];
  params: KeyValue[];
  body: RequestBody;
  auth?: Auth;
}

const ID_ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-';

// Random bytes drawn in blocks: one call to the generator serves many ids.
const randomPool = new Uint8Array(21 * 64);
let poolOffset = randomPool.length;

/** 21 characters from 6 random bits each. */
export function shortRandomId(): string {
  if (poolOffset + 21 > randomPool.length) {
    crypto.getRandomValues(randomPool);
    poolOffset = 0;
  }
  let id = '';
  for (let k = 0; k < 21; k++) id += ID_ALPHABET[randomPool[poolOffset + k] & 63];
  poolOffset += 21;
  return id;
}

export function makeKeyValue(key: string, value: string): KeyValue {
  return { id: newId(), key, value, enabled: true };
}

function row(key: string, value: string): KeyValue {
  return { id: shortRandomId(), key, value, enabled: true };
}

const METHODS = new Set<string>(HttpMethodValues);

/** The upper-cased name when it is a method this program sends, otherwise "GET". */
export function normalizeMethod(name?: unknown): HttpMethod {
  const upper = typeof name === 'string' ? name.toUpperCase() : 'GET';
  return METHODS.has(upper) ? (upper as HttpMethod) : 'GET';
}

/** True when the trimmed text begins with the word "curl" (any case) followed by a blank or nothing. */
export function isCurlCommand(text: string): boolean {
  return /^curl(?:\s|$)/i.test(text.trimStart());
}

interface CurlOption {
  name: string;
  value: string;
}

interface CurlWords {
  options: CurlOption[];
  positionals: string[];
}

function isCurlProgram(word: string): boolean {
  return /(?:^|[\\/])curl(?:\.exe)?$/i.test(word);
}

/** The words of the cURL command in the text: the first command run as curl, else the first command. */
function curlWords(text: string): string[] {
  const commands = shellCommands(text);
  const command = commands.find((words) => isCurlProgram(words[0])) ?? commands[0];
  if (!command) return [];
  return isCurlProgram(command[0]) ? command.slice(1) : command;
}

/** Options and bare words, as cURL's own argument reader groups them. */
export function readCurlWords(words: string[]): CurlWords {
  const options: CurlOption[] = [];
  const positionals: string[] = [];
  for (let i = 0; i < words.length; i++) {
    const word = words[i];
    if (word.startsWith('--') && word.length > 2) {
      const name = word.slice(2);
      if (LONG_WITH_VALUE.has(name)) {
        options.push({ name, value: words[i + 1] ?? '' });
        i += 1;
      } else options.push({ name, value: '' });
      continue;
    }
    if (word.startsWith('-') && word.length > 1) {
      for (let k = 1; k < word.length; k++) {
        const letter = word[k];
        const name = SHORT_NAMES[letter] ?? letter;
        if (SHORT_WITH_VALUE.has(letter)) {
          const rest = word.slice(k + 1);
          if (rest !== '') options.push({ name, value: rest });
          else {
            options.push({ name, value: words[i + 1] ?? '' });
            i += 1;
          }
          break;
        }
        options.push({ name, value: '' });
      }
      continue;
    }
    positionals.push(word);
  }
  return { options, positionals };
}

const SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;

interface CurlUrl {
  url: string;
  user?: { username: string; password: string };
}

/** Adds cURL's default scheme, takes out user information and drops the fragment. */
function readUrl(raw: string): CurlUrl {
  let url = raw.trim();
  if (url === '') return { url };
  if (!SCHEME.test(url) && !url.startsWith('{{')) url = 'http://' + url;
  const hash = url.indexOf('#');
  if (hash >= 0) url = url.slice(0, hash);
  const schemeEnd = SCHEME.exec(url)?.[0].length ?? 0;
  if (schemeEnd === 0) return { url };
  const rest = url.slice(schemeEnd);
  const authorityEnd = rest.search(/[/?]/);
  const authority = authorityEnd < 0 ? rest : rest.slice(0, authorityEnd);
  const at = authority.lastIndexOf('@');
  if (at < 0) return { url };
  const info = authority.slice(0, at);
  const colon = info.indexOf(':');
  const user = {
    username: decodePercent(colon < 0 ? info : info.slice(0, colon)),
    password: decodePercent(colon < 0 ? '' : info.slice(colon + 1)),
  };
  return { url: url.slice(0, schemeEnd) + rest.slice(at + 1), user };
}

export function splitCredentials(text: string): { username: string; password: string } {
  const colon = text.indexOf(':');
  return colon < 0
    ? { username: text, password: '' }
    : { username: text.slice(0, colon), password: text.slice(colon + 1) };
}

/** A header option's row: "Name: value", or "Name;" for an empty value. Removals ("Name:") and files give none. */
function headerRow(text: string): KeyValue | null {
  const colon = text.indexOf(':');
  if (colon < 0) {
    const name = text.trim();
    if (name.endsWith(';') && name.length > 1) return makeKeyValue(name.slice(0, -1).trim(), '');
    return null;
  }
  const name = text.slice(0, colon).trim();
  const value = text.slice(colon + 1).trim();
  if (name === '' || value === '') return null;
  return makeKeyValue(name, value);
}

const findHeader = (rows: KeyValue[], name: string) => rows.find((r) => r.key.toLowerCase() === name);

export function contentTypeOf(rows: KeyValue[]): string {
  return findHeader(rows, 'content-type')?.value.toLowerCase() ?? '';
}

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

/** Only "Bearer" and decodable "Basic" say who the user is; any other scheme stays a plain header. */
export function authFromAuthorizationHeader(rows: KeyValue[]): Auth | undefined {
  const header = rows.find((r) => r.key.toLowerCase() === 'authorization' && r.value.trim() !== '');
  if (!header) return undefined;
  const value = header.value.trim();
  const bearer = /^bearer\s+(.*)$/is.exec(value);
  if (bearer) return { type: 'bearer', bearer: { token: bearer[1].trim() } };
  const basic = /^basic\s+([A-Za-z0-9+/]+={0,2})$/i.exec(value);
  if (basic) {
    try {
      const binary = atob(basic[1]);
      const text = strictUtf8.decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
      return { type: 'basic', basic: splitCredentials(text) };
    } catch {
      return undefined;
    }
  }
  return undefined;
}

/** Puts the credential's header in place of the first Authorization row, or first when there is none. */
export function applyAuthHeader(rows: KeyValue[], auth: Auth | undefined): KeyValue[] {
  if (!auth) return rows;
  let value = '';
  if (auth.type === 'bearer' && auth.bearer?.token) {
    value = /^bearer\s/i.test(auth.bearer.token) ? auth.bearer.token : 'Bearer ' + auth.bearer.token;
  } else if (auth.type === 'basic' && auth.basic) {
    value = 'Basic ' + utf8ToBase64(`${auth.basic.username}:${auth.basic.password}`);
  }
  if (value === '') return rows;
  const first = rows.findIndex((r) => r.key.toLowerCase() === 'authorization');
  if (first < 0) return [makeKeyValue('Authorization', value), ...rows];
  const out: KeyValue[] = [];
  rows.forEach((r, index) => {
    if (index === first) out.push(makeKeyValue(r.key, value));
    else if (r.key.toLowerCase() !== 'authorization') out.push(r);
  });
  return out;
}

// cURL's escaping: everything but RFC 3986 unreserved characters.
function curlEscape(text: string): string {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

interface DataItem {
  urlencode: boolean;
  value: string;
}

/** What cURL sends for one data option. */
function wireText(item: DataItem): string {
  if (!item.urlencode) return item.value;
  const eq = item.value.indexOf('=');
  if (eq < 0) return curlEscape(item.value);
  const name = item.value.slice(0, eq);
  const content = curlEscape(item.value.slice(eq + 1));
  return name === '' ? content : `${name}=${content}`;
}

const BAD_PERCENT = /%(?![0-9A-Fa-f]{2})/;
const PAIR_LIST = /^[^=&{}[\]"]+=[^&]*(?:&[^=&{}[\]"]+=[^&]*)*$/;

/** The form pairs of the data options, or null when some piece cannot be read as one. */
function formPairs(items: DataItem[]): KeyValue[] | null {
  const pairs: KeyValue[] = [];
  for (const item of items) {
    if (item.urlencode) {
      const eq = item.value.indexOf('=');
      if (eq < 0) pairs.push(row(item.value, ''));
      else if (eq === 0) pairs.push(row(item.value.slice(1), ''));
      else pairs.push(row(item.value.slice(0, eq), item.value.slice(eq + 1)));
      continue;
    }
    for (const piece of item.value.split('&')) {
      if (piece === '') continue;
      if (BAD_PERCENT.test(piece)) return null;
      const eq = piece.indexOf('=');
      const key = eq < 0 ? piece : piece.slice(0, eq);
      const value = eq < 0 ? '' : piece.slice(eq + 1);
      pairs.push(row(decodeFormComponent(key), decodeFormComponent(value)));
    }
  }
  return pairs;
}

function looksLikeJson(text: string): boolean {
  const trimmed = text.trim();
  if (trimmed === '') return false;
  try {
    JSON.parse(trimmed);
    return true;
  } catch {
    return false;
  }
}

function rawBody(joined: string, contentType: string): RequestBody {
  if ((contentType.includes('application/json') || contentType === '') && looksLikeJson(joined)) {
    return { type: 'raw', subType: 'json', content: joined };
  }
  let subType: 'xml' | 'html' | 'text' = 'text';
  if (contentType.includes('text/xml') || contentType.includes('application/xml')) subType = 'xml';
  else if (contentType.includes('text/html')) subType = 'html';
  return { type: 'raw', subType, content: joined };
}

function dataBody(items: DataItem[], contentType: string): RequestBody {
  const joined = items.map(wireText).join('&');
  const formDeclared = contentType.includes('application/x-www-form-urlencoded');
  const formGuessed = contentType === '' && items.length > 1 && PAIR_LIST.test(joined);
  if (formDeclared || formGuessed) {
    const pairs = formPairs(items);
    if (pairs) return { type: 'x-www-form-urlencoded', pairs };
  }
  return rawBody(joined, contentType);
}

function formPair(text: string): KeyValue {
  const eq = text.indexOf('=');
  return eq < 0 ? row(text, '') : row(text.slice(0, eq), text.slice(eq + 1));
}

const DATA_OPTIONS = new Set(['data', 'data-raw', 'data-binary', 'data-ascii', 'data-urlencode']);

/** Never throws: what it cannot read stays empty. */
export function parseCurlCommand(text: string): ParsedCurl {
  const { options, positionals } = readCurlWords(curlWords(String(text ?? '')));

  let method: HttpMethod | null = null;
  let head = false;
  let get = false;
  let urlWord: string | null = null;
  let user: string | null = null;
  let bearer: string | null = null;
  let json: string | null = null;
  const headers: KeyValue[] = [];
  const cookies: string[] = [];
  let userAgent: string | null = null;
  let referer: string | null = null;
  const data: DataItem[] = [];
  const forms: string[] = [];

  for (const { name, value } of options) {
    if (name === 'request') method = normalizeMethod(value);
    else if (name === 'head') head = true;
    else if (name === 'get') get = true;
    else if (name === 'url') urlWord ??= value;
    else if (name === 'header') {
      const header = headerRow(value);
      if (header) headers.push(header);
    } else if (name === 'user') user = value;
    else if (name === 'oauth2-bearer') bearer = value.trim();
    else if (name === 'json') json ??= value;
    else if (name === 'form' || name === 'form-string') forms.push(value);
    else if (DATA_OPTIONS.has(name)) data.push({ urlencode: name === 'data-urlencode', value });
    else if (name === 'cookie') {
      if (value.includes('=')) cookies.push(value.trim().replace(/;\s*$/, ''));
    } else if (name === 'user-agent') userAgent = value;
    else if (name === 'referer') referer = value.replace(/;auto$/, '');
  }

  if (cookies.length > 0 && !findHeader(headers, 'cookie')) headers.push(makeKeyValue('Cookie', cookies.join('; ')));
  if (userAgent !== null && !findHeader(headers, 'user-agent')) headers.push(makeKeyValue('User-Agent', userAgent));
  if (referer && !findHeader(headers, 'referer')) headers.push(makeKeyValue('Referer', referer));

  const target = readUrl(urlWord ?? positionals[0] ?? '');
  let url = target.url;

  const items = data.filter((item) => item.value !== '');
  let body: RequestBody = { type: 'none' };
  if (get && items.length > 0) {
    const query = items.map(wireText).join('&');
    url += (url.includes('?') ? '&' : '?') + query;
  } else if (json !== null) {
    body = { type: 'raw', subType: 'json', content: json };
  } else if (forms.length > 0) {
    body = { type: 'form-data', pairs: forms.map(formPair) };
  } else if (items.length > 0) {
    body = dataBody(items, contentTypeOf(headers));
  }
  const sendsData = !get && (json !== null || forms.length > 0 || data.length > 0);

  const query = splitUrl(url).query;
  const params = query === null ? [] : parseQuery(query).map((pair) => row(pair.key, pair.value));

  let auth: Auth | undefined;
  let explicit = true;
  if (user !== null) auth = { type: 'basic', basic: splitCredentials(user) };
  else if (bearer) auth = { type: 'bearer', bearer: { token: bearer } };
  else if (target.user) auth = { type: 'basic', basic: target.user };
  else {
    auth = authFromAuthorizationHeader(headers);
    explicit = false;
  }

  const resolvedMethod = method ?? (head ? 'HEAD' : get ? 'GET' : sendsData ? 'POST' : 'GET');
  const result: ParsedCurl = {
    method: resolvedMethod,
    url,
    headers: explicit ? applyAuthHeader(headers, auth) : headers,
    params,
    body,
  };
  if (auth) result.auth = auth;
  return result;
}

/** The request fields a pasted command sets; the credential travels in its Authorization header. */
export function curlRequestChanges(text: string): Partial<Request> {
  const { method, url, headers, params, body } = parseCurlCommand(text);
  return { method, url, headers, params, body };
}
