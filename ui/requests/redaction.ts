// Redaction of secrets in what the console keeps: header values, query
// parameters of logged URLs, and sensitive fields of logged bodies. Everything
// follows the settings `redactSensitiveHeaders` and `redactMode`, read at call time.
import type { RedactMode } from '../store/types';
import { decodeFormComponent, encodeQueryComponent, escapeRegExp, spellInUrlPath, utf8Bytes } from './encoding';
import { sha256, toHex } from './sha256';
import { readState } from './stateAccess';

/** Header names whose values are always secret (lower case). */
export const SENSITIVE_HEADER_NAMES: ReadonlySet<string> = new Set([
  'authorization',
  'proxy-authorization',
  'cookie',
  'set-cookie',
  'x-api-key',
  'x-auth-token',
]);

/**
 * Query-parameter, form-field and JSON-member names whose values are secret.
 * Compared in lower case with "-" read as "_".
 */
export const SENSITIVE_FIELD_NAMES: ReadonlySet<string> = new Set([
  'password',
  'passwd',
  'passphrase',
  'secret',
  'client_secret',
  'access_token',
  'refresh_token',
  'id_token',
  'token',
  'auth_token',
  'x_auth_token',
  'session_token',
  'api_key',
  'apikey',
  'x_api_key',
  'code_verifier',
  'client_assertion',
]);

/** Names the request itself makes secret, such as the header or query key of its API-key auth. */
export interface RedactionExtras {
  headers?: readonly string[];
  fields?: readonly string[];
  /**
   * Secret values themselves (vault values, credential-store values, secret
   * variables, tokens): masked wherever they appear, in any field, even with
   * header redaction switched off.
   */
  values?: readonly string[];
}

const HASH_PREFIX_LENGTH = 12;

// One salt per page session: equal values still hash alike within a session,
// while a logged hash cannot be checked against guessed tokens offline.
let sessionSalt: Uint8Array | null = null;

function salt(): Uint8Array {
  if (!sessionSalt) {
    const fresh = new Uint8Array(16);
    crypto.getRandomValues(fresh);
    sessionSalt = fresh;
  }
  return sessionSalt;
}

/** Replaces the session salt; tests only. */
export function setRedactionSaltForTests(next: Uint8Array | null): void {
  sessionSalt = next;
}

/** A short salted SHA-256 fingerprint of the text, as lower-case hex. */
export function hashForRedaction(text: string): string {
  const value = utf8Bytes(String(text));
  const s = salt();
  const input = new Uint8Array(s.length + value.length);
  input.set(s);
  input.set(value, s.length);
  return toHex(sha256(input)).slice(0, HASH_PREFIX_LENGTH);
}

/** Mask keeps the first 3 characters and stars the rest; hash gives "<hash:…>". */
export function redactValue(value: unknown, mode: RedactMode | string | undefined = 'mask'): string {
  const text = value == null ? '' : String(value);
  if (text === '') return text;
  if (mode === 'hash') return `<hash:${hashForRedaction(text)}>`;
  const chars = Array.from(text);
  if (chars.length <= 3) return text;
  return chars.slice(0, 3).join('') + '*'.repeat(chars.length - 3);
}

// ------------------------------------------------------------ by value

/**
 * The forms a value takes on the wire and in logs: raw, percent-, form- and
 * JSON-escaped, as the builders encode a query component, and as the URL
 * parser spells it in a path.
 */
function valueForms(value: string): string[] {
  const forms = new Set<string>([value]);
  try {
    const percent = encodeURIComponent(value);
    forms.add(percent);
    forms.add(percent.replace(/%20/g, '+'));
    // Form encoding also escapes ! ' ( ) ~, which percent-encoding leaves.
    forms.add(new URLSearchParams([['', value]]).toString().slice(1));
    forms.add(encodeURI(value));
  } catch {
    // A lone surrogate has no percent form; the raw form still counts.
  }
  // Query rows go out with only unreserved characters left: ! ' ( ) * escaped, ~ kept.
  forms.add(encodeQueryComponent(value));
  const inPath = spellInUrlPath(value);
  if (inPath.whole) forms.add(inPath.path);
  else {
    // Cut by "?" or "#", the value shows only in parts: each part is masked,
    // unless it is no longer than what the mask itself leaves in clear
    // (masking so short a text everywhere would garble unrelated text).
    for (const part of [inPath.path, inPath.fragment]) if (part && Array.from(part).length > 3) forms.add(part);
  }
  forms.add(JSON.stringify(value).slice(1, -1));
  return [...forms].filter(Boolean);
}

