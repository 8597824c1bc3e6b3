// A credential store for tests: the fake host answers the keychain commands from a map.
import { installFakeHost, type FakeHost } from '../requests/testHost';

export interface FakeKeychain {
  host: FakeHost;
  entries: Map<string, string>;
  /** Names in the order of keychain_set and keychain_delete calls, as "set:name" / "delete:name". */
  journal: string[];
  failSets: Set<string>;
}

export function installFakeKeychain(): FakeKeychain {
  const host = installFakeHost();
  const entries = new Map<string, string>();
  const journal: string[] = [];
  const failSets = new Set<string>();
  const wire = () => {
    host.on('keychain_get', ({ key }) => ({ ok: true, data: entries.has(key) ? entries.get(key) : null }));
    host.on('keychain_set', ({ key, value }) => {
      journal.push(`set:${key}`);
      if (failSets.has(key)) return { ok: false, error: 'locked' };
      entries.set(key, value);
      return { ok: true, data: true };
    });
    host.on('keychain_delete', ({ key }) => {
      journal.push(`delete:${key}`);
      entries.delete(key);
      return { ok: true, data: true };
    });
    host.on('keychain_list_keys', () => ({ ok: true, data: [...entries.keys()] }));
    host.on('keychain_read_all', () => ({ ok: true, data: Object.fromEntries(entries) }));
  };
  wire();
  const reset = host.reset;
  host.reset = () => {
    reset();
    wire();
  };
  return { host, entries, journal, failSets };
}
