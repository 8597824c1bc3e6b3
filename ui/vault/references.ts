// Vault references in request texts: "{{vault:name}}" is replaced by the
// secret's value, only for hosts the secret allows. Kept apart from the
// vault service so the request pipeline loads no cryptography.
import { forgetValueForms } from '../requests/redaction';
import type { VaultSecret } from '../store/types';

export const VAULT_SECRET_PREFIX = 'tivoro-vault-secret:';

const REFERENCE = /\{\{vault:([^}]+)\}\}/g;

export type SecretReader = (key: string) => Promise<string | null>;

/** Like SecretReader, but a value already at hand comes at once rather than as a promise. */
export type SecretLookup = (key: string) => Promise<string | null> | string | null;

/** Why a reference stayed as written; the console names it. */
export type UnresolvedReason = 'vault locked' | 'no such secret' | 'disabled' | `not allowed for ${string}` | 'no value';

/** What one resolution did, for redaction and the console; filled in by the resolver. */
export interface VaultResolutionReport {
  /** Values inserted, by name. */
  resolved: Map<string, string>;
  /** Names left as written, with the first reason met. */
  unresolved: Map<string, UnresolvedReason>;
  /** Names whose secret limits its hosts and was inserted. */
  restricted: Set<string>;
}

export function newResolutionReport(): VaultResolutionReport {
  return { resolved: new Map(), unresolved: new Map(), restricted: new Set() };
}

/** The trimmed names referenced in a text, each once. */
export function vaultReferenceNames(text: string): string[] {
  const names = new Set<string>();
  for (const match of String(text).matchAll(REFERENCE)) {
    const name = match[1].trim();
    if (name) names.add(name);
  }
  return [...names];
}

/**
 * A host name in the URL parser's form (lower case, punycode), so that entries
 * typed as "API.Example.com" or "bücher.de" meet the host they mean.
 */
export function normaliseHost(entry: string): string {
  const text = entry.trim();
  try {
    return new URL(`http://${text}/`).hostname;
  } catch {
    return text.toLowerCase();
  }
}

/** An allowed-domains entry as it is compared: a host, or with `wildcard` the domain and its subdomains. */
interface HostEntry {
  host: string;
  wildcard: boolean;
  /** ".domain", which a subdomain ends with. */
  dotted: string;
}

// Entries by their text: a send checks the same few lists many times, and a
// check then makes nothing.
const entryCache = new Map<string, HostEntry[]>();

function allowedEntries(allowedDomains: string): HostEntry[] {
  const cached = entryCache.get(allowedDomains);
  if (cached) return cached;
  const entries = allowedDomains
    .split(',')
    .map((entry) => entry.trim())
    .filter(Boolean)
    .map((entry): HostEntry => {
      if (!entry.startsWith('*.')) return { host: normaliseHost(entry), wildcard: false, dotted: '' };
      const domain = normaliseHost(entry.slice(2));
      return { host: domain, wildcard: true, dotted: `.${domain}` };
    });
  if (entryCache.size > 256) entryCache.clear();
  entryCache.set(allowedDomains, entries);
  return entries;
}

export function isRestricted(secret: Pick<VaultSecret, 'allowedDomains'>): boolean {
  return typeof secret.allowedDomains === 'string' && secret.allowedDomains.trim() !== '';
}

/** Whether the secret may go to the host ("*.d" allows d and its subdomains). */
export function isHostAllowed(allowedDomains: string, host: string): boolean {
  const entries = allowedEntries(allowedDomains);
  for (let i = 0; i < entries.length; i += 1) {
    const entry = entries[i];
    if (!entry.wildcard) {
      if (entry.host === host) return true;
    } else if (entry.host !== '' && (host === entry.host || host.endsWith(entry.dotted))) return true;
  }
  return false;
}

let lastUrl: string | null = null;
let lastHost: string | null = null;