/**
 * Every form of each value paired with the text that takes its place, and the
 * `literal` pairs as written, longest first across them all: a shorter form
 * (another spelling, or a value inside another) then never cuts a longer one
 * and leaves part of it in clear. A form two values share keeps the first
 * value's replacement.
 */
function formReplacements(
  values: Iterable<readonly [value: string, replacement: string]>,
  literal: Iterable<readonly [text: string, replacement: string]> = [],
): readonly Pair[] {
  const valueList = [...values];
  const literalList = [...literal];
  const kept = keptReplacements.get({ values: valueList, literal: literalList });
  if (kept) return kept;
  const made = makeReplacements(valueList, literalList);
  const copy = (list: readonly Pair[]) => list.map(([a, b]) => [a, b] as const);
  keptReplacements.set({ values: copy(valueList), literal: copy(literalList) }, made);
  return made;
}

/**
 * The last few answers, most recently used first, found by comparing their
 * keys as they are: no key text to build for each look-up.
 */
function recentlyUsed<K, V>(size: number, same: (a: K, b: K) => boolean) {
  const entries: { key: K; value: V }[] = [];
  return {
    get(key: K): V | undefined {
      for (let i = 0; i < entries.length; i += 1) {
        if (!same(entries[i].key, key)) continue;
        if (i > 0) entries.unshift(...entries.splice(i, 1));
        return entries[0].value;
      }
      return undefined;
    },
    set(key: K, value: V): void {
      entries.unshift({ key, value });
      if (entries.length > size) entries.pop();
    },
    clear(): void {
      entries.length = 0;
    },
  };
}

type Pair = readonly [string, string];

function samePairs(a: readonly Pair[], b: readonly Pair[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i][0] !== b[i][0] || a[i][1] !== b[i][1]) return false;
  return true;
}

// Every send works out the same few lists again (its vault values, its auth
// secrets), for each line it logs and for what it stores: their replacements
// are kept, in memory only, until the vault's values are dropped. The lists
// are compared as they are, most recently used first, without a key to build.
const REPLACEMENTS_KEPT = 32;
const keptReplacements = recentlyUsed<{ values: readonly Pair[]; literal: readonly Pair[] }, readonly Pair[]>(
  REPLACEMENTS_KEPT,
  (a, b) => samePairs(a.values, b.values) && samePairs(a.literal, b.literal),
);
const keptBase64 = new Map<string, string>();

/** Drops the kept replacements: the values they spell may be gone. */
export function forgetValueForms(): void {
  keptReplacements.clear();
  recentLists.clear();
  lastPlaceholders = null;
  keptBase64.clear();
}

/** A set of vault values as a send turns them into placeholders. */
interface Placeholders {
  values: Pair[];
  pairs: readonly Pair[];
  swap: (text: string) => string;
}

// The last send's vault values and their replacements: the next send usually inserts the same.
let lastPlaceholders: Placeholders | null = null;

/**
 * Each vault value (by secret name) in every spelling, paired with its
 * placeholder, and its base64 run masked in place: what a send keeps of an
 * exchange names its secrets by placeholder. The console's spellings and
 * order, so none is stored in clear or left in part.
 */
export function placeholderReplacements(resolved: ReadonlyMap<string, string>): readonly Pair[] {
  return placeholdersOf(resolved).pairs;
}

/**
 * The text with the replacements of placeholderReplacements made, as a
 * function kept with them: a response holds many texts, and nearly all of
 * them hold no value, which one search over all the spellings tells.
 */
