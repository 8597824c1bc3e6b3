// What the repository holds on disk against what this machine last wrote or
// read there (the baseline, kept in the ignored ".tivoro-local" folder), and
// what git's status says about the index.
import { dirExists, readRepoFile, runGitIn, writeRepoFile } from './gitCommands';
import { joinPath } from './gitFiles';

export const LOCAL_FOLDER = '.tivoro-local';
export const BASELINE_FILE = `${LOCAL_FOLDER}/baseline.json`;
/** The folders whose files git sync owns. */
export const SYNCED_ROOTS = ['collections', 'environments'] as const;

export interface BaselineEntry {
  /** Git blob id of the text last written or read. */
  blob: string;
  /** Id of the record the file held. */
  id: string;
}

/** Repository-relative path → what this machine last wrote or read there. */
export type Baseline = Record<string, BaselineEntry>;

// The baseline per repository with the file text it came from. The file is
// machine-local and written only by this program, so while it is still there
// the copy in memory is used: a focus check over thousands of files neither
// reads nor parses it again. Removing it starts afresh, as on a new machine.
const knownBaselines = new Map<string, { text: string | null; baseline: Baseline }>();

function parseBaseline(text: string | null): Baseline {
  const out: Baseline = {};
  if (text === null) return out;
  try {
    const parsed = JSON.parse(text);
    const files = parsed && typeof parsed === 'object' ? parsed.files : null;
    if (files && typeof files === 'object') {
      for (const [path, entry] of Object.entries(files as Record<string, unknown>)) {
        const e = entry as Partial<BaselineEntry> | null;
        if (e && typeof e.blob === 'string' && typeof e.id === 'string') out[path] = { blob: e.blob, id: e.id };
      }
    }
  } catch {
    /* unreadable: nothing is known */
  }
  return out;
}

export async function readBaseline(repo: string): Promise<Baseline> {
  const path = joinPath(repo, BASELINE_FILE);
  let known = knownBaselines.get(repo);
  if (known && known.text !== null && (await dirExists(path))) return { ...known.baseline };
  let text: string | null;
  try {
    text = await readRepoFile(path);
  } catch {
    text = null;
  }
  if (!known || known.text !== text) {
    known = { text, baseline: parseBaseline(text) };
    knownBaselines.set(repo, known);
  }
  return { ...known.baseline };
}

function sameBaseline(a: Baseline, b: Baseline): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  for (const key of keys) {
    const x = a[key];
    const y = b[key];
    if (!y || x.blob !== y.blob || x.id !== y.id) return false;
  }
  return true;
}

/** Writes the baseline when it differs from the file as last read or written. */
export async function writeBaseline(repo: string, baseline: Baseline): Promise<void> {
  const known = knownBaselines.get(repo);
  if (known && sameBaseline(known.baseline, baseline) && (known.text !== null || Object.keys(baseline).length === 0)) return;
  const files: Baseline = {};
  for (const path of Object.keys(baseline).sort()) files[path] = baseline[path];
  // One line: the file is read on every check and only ever by this program.
  const text = JSON.stringify({ version: 1, files });
  knownBaselines.delete(repo);
  await writeRepoFile(joinPath(repo, BASELINE_FILE), text);
  knownBaselines.set(repo, { text, baseline: { ...baseline } });
}

/**
 * Repository-relative path → blob id of the file as it is in the working tree;
 * `links` are the tracked symbolic links, through which nothing is written.
 */
export type DiskFiles = Map<string, { blob: string; tracked: boolean }> & { links?: Set<string>; unmerged?: Set<string> };

/** Whether the path is, or lies under, one of the links. */
export function throughLink(path: string, links: Set<string> | undefined): boolean {
  if (!links || links.size === 0) return false;
  const parts = path.split('/');
  for (let i = 1; i <= parts.length; i += 1) if (links.has(parts.slice(0, i).join('/'))) return true;
  return false;
}

function splitZ(text: string): string[] {
  return text.split('\0').filter((s) => s !== '');
}

