// What the repository holds on disk against what this machine last wrote or
// read there (the baseline, kept in the ignored ".tivoro-local" folder), and
// what git's status says about the index.
import { dirExists, readRepoFile, runGitIn, writeRepoFile } from './gitCommands';
import { gitBlobId, joinPath } from './gitFiles';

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

/**
 * Changes to a baseline: path → its new entry, or null where the path left it.
 * The journal file holds those made since the snapshot was written.
 */
export type BaselineChanges = Map<string, BaselineEntry | null>;

// The baseline is a snapshot (".tivoro-local/baseline.json", every entry) and a
// journal (".tivoro-local/baseline-changes.json", the entries changed since),
// each replaced whole and atomically by the host. An edit rewrites only the
// small journal; the snapshot is written anew when the journal grows long. The
// journal names the snapshot it follows by a token, so after a crash between
// the two writes a journal of an older snapshot is ignored, never replayed
// over a newer one. A snapshot without a token (as earlier versions wrote it)
// is read as it is; the first change then writes one with a token.
export const BASELINE_JOURNAL_FILE = `${LOCAL_FOLDER}/baseline-changes.json`;
const JOURNAL_LIMIT = 256;

// The files are machine-local and written only by this program, so while the
// snapshot is still there the copy in memory is used: a check over thousands
// of files neither reads nor parses them again. Removing it starts afresh, as
// on a new machine.
interface KnownBaseline {
  /** The snapshot file existed when last read, or was written. */
  present: boolean;
  /** The token of the snapshot on disk; null: the next write is a snapshot. */
  token: string | null;
  baseline: Baseline;
  /** What the journal holds: changes since the snapshot. */
  pending: BaselineChanges;
  /**
   * Objects callers tied to a path's entry (the planned file whose text and
   * record the entry is); a mark goes whenever its entry changes.
   */
  marks: Map<string, object>;
  saving: Promise<void>;
}
const knownBaselines = new Map<string, KnownBaseline>();

function entriesOf(files: unknown, allowNull: boolean): BaselineChanges {
  const out: BaselineChanges = new Map();
  if (!files || typeof files !== 'object' || Array.isArray(files)) return out;
  for (const [path, entry] of Object.entries(files as Record<string, unknown>)) {
    const e = entry as Partial<BaselineEntry> | null;
    if (e && typeof e.blob === 'string' && typeof e.id === 'string') out.set(path, { blob: e.blob, id: e.id });
    else if (allowNull && e === null) out.set(path, null);
  }
  return out;
}

function parseJson(text: string | null): Record<string, unknown> | null {
  if (text === null) return null;
  try {
    const parsed = JSON.parse(text);
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : null;
  } catch {
    return null; // unreadable: nothing is known
  }
}

async function readOrNull(path: string): Promise<string | null> {
  try {
    return await readRepoFile(path);
  } catch {
    return null;
  }
}

function applyChanges(known: KnownBaseline, changes: BaselineChanges, marks?: Map<string, object>): void {
  for (const [path, entry] of changes) {
    if (entry) known.baseline[path] = entry;
    else delete known.baseline[path];
    known.pending.set(path, entry);
    known.marks.delete(path);
  }
  if (marks) for (const [path, mark] of marks) known.marks.set(path, mark);
}

async function loadBaseline(repo: string): Promise<KnownBaseline> {
  const snapshot = parseJson(await readOrNull(joinPath(repo, BASELINE_FILE)));
  const token = typeof snapshot?.token === 'string' && snapshot.token ? snapshot.token : null;
  const known: KnownBaseline = {
    present: snapshot !== null,
    token,
    baseline: {},
    pending: new Map(),
    marks: new Map(),
    saving: Promise.resolve(),
  };
  for (const [path, entry] of entriesOf(snapshot?.files, false)) known.baseline[path] = entry!;
  if (token) {
    const journal = parseJson(await readOrNull(joinPath(repo, BASELINE_JOURNAL_FILE)));
    if (journal?.snapshot === token) applyChanges(known, entriesOf(journal.files, true));
  }
  return known;
}