export function placeholderSwap(resolved: ReadonlyMap<string, string>): (text: string) => string {
  return placeholdersOf(resolved).swap;
}

function placeholdersOf(resolved: ReadonlyMap<string, string>): Placeholders {
  if (lastPlaceholders && holdsJust(resolved, lastPlaceholders.values)) return lastPlaceholders;
  const values: Pair[] = [];
  resolved.forEach((value, name) => {
    if (value) values.push([name, value]);
  });
  const placeholders: Pair[] = [];
  const base64Runs: Pair[] = [];
  for (const [name, value] of values) {
    placeholders.push([value, `{{vault:${name}}}`]);
    // An echoed body in base64: the value's own run of characters, masked in place.
    const encoded = base64Spelling(value);
    if (encoded.length >= 4) base64Runs.push([encoded, '*'.repeat(encoded.length)]);
  }
  const pairs = formReplacements(placeholders, base64Runs);
  const forms = pairs.map(([form]) => form);
  const shortest = forms.length === 0 ? 0 : forms[forms.length - 1].length;
  const anyForm = forms.length < ONE_SEARCH_FROM ? null : combinedSearch(forms);
  const swap = (text: string) =>
    text.length < shortest || (anyForm !== null && !anyForm.test(text)) ? text : replaceForms(text, pairs);
  lastPlaceholders = { values, pairs, swap };
  return lastPlaceholders;
}

/** Whether the map's non-empty values are the pairs, in their order; compared as they are, without a list to build. */
function holdsJust(resolved: ReadonlyMap<string, string>, pairs: readonly Pair[]): boolean {
  let i = 0;
  for (const [name, value] of resolved) {
    if (!value) continue;
    const pair = pairs[i];
    if (pair === undefined || pair[0] !== name || pair[1] !== value) return false;
    i += 1;
  }
  return i === pairs.length;
}

/** The value's UTF-8 bytes in base64 without padding: how a server echoing the bytes encoded spells it. */
function base64Spelling(value: string): string {
  const kept = keptBase64.get(value);
  if (kept !== undefined) return kept;
  let binary = '';
  for (const byte of utf8Bytes(value)) binary += String.fromCharCode(byte);
  const spelt = btoa(binary).replace(/=+$/, '');
  if (keptBase64.size >= REPLACEMENTS_KEPT) keptBase64.clear();
  keptBase64.set(value, spelt);
  return spelt;
}

function makeReplacements(
  values: readonly (readonly [value: string, replacement: string])[],
  literal: readonly (readonly [text: string, replacement: string])[],
): [string, string][] {
  const byForm = new Map<string, string>();
  for (const [value, replacement] of values) {
    if (typeof value !== 'string' || value === '') continue;
    for (const form of valueForms(value)) if (!byForm.has(form)) byForm.set(form, replacement);
  }
  for (const [text, replacement] of literal) if (text && !byForm.has(text)) byForm.set(text, replacement);
  return [...byForm].sort((a, b) => b[0].length - a[0].length);
}

/** The text with each pair's first text replaced by its second, in the order given. */
export function replaceForms(text: string, replacements: readonly (readonly [string, string])[]): string {
  let out = text;
  for (let i = 0; i < replacements.length; i += 1) {
    const [form, replacement] = replacements[i];
    const at = out.indexOf(form);
    if (at >= 0) out = replaceEach(out, form, replacement, at);
  }
  return out;
}

/**
 * The text with each occurrence of `form` from `first` on (where it was
 * found) replaced, left to right, as split and join would: a send masks its
 * values in every line it logs, and the array split made cost more than the
 * search.
 */
function replaceEach(text: string, form: string, replacement: string, first: number): string {
  // An empty form matches everywhere and would never advance.
  if (form === '') return text;
  let out = '';
  let last = 0;
  for (let at = first; at >= 0; at = text.indexOf(form, last)) {
    out += text.slice(last, at) + replacement;
    last = at + form.length;
  }
  return out + text.slice(last);
}

