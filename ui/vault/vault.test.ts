import { beforeEach, describe, expect, it } from 'vitest';
import type { VaultSecret } from '../store/types';
import pythonBackup from './fixtures/python-backup.json';
import { cachedSecretReader, forgetVaultValues, isHostAllowed, newResolutionReport, resolveVaultReferencesInString } from './references';
import {
  exportVaultSecrets,
  formatAge,
  hashVaultKey,
  importSummary,
  importVaultSecrets,
  selectImportable,
  renameVaultSecret,
  VAULT_SECRET_PREFIX,
} from './vaultService';
import { installFakeKeychain, type FakeKeychain } from './testKeychain';

const KEY = '0123456789abcdef'.repeat(4);

function secret(key: string, changes: Partial<VaultSecret> = {}): VaultSecret {
  return { id: `id-${key}`, key, enabled: true, allowedDomains: '', createdAt: '2026-01-01T00:00:00.000Z', ...changes };
}

function reader(values: Record<string, string>) {
  const reads: string[] = [];
  const read = async (key: string) => {
    reads.push(key);
    return key in values ? values[key] : null;
  };
  return { read, reads };
}

describe('vault references', () => {
  const values = { api: 'S3CRET', off: 'never', wild: 'W1LD', dangling: undefined as unknown as string };

  it.each([
    ['blanks around the name', 'x={{vault:  api }}', 'x=S3CRET'],
    ['nothing between the braces', 'x={{vault:}}', 'x={{vault:}}'],
    ['a disabled secret', '{{vault:off}}', '{{vault:off}}'],
    ['an unknown name', '{{vault:nope}}', '{{vault:nope}}'],
    ['a value inserted literally', '{{vault:dollar}}', '$&$1'],
    ['a name cut by a single brace, then a whole reference', '{{vault:api}x}} {{vault:api}}', '{{vault:api}x}} S3CRET'],
    ['an opening inside another reference names that other', '{{vault:{{vault:api}}', '{{vault:{{vault:api}}'],
    ['references side by side, one empty', '{{vault:}}{{vault:api}}{{vault:api}}}', '{{vault:}}S3CRETS3CRET}'],
    ['an opening never closed', '{{vault:api} and {{vault:api', '{{vault:api} and {{vault:api'],
    ['a name over two lines', '{{vault:a\npi}}', '{{vault:a\npi}}'],
  ])('%s', async (_, text, expected) => {
    const secrets = [secret('api'), secret('off', { enabled: false }), secret('nope-other'), secret('dollar')];
    const { read } = reader({ ...values, dollar: '$&$1' });
    expect(await resolveVaultReferencesInString(text, secrets, null, read)).toBe(expected);
  });

  it('reads a name once however often it occurs', async () => {
    const { read, reads } = reader(values);
    expect(await resolveVaultReferencesInString('{{vault:api}}/{{vault:api }}', [secret('api')], null, read)).toBe('S3CRET/S3CRET');
    expect(reads).toEqual(['api']);
  });

  it.each([
    ['*.example.com', 'example.com', true],
    ['*.example.com', 'a.example.com', true],
    ['*.example.com', 'a.b.example.com', true],
    ['*.example.com', 'badexample.com', false],
    ['*.example.com', 'example.com.evil.test', false],
    ['api.example.com', 'api.example.com', true],
    ['api.example.com', 'x.api.example.com', false],
    [' other.test , API.Example.com ', 'api.example.com', true],
    ['bücher.de', 'xn--bcher-kva.de', true],
    ['*.', 'example.com', false],
    ['', 'example.com', false],
  ])('allowed "%s" for host %s: %s', (allowed, host, expected) => {
    expect(isHostAllowed(allowed, host)).toBe(expected);
  });

  it.each([
    ['https://a.example.com/x', 'S3CRET'],
    ['https://evil.test/?.example.com/x', '{{vault:api}}'],
    ['https://EXAMPLE.com:8443/', 'S3CRET'],
    ['{{baseUrl}}/x', '{{vault:api}}'],
    ['not a url', '{{vault:api}}'],
  ])('a restricted secret checked against %s', async (url, expected) => {
    const { read } = reader(values);
    const report = newResolutionReport();
    const out = await resolveVaultReferencesInString('{{vault:api}}', [secret('api', { allowedDomains: '*.example.com' })], url, read, report);
    expect(out).toBe(expected);
    if (expected === 'S3CRET') expect([...report.restricted]).toEqual(['api']);
    else expect(report.unresolved.get('api')).toMatch(/^not allowed for /);
  });

  it('reports why each reference stayed as written', async () => {
    const { read } = reader({ api: 'S3CRET' });
    const report = newResolutionReport();
    const secrets = [secret('api', { allowedDomains: 'good.test' }), secret('off', { enabled: false }), secret('empty')];
    await resolveVaultReferencesInString('{{vault:api}}{{vault:off}}{{vault:gone}}{{vault:empty}}', secrets, 'http://evil.test/', read, report);
    expect(Object.fromEntries(report.unresolved)).toEqual({
      api: 'not allowed for evil.test',
      off: 'disabled',
      gone: 'no such secret',
      empty: 'no value',
    });
  });
});

