// The one form of a credential-store reference: "{{keychain:secret-<uuid>}}".
// Only that exact form counts, so a user's own text that merely looks similar
// is never sent to the credential store or swallowed as a reference.
const REF_PATTERN = /^\{\{keychain:(secret-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\}\}$/i;

export const KEYCHAIN_NAME_PREFIX = 'secret-';

export function isKeychainRef(text: unknown): text is string {
  return typeof text === 'string' && REF_PATTERN.test(text);
}

export function extractKeyFromRef(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  return REF_PATTERN.exec(text)?.[1] ?? null;
}

export function refForKey(name: string): string {
  return `{{keychain:${name}}}`;
}