// One send masks the same list in every field of every line it logs: its
// forms, and each form's mask in the mode last used, are worked out once per
// list of values.
interface ListForms {
  forms: string[];
  /** The length of the shortest form: a shorter text holds none. */
  shortest: number;
  /**
   * All forms in one search, for a list with many: nearly every text logged
   * holds none, and one search answers that at the cost of about three of the
   * per-form ones. Null for a list of few forms.
   */
  anyForm: RegExp | null;
  masks?: { mode: string; salt: Uint8Array | null; list: string[] };
}

// The lists of the last few sends, most recent first: a send's list usually
// holds the same values as the one before it, and takes its forms and masks.
const LISTS_KEPT = 8;
const recentLists = recentlyUsed<readonly string[], ListForms>(LISTS_KEPT, sameTexts);

/** From this many forms on, one combined search beats one search per form. */
const ONE_SEARCH_FROM = 4;

/** One pattern for all forms; null where the engine refuses one so large (the forms are then searched one by one). */
function combinedSearch(forms: readonly string[]): RegExp | null {
  try {
    return new RegExp(forms.map(escapeRegExp).join('|'));
  } catch {
    return null;
  }
}

function formsOf(values: readonly string[]): ListForms {
  const kept = recentLists.get(values);
  if (kept) return kept;
  const forms = formReplacements(values.map((v) => [v, ''] as const)).map(([form]) => form);
  const made: ListForms = {
    forms,
    shortest: forms.length === 0 ? 0 : forms[forms.length - 1].length,
    anyForm: forms.length < ONE_SEARCH_FROM ? null : combinedSearch(forms),
  };
  // A copy: a caller's list that grows later is another list.
  recentLists.set([...values], made);
  return made;
}