/**
 * The synced JSON files in the working tree with their blob ids: one
 * `git ls-files` (index entries with their blob ids, and which of them git's
 * stat check finds changed, deleted or untracked) and one
 * `git hash-object --no-filters` over the changed and untracked files only.
 */
export async function scanDisk(repo: string, gitPath?: string): Promise<DiskFiles> {
  const listed = await runGitIn(
    ['ls-files', '-z', '-t', '-s', '--cached', '--deleted', '--modified', '--others', '--exclude-standard', '--', ...SYNCED_ROOTS],
    repo,
    gitPath,
  );
  if (!listed.success) throw new Error(listed.stderr || 'git ls-files failed');
  const indexed = new Map<string, string>();
  const changed = new Set<string>();
  const deleted = new Set<string>();
  const untracked = new Set<string>();
  const links = new Set<string>();
  const unmerged = new Set<string>();
  for (const entry of splitZ(listed.stdout)) {
    const tag = entry.slice(0, 1);
    // Tracked entries read "H <mode> <blob> <stage>\t<path>", untracked ones "? <path>".
    const tab = tag === '?' ? -1 : entry.indexOf('\t');
    const path = tab < 0 ? entry.slice(2) : entry.slice(tab + 1);
    if (tab >= 0 && entry.slice(tab - 1, tab) !== '0') {
      // Stages 1 to 3: git is in the middle of a merge of this file.
      unmerged.add(path);
      continue;
    }
    if (tab >= 0 && entry.slice(2, 8) === '120000') {
      links.add(path);
      continue;
    }
    if (!path.endsWith('.json')) continue;
    if (tag === '?') untracked.add(path);
    else if (tag === 'R') deleted.add(path);
    else if (tag === 'C') changed.add(path);
    else if (tab >= 0) indexed.set(path, entry.slice(9, 49));
  }
  const files: DiskFiles = Object.assign(new Map(), { links, unmerged });
  const toHash: string[] = [];
  for (const path of [...indexed.keys(), ...untracked]) {
    if (deleted.has(path) || throughLink(path, links)) continue;
    if (changed.has(path) || untracked.has(path)) toHash.push(path);
    else files.set(path, { blob: indexed.get(path)!, tracked: true });
  }
  if (toHash.length === 0) return files;
  const hashed = await runGitIn(['hash-object', '--no-filters', '--', ...toHash], repo, gitPath);
  if (!hashed.success) throw new Error(hashed.stderr || 'git hash-object failed');
  const blobs = hashed.stdout.split('\n').map((s) => s.trim());
  toHash.forEach((path, i) => {
    if (blobs[i]) files.set(path, { blob: blobs[i], tracked: indexed.has(path) });
  });
  return files;
}

export interface IndexStatus {
  /** Paths with staged changes (index column M, D, A, R or C). */
  staged: Set<string>;
  /** Paths git reports unmerged. */
  unmerged: Set<string>;
}

/** Reads `git status --porcelain=v2 -z -uall` output. */
export function parseStatusV2(stdout: string): IndexStatus {
  const staged = new Set<string>();
  const unmerged = new Set<string>();
  const entries = stdout.split('\0');
  for (let i = 0; i < entries.length; i += 1) {
    const line = entries[i];
    if (line.startsWith('1 ')) {
      const parts = line.split(' ');
      const xy = parts[1] ?? '..';
      const path = parts.slice(8).join(' ');
      if ('MDARC'.includes(xy[0]) && xy[0] !== '.') staged.add(path);
    } else if (line.startsWith('2 ')) {
      const parts = line.split(' ');
      const path = parts.slice(9).join(' ');
      staged.add(path);
      i += 1; // the original path follows as its own entry
    } else if (line.startsWith('u ')) {
      unmerged.add(line.split(' ').slice(10).join(' '));
    }
  }
  return { staged, unmerged };
}

export async function readIndexStatus(repo: string, gitPath?: string): Promise<IndexStatus> {
  const result = await runGitIn(['status', '--porcelain=v2', '-z', '-uall'], repo, gitPath);
  if (!result.success) throw new Error(result.stderr || 'git status failed');
  return parseStatusV2(result.stdout);
}
