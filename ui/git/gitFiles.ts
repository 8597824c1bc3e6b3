// How records become files: byte-stable JSON text, content comparison, file
// names that every file system and checkout accepts, and git's blob ids.
import { configure } from 'safe-stable-stringify';
import { utf8Bytes } from '../requests/encoding';

const stableStringify = configure({ deterministic: true, circularValue: null, bigint: true });

/**
 * The file text of a record: keys sorted, two spaces, LF only, no final line end.
 * The same record always gives the same bytes, so an unchanged export writes nothing.
 */
export function fileText(record: unknown): string {
  return (stableStringify(record, null, 2) ?? 'null').replace(/\r\n/g, '\n');
}

/** A comparison form: sorted keys, no white space. Used only to compare contents. */
export function canonicalJson(value: unknown): string {
  return stableStringify(value) ?? 'null';
}

const MAX_NAME_BYTES = 200;
const MAX_NAME_CHARS = 80;
// Names Windows reserves whatever the extension; a checkout there fails on them.
const RESERVED = /^(con|prn|aux|nul|com[0-9¹²³]|lpt[0-9¹²³])$/i;

/**
 * A file or folder name for a record's name: characters file systems refuse
 * become "_", white space runs too; no leading dot (hidden, or "." and "..");
 * no trailing dot; reserved device names get "_"; cut by code points to 80
 * characters and 200 UTF-8 bytes, so a surrogate pair is never split.
 */
export function safeFileName(name: string): string {
  let out = String(name ?? '')
    .replace(/[<>:"/\\|?*\u0000-\u001f\u007f]/g, '_')
    .replace(/\s+/g, '_')
    .replace(/_+/g, '_')
    .replace(/^_/, '')
    .replace(/_$/, '');
  out = out.replace(/^\.+/, (dots) => '_'.repeat(dots.length)).replace(/^_+/, '_');
  const points = Array.from(out).slice(0, MAX_NAME_CHARS);
  let bytes = 0;
  let cut = 0;
  for (const p of points) {
    const code = p.codePointAt(0)!;
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    if (bytes > MAX_NAME_BYTES) break;
    cut += 1;
  }
  out = points.slice(0, cut).join('').replace(/[. ]+$/, '');
  if (out === '' || /^_*$/.test(out)) return 'unnamed';
  const stem = out.split('.')[0];
  if (RESERVED.test(stem)) out = `${stem}_${out.slice(stem.length)}`;
  return out;
}

/** The id suffix that tells apart records whose safe names fold to the same text. */
export function disambiguatedName(base: string, id: string): string {
  const tag = safeFileName(String(id)).slice(-8) || 'x';
  return `${base}_${tag}`;
}

/** Lower-case hex SHA-1 that git gives a blob of this text (as `git hash-object --no-filters`). */
export async function gitBlobId(text: string): Promise<string> {
  const body = utf8Bytes(text);
  const head = utf8Bytes(`blob ${body.length}\0`);
  const all = new Uint8Array(head.length + body.length);
  all.set(head);
  all.set(body, head.length);
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-1', all));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** Joins path parts with "/", never with doubled separators. */
export function joinPath(...parts: string[]): string {
  return parts
    .filter((p) => p !== '')
    .map((p, i) => (i === 0 ? p.replace(/\/+$/, '') : p.replace(/^\/+|\/+$/g, '')))
    .join('/');
}

/** The path relative to the repository folder, or null when it lies outside it. */
export function relativeToRepo(repo: string, path: string): string | null {
  const root = repo.replace(/\/+$/, '');
  if (!path.startsWith(root + '/')) return null;
  const rel = path.slice(root.length + 1);
  if (rel.split('/').some((part) => part === '' || part === '.' || part === '..')) return null;
  return rel;
}