function sameTexts(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

function masksOf(list: ListForms, mode: RedactMode | string): string[] {
  const kept = list.masks;
  if (kept && kept.mode === mode && kept.salt === sessionSalt) return kept.list;
  const masks = list.forms.map((form) => maskForValue(form, mode));
  list.masks = { mode, salt: sessionSalt, list: masks };
  return masks;
}

function maskForValue(form: string, mode: RedactMode | string): string {
  if (mode === 'hash') return `<hash:${hashForRedaction(form)}>`;
  const chars = Array.from(form);
  return chars.length <= 3 ? '*'.repeat(chars.length) : redactValue(form, 'mask');
}

/** The text with the list's forms masked; the settings are read only when a form is there. */
function maskForms(text: string, list: ListForms, mask: string | undefined): string {
  const { forms } = list;
  if (text.length < list.shortest || (list.anyForm !== null && !list.anyForm.test(text))) return text;
  let out = text;
  let masks: string[] | undefined;
  for (let i = 0; i < forms.length; i += 1) {
    const at = out.indexOf(forms[i]);
    if (at < 0) continue;
    if (mask === undefined) masks ??= masksOf(list, currentSettings().mode);
    out = replaceEach(out, forms[i], mask ?? masks![i], at);
  }
  return out;
}

/**
 * The text with every form of every given value masked; longest forms first.
 * `mask`, when given, replaces each form whole instead of the settings' mask.
 */
export function redactSecretValues(text: string, values: readonly string[] | undefined, mask?: string): string {
  if (typeof text !== 'string' || text === '' || !values || values.length === 0) return text;
  return maskForms(text, formsOf(values), mask);
}

/**
 * A log record with every text inside it passed through redactSecretValues:
 * a copy where anything was masked, the record itself where nothing was.
 */
export function redactValuesDeep<T>(value: T, values: readonly string[] | undefined): T {
  if (!values || values.length === 0) return value;
  const list = formsOf(values);
  return list.forms.length === 0 ? value : (maskDeep(value, list) as T);
}

function maskDeep(item: unknown, list: ListForms): unknown {
  if (typeof item === 'string') return item === '' ? item : maskForms(item, list, undefined);
  if (Array.isArray(item)) {
    let out: unknown[] | undefined;
    for (let i = 0; i < item.length; i += 1) {
      const inner = maskDeep(item[i], list);
      if (inner !== item[i]) (out ??= item.slice())[i] = inner;
    }
    return out ?? item;
  }
  if (item && typeof item === 'object') {
    const record = item as Record<string, unknown>;
    const keys = Object.keys(record);
    let out: Record<string, unknown> | undefined;
    for (let i = 0; i < keys.length; i += 1) {
      const key = keys[i];
      const name = key === '' ? key : maskForms(key, list, undefined);
      const inner = maskDeep(record[key], list);
      if (!out && name === key && inner === record[key]) continue;
      if (!out) {
        out = {};
        for (let j = 0; j < i; j += 1) setOwn(out, keys[j], record[keys[j]]);
      }
      setOwn(out, name, inner);
    }
    return out ?? item;
  }
  return item;
}

/** Sets an own member, also one named "__proto__", which a plain assignment would take as the prototype. */
export function setOwn(target: Record<string, unknown>, name: string, value: unknown): void {
  if (name === '__proto__') Object.defineProperty(target, name, { value, enumerable: true, writable: true, configurable: true });
  else target[name] = value;
}

interface RedactionSettings {
  enabled: boolean;
  mode: RedactMode | string;
}

function currentSettings(): RedactionSettings {
  try {
    const settings = readState()?.settings;
    return {
      // Redaction is on unless the user switched it off.
      enabled: settings?.redactSensitiveHeaders !== false,
      mode: settings?.redactMode || 'mask',
    };
  } catch {
    return { enabled: true, mode: 'mask' };
  }
}

const fieldKey = (name: string) => name.toLowerCase().replace(/-/g, '_');

const isSensitiveField = (name: string) => SENSITIVE_FIELD_NAMES.has(fieldKey(name));
// A send asks for the same request's names in every line it logs.
let lastFieldMatcher: { fields: readonly string[]; copy: string[]; matcher: (name: string) => boolean } | null = null;

function fieldMatcher(extras?: RedactionExtras): (name: string) => boolean {
  const fields = extras?.fields;
  if (!fields || fields.length === 0) return isSensitiveField;
  if (lastFieldMatcher?.fields === fields && sameTexts(lastFieldMatcher.copy, fields)) return lastFieldMatcher.matcher;
  const extra = new Set(fields.filter(Boolean).map(fieldKey));
  const matcher = (name: string) => {
    const key = fieldKey(name);
    return SENSITIVE_FIELD_NAMES.has(key) || extra.has(key);
  };
  lastFieldMatcher = { fields, copy: [...fields], matcher };
  return matcher;
}

// ------------------------------------------------------------------ headers

/** A copy of the headers with secret values redacted; list values element by element. */
export function redactHeaders<T extends Record<string, unknown>>(
  headers: T | null | undefined,
  extras?: RedactionExtras,
): T {
  const source = redactValuesDeep((headers ?? {}) as Record<string, unknown>, extras?.values);
  const { enabled, mode } = currentSettings();
  if (!enabled) return source as T;
  const extraNames = new Set((extras?.headers ?? []).filter(Boolean).map((n) => n.toLowerCase()));
  const out: Record<string, unknown> = {};
  for (const name of Object.keys(source)) {
    const value = source[name];
    const lower = name.toLowerCase();
    const secret = SENSITIVE_HEADER_NAMES.has(lower) || extraNames.has(lower);
    const redacted = !secret
      ? value
      : Array.isArray(value)
        ? value.map((item) => redactValue(item, mode))
        : redactValue(value, mode);
    Object.defineProperty(out, name, { value: redacted, enumerable: true, writable: true, configurable: true });
  }
  return out as T;
}

// --------------------------------------------------------------------- URLs

function redactPairs(text: string, isSecret: (name: string) => boolean, mode: string): string {
  return text
    .split('&')
    .map((piece) => {
      const eq = piece.indexOf('=');
      if (eq < 0) return piece;
      const rawKey = piece.slice(0, eq);
      if (!isSecret(decodeFormComponent(rawKey))) return piece;
      return `${rawKey}=${redactValue(decodeFormComponent(piece.slice(eq + 1)), mode)}`;
    })
    .join('&');
}

/**
 * The URL text with the values of sensitive query parameters (and of
 * token-bearing fragments such as "#access_token=…") redacted, and the
 * password of any user information. Everything else stays as written.
 */
export function redactUrl(url: string | null | undefined, extras?: RedactionExtras): string {
  const text = redactSecretValues(url == null ? '' : String(url), extras?.values);
  const { enabled, mode } = currentSettings();
  if (!enabled || text === '') return text;
  try {
    const isSecret = fieldMatcher(extras);
    let rest = text;
    const userInfo = /^([a-z][a-z0-9+.-]*:\/\/)([^/?#@]*)@/i.exec(rest);
    if (userInfo) {
      const colon = userInfo[2].indexOf(':');
      if (colon >= 0) {
        const password = userInfo[2].slice(colon + 1);
        rest = `${userInfo[1]}${userInfo[2].slice(0, colon + 1)}${redactValue(password, mode)}@${rest.slice(userInfo[0].length)}`;
      }
    }
    const hashAt = rest.indexOf('#');
    let fragment = hashAt < 0 ? null : rest.slice(hashAt + 1);
    let beforeHash = hashAt < 0 ? rest : rest.slice(0, hashAt);
    const queryAt = beforeHash.indexOf('?');
    if (queryAt >= 0) {
      beforeHash = beforeHash.slice(0, queryAt + 1) + redactPairs(beforeHash.slice(queryAt + 1), isSecret, mode);
    }
    if (fragment !== null && fragment.includes('=')) fragment = redactPairs(fragment, isSecret, mode);
    return fragment === null ? beforeHash : `${beforeHash}#${fragment}`;
  } catch {
    return text;
  }
}

// ------------------------------------------------------------------- bodies

function headerValue(headers: Record<string, unknown> | null | undefined, lowerName: string): string {
  if (!headers) return '';
  for (const name of Object.keys(headers)) {
    if (name.toLowerCase() !== lowerName) continue;
    const value = headers[name];
    return Array.isArray(value) ? String(value[0] ?? '') : String(value ?? '');
  }
  return '';
}

const JSON_STRING = /"(?:[^"\\]|\\.)*"/g;

/**
 * JSON text with the string values of sensitive members redacted. Works on
 * the tokens, so everything else (numbers included) stays exactly as written.
 */
function redactJsonText(text: string, isSecret: (name: string) => boolean, mode: string): string {
  let out = '';
  let last = 0;
  let pendingKey = false;
  let keyEnd = 0;
  JSON_STRING.lastIndex = 0;
  for (let match = JSON_STRING.exec(text); match; match = JSON_STRING.exec(text)) {
    const start = match.index;
    const end = start + match[0].length;
    if (pendingKey && /^\s*:\s*$/.test(text.slice(keyEnd, start))) {
      let decoded: string;
      try {
        decoded = JSON.parse(match[0]) as string;
      } catch {
        decoded = match[0].slice(1, -1);
      }
      out += text.slice(last, start) + JSON.stringify(redactValue(decoded, mode));
      last = end;
      pendingKey = false;
      continue;
    }
    pendingKey = false;
    if (/^\s*:/.test(text.slice(end, end + 64))) {
      let name = match[0].slice(1, -1);
      try {
        name = JSON.parse(match[0]) as string;
      } catch {
        // Keep the raw text as the name.
      }
      if (isSecret(name)) {
        pendingKey = true;
        keyEnd = end;
      }
    }
  }
  return out + text.slice(last);
}

function multipartBoundary(contentType: string): string | null {
  const match = /boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(contentType);
  return match ? (match[1] ?? match[2]) : null;
}

function redactMultipart(text: string, boundary: string, isSecret: (name: string) => boolean, mode: string): string {
  const delimiter = '--' + boundary;
  return text
    .split(delimiter)
    .map((part) => {
      const split = part.indexOf('\r\n\r\n');
      if (split < 0) return part;
      const head = part.slice(0, split);
      const name = /name="([^"]*)"/i.exec(head)?.[1];
      if (name === undefined || !isSecret(name)) return part;
      const bodyStart = split + 4;
      const bodyEnd = part.endsWith('\r\n') ? part.length - 2 : part.length;
      return part.slice(0, bodyStart) + redactValue(part.slice(bodyStart, bodyEnd), mode) + part.slice(bodyEnd);
    })
    .join(delimiter);
}