/** Gives urlHost the host of a URL already parsed, so that checks against it need not parse it again. */
export function noteUrlHost(url: URL): void {
  lastUrl = url.href;
  lastHost = url.hostname;
}

/** The host name of an absolute URL, or null. */
export function urlHost(url: string): string | null {
  if (url === lastUrl) return lastHost;
  let host: string | null;
  try {
    host = new URL(url).hostname;
  } catch {
    host = null;
  }
  lastUrl = url;
  lastHost = host;
  return host;
}

/**
 * Replaces each reference whose secret exists, is enabled, allows the URL's
 * host (when `url` is not null) and has a value; every other reference stays
 * exactly as written. Each name is read once however often it occurs. The
 * answer comes at once, not as a promise, when `read` answers every name at
 * once: a send then resolves its fields without a turn of the event loop each.
 */
export function resolveVaultReferencesInString(
  text: string,
  secrets: readonly VaultSecret[],
  url: string | null,
  read: SecretLookup = readSecretFromCredentialStore,
  report?: VaultResolutionReport,
): Promise<string> | string {
  if (typeof text !== 'string' || !text.includes('{{vault:')) return text;
  const pass: ResolutionPass = { secrets, url, host: undefined, read, report, firstName: undefined, firstValue: null, decided: null, pending: null };
  const out = insertValues(text, pass);
  return pass.pending === null ? out : Promise.all(pass.pending).then(() => insertValues(text, pass));
}

interface ResolutionPass {
  secrets: readonly VaultSecret[];
  url: string | null;
  /** The URL's host once worked out. */
  host: string | null | undefined;
  read: SecretLookup;
  report: VaultResolutionReport | undefined;
  /**
   * By name: the value to insert, or null to leave the reference as written.
   * The first name is held apart, so a text naming one secret needs no map.
   */
  firstName: string | undefined;
  firstValue: string | null;
  decided: Map<string, string | null> | null;
  /** Reads still out; null while there are none, as with every value at hand. */
  pending: Promise<void>[] | null;
}

const OPEN = '{{vault:';

/**
 * The text with the values at hand inserted; each name is decided where it
 * first occurs. Found as REFERENCE finds them (a name runs to the first "}",
 * which must start "}}"), without a match object per reference.
 */
function insertValues(text: string, pass: ResolutionPass): string {
  let out = '';
  let last = 0;
  for (let at = text.indexOf(OPEN); at >= 0; at = text.indexOf(OPEN, at + 1)) {
    const close = text.indexOf('}', at + OPEN.length);
    if (close < 0) break;
    if (close === at + OPEN.length || text.charCodeAt(close + 1) !== 125 /* } */) continue;
    const start = at;
    const end = close + 2;
    at = end - 1;
    const name = text.slice(start + OPEN.length, close).trim();
    if (name !== '' && decidedValue(pass, name) === undefined) decide(pass, name);
    const value = decidedValue(pass, name);
    if (value === null || value === undefined) continue;
    out += text.slice(last, start) + value;
    last = end;
  }
  return last === 0 ? text : out + text.slice(last);
}

/** What was decided for the name; undefined while nothing is. */
function decidedValue(pass: ResolutionPass, name: string): string | null | undefined {
  return pass.firstName === name ? pass.firstValue : pass.decided?.get(name);
}

function setDecided(pass: ResolutionPass, name: string, value: string | null): void {
  if (pass.firstName === undefined || pass.firstName === name) {
    pass.firstName = name;
    pass.firstValue = value;
  } else (pass.decided ??= new Map()).set(name, value);
}