async function memoryBaseline(repo: string): Promise<KnownBaseline> {
  let known = knownBaselines.get(repo);
  if (!known) {
    known = await loadBaseline(repo);
    knownBaselines.set(repo, known);
  }
  return known;
}

/** The baseline in memory while its snapshot file is there; read afresh otherwise. */
async function currentBaseline(repo: string): Promise<KnownBaseline> {
  const known = knownBaselines.get(repo);
  if (known?.present && (await dirExists(joinPath(repo, BASELINE_FILE)))) return known;
  const loaded = await loadBaseline(repo);
  knownBaselines.set(repo, loaded);
  return loaded;
}

export async function readBaseline(repo: string): Promise<Baseline> {
  return { ...(await currentBaseline(repo)).baseline };
}

/**
 * The baseline kept in memory, not copied (callers must not change it), with
 * the marks callers tied to its entries; null until a snapshot was read or written.
 */
export async function knownBaseline(repo: string): Promise<{ baseline: Readonly<Baseline>; marks: ReadonlyMap<string, object> } | null> {
  const known = await currentBaseline(repo);
  return known.present ? known : null;
}

function newToken(): string {
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
}

/** Writes what memory holds: the journal, or a new snapshot when there is none yet or the journal grew long. */
async function persist(repo: string, known: KnownBaseline): Promise<void> {
  if (known.present && known.token && known.pending.size <= JOURNAL_LIMIT) {
    if (known.pending.size === 0) return;
    const text = JSON.stringify({ version: 1, snapshot: known.token, files: Object.fromEntries(known.pending) });
    await writeRepoFile(joinPath(repo, BASELINE_JOURNAL_FILE), text);
    return;
  }
  const files: Baseline = {};
  for (const path of Object.keys(known.baseline).sort()) files[path] = known.baseline[path];
  const token = newToken();
  // One line: the file is read on every check and only ever by this program.
  const text = JSON.stringify({ version: 1, token, files });
  // Changes made while this is written go to a journal of the new snapshot.
  known.token = token;
  known.pending = new Map();
  try {
    await writeRepoFile(joinPath(repo, BASELINE_FILE), text);
    known.present = true;
  } catch (error) {
    known.present = false;
    known.token = null;
    throw error;
  }
}

/** Persists after any save already under way, so the files are written in order. */
function save(repo: string, known: KnownBaseline): Promise<void> {
  const next = known.saving.catch(() => undefined).then(() => persist(repo, known));
  known.saving = next;
  return next;
}

/**
 * Applies the changes to the baseline in memory at once and writes them.
 * `marks` ties planned files to the entries they now match.
 */
export async function updateBaseline(repo: string, changes: BaselineChanges, marks?: Map<string, object>): Promise<void> {
  const known = await memoryBaseline(repo);
  applyChanges(known, changes, marks);
  if (changes.size > 0 || !known.present) await save(repo, known);
}