/**
 * A logged body text with its sensitive fields redacted: form pairs of
 * URL-encoded bodies, fields of multipart bodies, and string members of JSON.
 * `headers` are the request's or response's headers (for the content type).
 */
export function redactBodyText(
  text: string,
  headers?: Record<string, unknown> | null,
  extras?: RedactionExtras,
): string {
  text = redactSecretValues(text, extras?.values);
  const { enabled, mode } = currentSettings();
  if (!enabled || !text) return text;
  try {
    const isSecret = fieldMatcher(extras);
    const contentType = headerValue(headers, 'content-type').toLowerCase();
    if (contentType.includes('x-www-form-urlencoded')) return redactPairs(text, isSecret, mode);
    if (contentType.startsWith('multipart/')) {
      const boundary = multipartBoundary(headerValue(headers, 'content-type'));
      if (boundary) return redactMultipart(text, boundary, isSecret, mode);
    }
    const trimmed = text.trimStart();
    if (contentType.includes('json') || trimmed.startsWith('{') || trimmed.startsWith('[')) {
      return redactJsonText(text, isSecret, mode);
    }
    return text;
  } catch {
    return text;
  }
}

// ------------------------------------------------------- shared documents

/** Whether a header, field or member name holds a secret: the built-in names or the request's own. */
export function isSensitiveName(name: string, extras?: RedactionExtras): boolean {
  const lower = String(name).trim().toLowerCase();
  if (SENSITIVE_HEADER_NAMES.has(lower) || (extras?.headers ?? []).some((h) => h && h.toLowerCase() === lower)) return true;
  return fieldMatcher(extras)(lower);
}