function decide(pass: ResolutionPass, name: string): void {
  const secret = secretNamed(pass.secrets, name);
  if (!secret) return skip(pass, name, 'no such secret');
  if (!secret.enabled) return skip(pass, name, 'disabled');
  const restricted = isRestricted(secret);
  if (pass.url !== null && restricted) {
    if (pass.host === undefined) pass.host = urlHost(pass.url);
    const host = pass.host;
    if (host === null || !isHostAllowed(secret.allowedDomains, host)) return skip(pass, name, `not allowed for ${host ?? pass.url}`);
  }
  let answer: ReturnType<SecretLookup>;
  try {
    answer = pass.read(name);
  } catch {
    answer = null;
  }
  if (!isPromise(answer)) return take(pass, name, restricted, answer);
  setDecided(pass, name, null);
  (pass.pending ??= []).push(answer.then((value) => take(pass, name, restricted, value), () => take(pass, name, restricted, null)));
}

/** The secret of that name; a plain loop, as the store's list is frozen and find over it is slow. */
export function secretNamed(secrets: readonly VaultSecret[], name: string): VaultSecret | undefined {
  for (let i = 0; i < secrets.length; i += 1) if (secrets[i].key === name) return secrets[i];
  return undefined;
}

function skip(pass: ResolutionPass, name: string, reason: UnresolvedReason): void {
  setDecided(pass, name, null);
  if (pass.report && !pass.report.unresolved.has(name)) pass.report.unresolved.set(name, reason);
}

function take(pass: ResolutionPass, name: string, restricted: boolean, value: string | null | undefined): void {
  if (value === null || value === undefined) return skip(pass, name, 'no value');
  setDecided(pass, name, value);
  const report = pass.report;
  if (!report) return;
  report.resolved.set(name, value);
  report.unresolved.delete(name);
  if (restricted) report.restricted.add(name);
}

function isPromise<T>(value: T | Promise<T>): value is Promise<T> {
  return typeof (value as { then?: unknown } | null)?.then === 'function';
}

// Values read while the vault state stays the same object: a send reads each
// name once, and the sends after it read none, instead of a credential-store
// round trip per reference per send. Any vault action (lock, reset, a secret
// added, changed or removed) makes a new state and so empties the cache, as
// does every write of a value (forgetVaultValues). Misses are not kept. A
// value that has arrived is answered at once, not as a promise.
const valueCache = new Map<string, Promise<string | null>>();
const arrived = new Map<string, string>();
let cacheOwner: unknown = null;
// Every send asks for a reader over the same cache: the last one made is handed out again.
let lastReader: { read: SecretReader; lookup: SecretLookup } | null = null;

/**
 * A reader that keeps what `read` answered for as long as `owner` (the vault
 * state) is the one it was made for.
 */
export function cachedSecretReader(owner: unknown, read: SecretReader = readSecretFromCredentialStore): SecretLookup {
  if (owner !== cacheOwner) {
    forgetVaultValues();
    cacheOwner = owner;
  }
  if (lastReader?.read === read) return lastReader.lookup;
  const lookup: SecretLookup = (key) => {
    const value = arrived.get(key);
    if (value !== undefined) return value;
    const kept = valueCache.get(key);
    if (kept) return kept;
    const reading = read(key).catch(() => null);
    valueCache.set(key, reading);
    void reading.then((answer) => {
      // A cache emptied while the read was out must not take its answer.
      if (valueCache.get(key) !== reading) return;
      if (answer === null || answer === undefined) valueCache.delete(key);
      else arrived.set(key, answer);
    });
    return reading;
  };
  lastReader = { read, lookup };
  return lookup;
}

/** Drops every kept value: a value was written, or the vault is locked or gone. */
export function forgetVaultValues(): void {
  valueCache.clear();
  arrived.clear();
  cacheOwner = null;
  forgetValueForms();
}

/** A secret's value from the credential store; null when absent or unreadable. */
export async function readSecretFromCredentialStore(key: string): Promise<string | null> {
  try {
    const api = typeof window !== 'undefined' ? window.desktopAPI : undefined;
    if (!api) return null;
    const answer = (await api.keychainGet(VAULT_SECRET_PREFIX + key)) as { ok?: boolean; data?: unknown } | null;
    return answer?.ok && typeof answer.data === 'string' ? answer.data : null;
  } catch {
    return null;
  }
}
