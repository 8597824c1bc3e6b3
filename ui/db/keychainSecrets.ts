// Moving typed secrets of saved records (auth secrets and secret-type
// variables of collections, tabs, history and environments) into the
// credential store. The path stays off until `setKeychainStoreAvailable(true)`,
// which start-up calls once the host has answered a credential-store command.
import type { Auth, ClientCertificate, Collection } from '../store/types';
import type { KeychainClient } from './keychainClient';
import { isKeychainRef } from './keychainRefs';

let available = false;

export function setKeychainStoreAvailable(on: boolean): void {
  available = on;
}

export function isKeychainStoreAvailable(): boolean {
  return available && typeof window !== 'undefined' && !!window.desktopAPI;
}

/** Answers whether the credential store answered; switches the store path on when it did. */
export async function probeCredentialStore(): Promise<boolean> {
  try {
    const api = typeof window !== 'undefined' ? window.desktopAPI : undefined;
    if (!api) return false;
    const answer = (await api.keychainListKeys()) as { ok?: boolean } | null;
    const ok = !!answer && answer.ok !== false;
    setKeychainStoreAvailable(ok);
    return ok;
  } catch {
    return false;
  }
}

/** Loaded on first use, so a page that never turns the setting on never loads it. */
export async function loadKeychainClient(): Promise<KeychainClient> {
  return (await import('./keychainClient')).keychainClient;
}

type Store = KeychainClient['storeSecretAndReturnRef'];

// The PKCE verifier stays with the config after its exchange: it is a secret like the rest.
const OAUTH2_SECRET_FIELDS = ['clientSecret', 'accessToken', 'refreshToken', 'password', 'codeVerifier'] as const;

/** The secret fields of an auth object: [part, field]. */
const AUTH_SECRET_FIELDS: readonly (readonly [string, string])[] = [
  ['basic', 'password'],
  ['bearer', 'token'],
  ['apikey', 'value'],
  ['oauth1', 'consumerSecret'],
  ['oauth1', 'tokenSecret'],
  ['oauth2', 'accessToken'],
  ...OAUTH2_SECRET_FIELDS.map((field) => ['oauth2Config', field] as const),
];

/** Parts of a record that never hold typed secrets and may be large: not walked. */
const SKIPPED_KEYS = new Set(['response', 'body', 'responseExamples', 'testResults']);

