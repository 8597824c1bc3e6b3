// The credential-store client. A secret moved there is replaced in the record
// by a reference (see keychainRefs); this module is loaded on first use.
import { newId } from '../store/ids';
import { extractKeyFromRef, isKeychainRef, KEYCHAIN_NAME_PREFIX, refForKey } from './keychainRefs';

export { extractKeyFromRef, isKeychainRef, KEYCHAIN_NAME_PREFIX, refForKey };

/** The credential-store calls this module needs; `desktopAPI` in the program, a stand-in in tests. */
export interface KeychainBridge {
  keychainReadAll(): Promise<unknown>;
  keychainGet(key: string): Promise<unknown>;
  keychainSet(key: string, value: string): Promise<unknown>;
  keychainDelete(key: string): Promise<unknown>;
}

interface Answer<T> {
  ok?: boolean;
  data?: T;
  error?: string;
}

function unwrap<T>(answer: unknown): T | undefined {
  const a = answer as Answer<T> | null | undefined;
  if (!a || typeof a !== 'object') return undefined;
  if (a.ok === false) throw new Error(a.error || 'Keychain call failed');
  return a.data;
}

/**
 * Names of the legacy clear-text copies an older build kept in local storage.
 * They are never read; deleting a reference removes them.
 */
function legacyLocalKeys(name: string): string[] {
  return [name, `__local_fallback__${name}`];
}

export function createKeychainClient(bridge: () => KeychainBridge | undefined) {
  const api = () => {
    const b = bridge();
    if (!b) throw new Error('The desktop host is not available');
    return b;
  };

  /** Every secret by name; an empty object on any failure. */
  async function readAllKeychainSecrets(): Promise<Record<string, string>> {
    try {
      const data = unwrap<Record<string, string>>(await api().keychainReadAll());
      return data && typeof data === 'object' ? data : {};
    } catch {
      return {};
    }
  }

  // Value to reference, filled once from the store and kept current, so a save
  // does not read every entry each time.
  let refByValue: Map<string, string> | null = null;

  async function knownRefs(): Promise<Map<string, string>> {
    if (refByValue) return refByValue;
    const map = new Map<string, string>();
    try {
      const all = unwrap<Record<string, string>>(await api().keychainReadAll()) ?? {};
      for (const [name, stored] of Object.entries(all)) {
        // Only names of our own form, so a foreign entry never becomes a reference.
        if (typeof stored === 'string' && name.startsWith(KEYCHAIN_NAME_PREFIX) && isKeychainRef(refForKey(name))) {
          if (!map.has(stored)) map.set(stored, refForKey(name));
        }
      }
      refByValue = map;
    } catch {
      // The lookup only saves a duplicate entry; storing still works without it. Tried again next time.
    }
    return map;
  }

  async function storeSecretAndReturnRef(value: string): Promise<string> {
    if (!value) throw new Error('Empty secret');
    const known = (await knownRefs()).get(value);
    if (known) return known;
    const name = `${KEYCHAIN_NAME_PREFIX}${newId()}`;
    unwrap(await api().keychainSet(name, value));
    const ref = refForKey(name);
    refByValue?.set(value, ref);
    return ref;
  }

  /**
   * The secret behind a reference (null when it cannot be read), or the text
   * itself when it is no reference. There is no local fallback: a secret the
   * credential store cannot give back is missing, not read from clear text.
   */
  async function getSecretFromRefOrValue(text: string | null | undefined): Promise<string | null> {
    if (!text) return null;
    const name = extractKeyFromRef(text);
    if (!name) return text;
    try {
      const data = unwrap<string | null>(await api().keychainGet(name));
      if (typeof data !== 'string') return null;
      if (refByValue && !refByValue.has(data)) refByValue.set(data, refForKey(name));
      return data;
    } catch {
      return null;
    }
  }

  async function deleteSecretByRef(text: string | null | undefined): Promise<boolean> {
    const name = extractKeyFromRef(text);
    if (!name) return false;
    if (refByValue) for (const [value, ref] of refByValue) if (ref === text) refByValue.delete(value);
    try {
      unwrap(await api().keychainDelete(name));
    } catch {
      // The entry may already be gone; the legacy copies are removed either way.
    }
    try {
      for (const key of legacyLocalKeys(name)) localStorage.removeItem(key);
    } catch {
      // No local storage: nothing to remove.
    }
    return true;
  }

  return {
    isKeychainRef,
    extractKeyFromRef,
    readAllKeychainSecrets,
    storeSecretAndReturnRef,
    getSecretFromRefOrValue,
    deleteSecretByRef,
  };
}

export type KeychainClient = ReturnType<typeof createKeychainClient>;

export const keychainClient: KeychainClient = createKeychainClient(() =>
  typeof window !== 'undefined' ? (window.desktopAPI as KeychainBridge | undefined) : undefined,
);