describe('values kept between sends', () => {
  function slowReader() {
    const answers: ((value: string | null) => void)[] = [];
    const read = (_key: string) => new Promise<string | null>((resolve) => answers.push(resolve));
    return { read, answers };
  }

  it('answers a value that has arrived at once, and a text holding it without waiting', async () => {
    const owner = {};
    const { read, answers } = slowReader();
    const first = cachedSecretReader(owner, read)('api');
    answers[0]('S3CRET');
    expect(await first).toBe('S3CRET');
    const lookup = cachedSecretReader(owner, read);
    expect(lookup('api')).toBe('S3CRET');
    expect(resolveVaultReferencesInString('x={{vault:api}}', [secret('api')], null, lookup)).toBe('x=S3CRET');
    expect(answers).toHaveLength(1);
  });

  it.each([
    ['the values are dropped', () => forgetVaultValues()],
    ['the vault state changes', () => {}],
  ])('does not keep an answer that arrives after %s', async (_, drop) => {
    const { read, answers } = slowReader();
    const pending = cachedSecretReader({}, read)('api');
    drop();
    const lookup = cachedSecretReader({}, read);
    answers[0]('old');
    await pending;
    const next = lookup('api');
    expect(next).toBeInstanceOf(Promise);
    answers[1]('new');
    expect(await next).toBe('new');
  });
});