/** Writes the baseline when it differs from the one in memory (only what changed, as a rule). */
export async function writeBaseline(repo: string, baseline: Baseline, marks?: Map<string, object>): Promise<void> {
  const known = await memoryBaseline(repo);
  const before = known.baseline;
  const changes: BaselineChanges = new Map();
  let shared = 0;
  for (const path in baseline) {
    const entry = baseline[path];
    const was = Object.hasOwn(before, path) ? before[path] : undefined;
    if (was) shared += 1;
    if (was !== entry && (!was || was.blob !== entry.blob || was.id !== entry.id)) changes.set(path, { blob: entry.blob, id: entry.id });
  }
  if (shared !== Object.keys(before).length) {
    for (const path in before) if (!Object.hasOwn(baseline, path)) changes.set(path, null);
  }
  // An empty baseline is no reason to make the file.
  if (changes.size === 0 && (known.present || Object.keys(baseline).length === 0)) {
    if (marks) applyChanges(known, changes, marks);
    return;
  }
  await updateBaseline(repo, changes, marks);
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
  knownIndexes.set(repo, { unmerged: [...unmerged], links, tracked: (path) => indexed.has(path) });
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

/** What git's index says of the synced files, read without looking at any file. */
export interface IndexEntries {
  /** Paths git holds unmerged. */
  unmerged: string[];
  /** Tracked symbolic links. */
  links: Set<string>;
  /** Tracked paths (stage 0). */
  tracked(path: string): boolean;
}

// What the index said at the last scan or read, per repository. The index
// changes only by git, which the user runs outside the program's window, so
// the disk check on returning to it reads the index again.
const knownIndexes = new Map<string, IndexEntries>();

/**
 * The index as the last scan or read found it, read anew when `fresh` or
 * when there is none: the index alone (`git ls-files -s`), no stat of the work tree.
 */
export async function readIndexEntries(repo: string, gitPath?: string, fresh = true): Promise<IndexEntries> {
  const known = knownIndexes.get(repo);
  if (known && !fresh) return known;
  const listed = await runGitIn(['ls-files', '-z', '-s', '--', ...SYNCED_ROOTS], repo, gitPath);
  if (!listed.success) throw new Error(listed.stderr || 'git ls-files failed');
  const out = listed.stdout;
  const unmerged = new Set<string>();
  const links = new Set<string>();
  let tracked: Set<string> | null = null;
  const parse = () => {
    tracked = new Set();
    // Entries read "<mode> <blob> <stage>\t<path>".
    for (const entry of splitZ(out)) {
      const tab = entry.indexOf('\t');
      if (tab < 0) continue;
      const path = entry.slice(tab + 1);
      if (entry.slice(tab - 1, tab) !== '0') unmerged.add(path);
      else if (entry.startsWith('120000 ')) links.add(path);
      else tracked.add(path);
    }
  };
  // Most indexes hold neither: the entries are taken apart only when one may be there.
  if (/(^|\0)120000 | [1-3]\t/.test(out)) parse();
  const entries: IndexEntries = {
    unmerged: [...unmerged],
    links,
    tracked: (path) => {
      if (!tracked) parse();
      return tracked!.has(path);
    },
  };
  knownIndexes.set(repo, entries);
  return entries;
}

/**
 * The given files as the working tree holds them, read and hashed here
 * (no git) while the index is read: what `scanDisk` gives for them. Files
 * below a tracked link are left out, as there; a file that is there but cannot
 * be read as text gets no blob id of its own, so it matches nothing. `tracked`
 * is told only for the `asked` paths (asking takes the index apart).
 */
export async function readDiskFiles(
  repo: string,
  paths: readonly string[],
  entries: Promise<IndexEntries>,
  asked: ReadonlySet<string> = new Set(),
): Promise<DiskFiles> {
  const synced = paths.filter((path) => SYNCED_ROOTS.some((root) => path.startsWith(`${root}/`)));
  const [index, blobs] = await Promise.all([
    entries,
    Promise.all(
      synced.map(async (path) => {
        const full = joinPath(repo, path);
        try {
          return await gitBlobId(await readRepoFile(full));
        } catch {
          return (await dirExists(full)) ? UNREADABLE_BLOB : null;
        }
      }),
    ),
  ]);
  const files: DiskFiles = Object.assign(new Map(), { links: index.links, unmerged: new Set(index.unmerged) });
  synced.forEach((path, i) => {
    const blob = blobs[i];
    if (blob !== null && !throughLink(path, index.links)) files.set(path, { blob, tracked: asked.has(path) && index.tracked(path) });
  });
  return files;
}

/** Stands for a file that is there but could not be read: equal to no real blob id. */
const UNREADABLE_BLOB = 'unreadable';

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