// A whole "{{name}}" names where a value comes from; it is no secret itself.
const WHOLE_REFERENCE = /^\{\{[^{}]+\}\}$/;

/**
 * A copy of a parsed JSON value fit for a shared document: every string or
 * number under a secret member name becomes "", and so does any string holding
 * a secret value in one of its wire forms. A whole "{{name}}" reference stays.
 * Unlike the console's redaction this ignores the settings: sharing is never
 * a place for secrets. Other values (class instances such as lossless numbers
 * included) are kept as they are.
 */
export function blankSecretsInValue<T>(value: T, extras?: RedactionExtras): T {
  const forms = [
    ...new Set((extras?.values ?? []).filter((v) => typeof v === 'string' && v !== '').flatMap(valueForms)),
  ];
  const holdsSecretValue = (text: string) => forms.some((form) => text.includes(form));
  const walk = (item: unknown, secret: boolean): unknown => {
    if (typeof item === 'string') {
      if (WHOLE_REFERENCE.test(item.trim())) return item;
      return secret || holdsSecretValue(item) ? '' : item;
    }
    if (Array.isArray(item)) return item.map((inner) => walk(inner, secret));
    if (item && typeof item === 'object') {
      if (Object.getPrototypeOf(item) !== Object.prototype && Object.getPrototypeOf(item) !== null) {
        return secret ? '' : item;
      }
      const out: Record<string, unknown> = {};
      for (const key of Object.keys(item)) {
        Object.defineProperty(out, key, {
          value: walk((item as Record<string, unknown>)[key], secret || isSensitiveName(key, extras)),
          enumerable: true,
          writable: true,
          configurable: true,
        });
      }
      return out;
    }
    if ((typeof item === 'number' || typeof item === 'bigint') && secret) return '';
    return item;
  };
  return walk(value, false) as T;
}