describe('vault key and backups', () => {
  let keychain: FakeKeychain;
  beforeEach(() => {
    keychain = installFakeKeychain();
  });

  it('hashes the key text as lower-case hex SHA-256', async () => {
    expect(await hashVaultKey(KEY)).toBe('a8ae6e6ee929abea3afcfc5258c8ccd6f85273e0d4626d26c7279f3250f77c8e');
  });

  it('round-trips a backup and refuses wrong keys and foreign files', async () => {
    keychain.entries.set(VAULT_SECRET_PREFIX + 'a', 'välue 🔑');
    const secrets = [secret('a', { allowedDomains: '*.example.com' }), secret('missing', { enabled: false, updatedAt: '2026-02-01T00:00:00.000Z' })];
    const text = await exportVaultSecrets(secrets, KEY);
    expect(text).not.toContain('välue');
    const file = JSON.parse(text);
    expect(file.iv).toHaveLength(12);
    expect(await importVaultSecrets(text, KEY)).toEqual([
      { key: 'a', value: 'välue 🔑', allowedDomains: '*.example.com', enabled: true, createdAt: '2026-01-01T00:00:00.000Z' },
      { key: 'missing', value: '', allowedDomains: '', enabled: false, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-02-01T00:00:00.000Z' },
    ]);

    const tampered = JSON.stringify({ ...file, ciphertext: file.ciphertext.map((b: number, i: number) => (i === 0 ? b ^ 1 : b)) });
    await expect(importVaultSecrets(text, 'f'.repeat(64))).rejects.toThrow('Decryption failed — wrong vault key or corrupted file');
    await expect(importVaultSecrets(tampered, KEY)).rejects.toThrow('Decryption failed — wrong vault key or corrupted file');
    await expect(importVaultSecrets('{"iv":[1]}', KEY)).rejects.toThrow('Invalid export file format');
    await expect(importVaultSecrets('{"iv":[1,2', KEY)).rejects.toThrow(SyntaxError);
  });

  it('rejects a well-encrypted payload of another shape', async () => {
    // Encrypt a foreign payload with the same derivation.
    const { deriveBackupKey } = await import('./vaultService');
    const iv = new Uint8Array(12);
    const data = new TextEncoder().encode(JSON.stringify({ version: 2, secrets: [] }));
    const ciphertext = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, await deriveBackupKey(KEY), data));
    const text = JSON.stringify({ iv: Array.from(iv), ciphertext: Array.from(ciphertext) });
    await expect(importVaultSecrets(text, KEY)).rejects.toThrow('Unrecognised export format');
  });

  it('reads a backup written by another implementation', async () => {
    // Written by fixtures/make_backup.py with python3-cryptography.
    const text = JSON.stringify(pythonBackup);
    const entries = await importVaultSecrets(text, KEY);
    expect(entries).toMatchObject([
      { key: 'py-token', value: 'välue 🔑', allowedDomains: '*.example.com', enabled: true },
      { key: 'py-off', enabled: false, updatedAt: '2026-01-02T00:00:00.000Z' },
    ]);
  });

  it('imports the first of each key, skipping taken keys and entries without text key and value', () => {
    const entries = [
      { key: 'a', value: '1' },
      { key: 'a', value: '2' },
      { key: 'taken', value: '3' },
      { key: '', value: '4' },
      { key: 'b', value: 5 },
      null,
      { key: ' c ', value: '' },
    ];
    const { accepted, skipped } = selectImportable(entries, ['taken']);
    expect(accepted.map((e) => [e.key, e.value])).toEqual([
      ['a', '1'],
      ['c', ''],
    ]);
    expect(skipped).toBe(5);
    expect(importSummary(0, 3)).toBe('Imported 0 secrets (3 skipped — key already exists)');
    expect(importSummary(1, 0)).toBe('Imported 1 secret (0 skipped — key already exists)');
  });

  it('writes the new entry before deleting the old one when renaming', async () => {
    keychain.entries.set(VAULT_SECRET_PREFIX + 'old', 'v');
    await renameVaultSecret('old', 'new');
    expect(keychain.journal).toEqual([`set:${VAULT_SECRET_PREFIX}new`, `delete:${VAULT_SECRET_PREFIX}old`]);
    expect(keychain.entries.get(VAULT_SECRET_PREFIX + 'new')).toBe('v');

    // A failed write keeps the old entry.
    keychain.failSets.add(VAULT_SECRET_PREFIX + 'newer');
    await expect(renameVaultSecret('new', 'newer')).rejects.toThrow();
    expect(keychain.entries.get(VAULT_SECRET_PREFIX + 'new')).toBe('v');
  });
});

describe('secret ages', () => {
  const now = Date.parse('2026-03-01T12:00:00.000Z');
  it.each([
    [undefined, '—'],
    ['2026-03-01T11:59:01.000Z', 'just now'],
    ['2026-03-01T11:59:00.000Z', '1m ago'],
    ['2026-02-28T12:00:01.000Z', '23h ago'],
    ['2026-01-31T11:00:00.000Z', '29d ago'],
  ])('%s reads %s', (iso, text) => {
    expect(formatAge(iso, now)).toBe(text);
  });
});