function holdsSecret(value: unknown): value is string {
  return typeof value === 'string' && value !== '' && !isKeychainRef(value);
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

type Swap = (value: string, where: string) => Promise<string>;

/** A copy of the auth with its secrets swapped; the input is not changed. */
async function swapAuth(auth: Auth, swap: Swap, wants: (value: unknown) => boolean): Promise<Auth> {
  let out: Auth = auth;
  for (const [part, field] of AUTH_SECRET_FIELDS) {
    const holder = (out as unknown as Record<string, Record<string, unknown> | undefined>)[part];
    const value = holder?.[field];
    if (!holder || !wants(value)) continue;
    const next = await swap(value as string, `${part}.${field}`);
    if (next === value) continue;
    out = { ...out, [part]: { ...holder, [field]: next } } as Auth;
  }
  return out;
}

/**
 * Walks a stored record (collection, tab, history item, environment) and
 * swaps every auth secret and every secret-type variable's value. Objects
 * are copied only where something changed; one field at a time, so a value
 * met twice in one save is stored once and reused.
 */
async function swapSecrets<T>(record: T, swap: Swap, wants: (value: unknown) => boolean): Promise<T> {
  const walk = async (node: unknown, key: string): Promise<unknown> => {
    if (Array.isArray(node)) {
      let out: unknown[] | null = null;
      for (let i = 0; i < node.length; i += 1) {
        let item = node[i];
        if (key === 'variables' && item && typeof item === 'object') {
          const variable = item as { type?: unknown; value?: unknown };
          if (variable.type === 'secret' && wants(variable.value)) {
            const next = await swap(variable.value as string, 'variable');
            if (next !== variable.value) item = { ...variable, value: next };
          }
        } else {
          item = await walk(item, '');
        }
        if (item !== node[i]) (out ??= node.slice())[i] = item;
      }
      return out ?? node;
    }
    if (!node || typeof node !== 'object') return node;
    let current = node as Record<string, unknown>;
    if (key === 'auth') current = (await swapAuth(current as unknown as Auth, swap, wants)) as unknown as Record<string, unknown>;
    let out: Record<string, unknown> | null = current === node ? null : current;
    for (const name of Object.keys(current)) {
      if (SKIPPED_KEYS.has(name) || key === 'auth') continue;
      const child = current[name];
      if (!child || typeof child !== 'object') continue;
      const next = await walk(child, name);
      if (next !== child) (out ??= { ...current })[name] = next;
    }
    return out ?? node;
  };
  return (await walk(record, '')) as T;
}

/**
 * Copies of the records in which auth secrets (at any depth) and secret-type
 * variables are references into the credential store. A field whose store
 * call fails keeps its value.
 */
export async function storeRecordSecrets<T>(records: T[], client: KeychainClient): Promise<T[]> {
  const swap: Swap = async (value, where) => {
    try {
      return await client.storeSecretAndReturnRef(value);
    } catch (err) {
      console.error(`Keychain store failed for ${where}:`, errorText(err));
      return value;
    }
  };
  const out: T[] = [];
  for (const record of records) out.push(await swapSecrets(record, swap, holdsSecret));
  return out;
}

/** Collections with their auth secrets and secret variables moved to the credential store. */
export function transformAndStoreSecrets(collections: Collection[], client: KeychainClient): Promise<Collection[]> {
  return storeRecordSecrets(collections, client);
}

/**
 * The reverse on load: references become their secrets again, so a request
 * always carries the secret. One that the credential store cannot give back
 * stays a reference, which the request pipeline refuses to send as text.
 */
export async function resolveRecordSecrets<T>(records: T[], client: KeychainClient): Promise<T[]> {
  const read = new Map<string, Promise<string | null>>();
  const swap: Swap = async (value) => {
    if (!read.has(value)) read.set(value, client.getSecretFromRefOrValue(value));
    return (await read.get(value)) ?? value;
  };
  const out: T[] = [];
  for (const record of records) {
    out.push(JSON.stringify(record ?? null).includes('{{keychain:') ? await swapSecrets(record, swap, isKeychainRef) : record);
  }
  return out;
}

export function resolveKeychainRefs(collections: Collection[], client: KeychainClient): Promise<Collection[]> {
  return resolveRecordSecrets(collections, client);
}

/**
 * Certificates as the settings row keeps them. A passphrase unlocks a private
 * key, so it is never written in clear, whatever the keychain setting says: it
 * goes into the credential store and the row keeps the reference. Without a
 * store, or when the store refuses, the row keeps no passphrase and the typed
 * one lasts for this session only.
 */
export async function storeCertificatePassphrases(
  certificates: readonly ClientCertificate[],
  client: KeychainClient | null,
): Promise<ClientCertificate[]> {
  const out: ClientCertificate[] = [];
  for (const cert of certificates) {
    const passphrase = cert.passphrase;
    if (!passphrase || isKeychainRef(passphrase)) {
      out.push(cert);
      continue;
    }
    let stored = '';
    if (client) {
      try {
        stored = await client.storeSecretAndReturnRef(passphrase);
      } catch (err) {
        console.error('Keychain store failed for a certificate passphrase; it is kept for this session only:', errorText(err));
      }
    }
    out.push({ ...cert, passphrase: stored });
  }
  return out;
}

/**
 * The reverse on load. A reference the store cannot answer stays a reference,
 * so a locked keychain loses nothing; the request pipeline never hands one to
 * the host as a passphrase.
 */
export async function resolveCertificatePassphrases(
  certificates: readonly ClientCertificate[],
  client: KeychainClient | null,
): Promise<ClientCertificate[]> {
  const out: ClientCertificate[] = [];
  for (const cert of certificates) {
    const value = client && isKeychainRef(cert.passphrase) ? await client.getSecretFromRefOrValue(cert.passphrase) : null;
    if (value === null && isKeychainRef(cert.passphrase)) console.error('A certificate passphrase could not be read from the system keychain.');
    out.push(value === null ? cert : { ...cert, passphrase: value });
  }
  return out;
}

/** The credential-store client when the host answers for one, else null. */
export async function availableKeychainClient(): Promise<KeychainClient | null> {
  if (!isKeychainStoreAvailable()) return null;
  try {
    return await loadKeychainClient();
  } catch (err) {
    console.error('Keychain client not loaded:', errorText(err));
    return null;
  }
}
