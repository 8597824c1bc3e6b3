// Moving auth secrets of saved collections into the credential store.
//
// The host's credential-store commands are not in the program yet, so the
// "use keychain" setting has no effect for now: records are saved as they
// are. `setKeychainStoreAvailable(true)` is the one switch that turns the path
// on once the host answers those commands.
import { forEachCollectionRequest } from '../store/tree';
import type { Auth, Collection, Request } from '../store/types';
import type { KeychainClient } from './keychainClient';
import { isKeychainRef } from './keychainRefs';

let available = false;

export function setKeychainStoreAvailable(on: boolean): void {
  available = on;
}

export function isKeychainStoreAvailable(): boolean {
  return available && typeof window !== 'undefined' && !!window.desktopAPI;
}

/** Loaded on first use, so a page that never turns the setting on never loads it. */
export async function loadKeychainClient(): Promise<KeychainClient> {
  return (await import('./keychainClient')).keychainClient;
}

type Store = KeychainClient['storeSecretAndReturnRef'];

const OAUTH2_SECRET_FIELDS = ['clientSecret', 'accessToken', 'refreshToken', 'password'] as const;

function holdsSecret(value: unknown): value is string {
  return typeof value === 'string' && value !== '' && !isKeychainRef(value);
}

/** A copy of the auth with its secrets replaced by references; the input is not changed. */
async function transformAuth(auth: Auth | null | undefined, store: Store): Promise<Auth | null | undefined> {
  if (!auth || typeof auth !== 'object') return auth;
  let out: Auth = auth;
  const copy = () => (out === auth ? (out = { ...auth }) : out);

  if (holdsSecret(auth.basic?.password)) {
    try {
      const ref = await store(auth.basic!.password);
      copy().basic = { ...auth.basic!, password: ref };
    } catch (err) {
      console.error('Keychain store failed for basic password:', errorText(err));
    }
  }
  if (holdsSecret(auth.bearer?.token)) {
    try {
      const ref = await store(auth.bearer!.token);
      copy().bearer = { ...auth.bearer!, token: ref };
    } catch (err) {
      console.error('Keychain store failed for bearer token:', errorText(err));
    }
  }
  const config = auth.oauth2Config;
  if (config) {
    let nextConfig = config;
    for (const field of OAUTH2_SECRET_FIELDS) {
      const value = config[field];
      if (!holdsSecret(value)) continue;
      try {
        const ref = await store(value);
        nextConfig = { ...nextConfig, [field]: ref };
      } catch (err) {
        console.error(`Keychain store failed for oauth2Config.${field}:`, errorText(err));
      }
    }
    if (nextConfig !== config) copy().oauth2Config = nextConfig;
  }
  return out;
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/**
 * Copies of the collections in which auth secrets (collection auth and every
 * request's auth) are references into the credential store. A field whose
 * store call fails keeps its value.
 */
export async function transformAndStoreSecrets(collections: Collection[], client: KeychainClient): Promise<Collection[]> {
  const store: Store = (value) => client.storeSecretAndReturnRef(value);
  const out: Collection[] = [];
  for (const collection of collections) {
    const auth = await transformAuth(collection.auth, store);
    const replaced = new Map<string, Auth | null | undefined>();
    const requests: Request[] = [];
    forEachCollectionRequest(collection, (request) => requests.push(request));
    // One at a time, so a value met twice in one save is stored once and reused.
    for (const request of requests) {
      if (!request.auth) continue;
      const next = await transformAuth(request.auth, store);
      if (next !== request.auth) replaced.set(request.id, next);
    }
    if (auth === collection.auth && replaced.size === 0) {
      out.push(collection);
      continue;
    }
    out.push(withRequestAuths({ ...collection, auth }, replaced));
  }
  return out;
}

function withRequestAuths(collection: Collection, replaced: Map<string, Auth | null | undefined>): Collection {
  if (replaced.size === 0) return collection;
  type Node = { requests?: Collection['requests']; folders?: Collection['folders'] };
  const mapNode = <N extends Node>(node: N): N => ({
    ...node,
    requests: (node.requests ?? []).map((r) => (replaced.has(r.id) ? { ...r, auth: replaced.get(r.id) ?? undefined } : r)),
    folders: (node.folders ?? []).map(mapNode),
  });
  return mapNode(collection);
}

/** The reverse on load: references become their secrets again, so a request always carries the secret. */
export async function resolveKeychainRefs(collections: Collection[], client: KeychainClient): Promise<Collection[]> {
  const resolve = async (value: unknown): Promise<unknown> => {
    if (!isKeychainRef(value)) return value;
    const secret = await client.getSecretFromRefOrValue(value);
    // A secret the credential store cannot give back stays a reference, which the
    // request pipeline refuses to send as text.
    return secret ?? value;
  };
  const resolveAuth = async (auth: Auth | null | undefined): Promise<Auth | null | undefined> => {
    if (!auth) return auth;
    const next: Auth = { ...auth };
    if (auth.basic) next.basic = { ...auth.basic, password: (await resolve(auth.basic.password)) as string };
    if (auth.bearer) next.bearer = { ...auth.bearer, token: (await resolve(auth.bearer.token)) as string };
    if (auth.oauth2Config) {
      const config = { ...auth.oauth2Config };
      for (const field of OAUTH2_SECRET_FIELDS) {
        if (config[field] !== undefined) (config as Record<string, unknown>)[field] = await resolve(config[field]);
      }
      next.oauth2Config = config;
    }
    return next;
  };
  const out: Collection[] = [];
  for (const collection of collections) {
    if (!JSON.stringify(collection).includes('{{keychain:')) {
      out.push(collection);
      continue;
    }
    const replaced = new Map<string, Auth | null | undefined>();
    const requests: Request[] = [];
    forEachCollectionRequest(collection, (request) => requests.push(request));
    for (const request of requests) {
      if (request.auth) replaced.set(request.id, await resolveAuth(request.auth));
    }
    out.push(withRequestAuths({ ...collection, auth: await resolveAuth(collection.auth) }, replaced));
  }
  return out;
}
