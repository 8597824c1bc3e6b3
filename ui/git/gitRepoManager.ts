// Mirrors the active workspace's collections and environments into a git
// working tree and reads outside changes back. What this machine last wrote or
// read is kept as a baseline, so a file changed on disk is told apart from one
// the program changed, and nothing is overwritten or deleted that the program
// did not write.
import { flushSaveState, whenWorkspaceWorkSettled } from '../db/persistenceMiddleware';
import { DEFAULT_GIT_CONFIG } from '../store/defaults';
import type { RootState } from '../store/rootReducer';
import { replaceCollectionsState } from '../store/slices/collectionsSlice';
import { replaceEnvironmentsState } from '../store/slices/environmentsSlice';
import { replaceTabsState } from '../store/slices/tabsSlice';
import { updateWorkspaceGitConfig } from '../store/slices/workspacesSlice';
import type { Collection, Environment, Folder, GitConfig, Request } from '../store/types';
import { applyDiskChanges, type DiskChange } from './applyDiskChanges';
import {
  type Baseline,
  type BaselineChanges,
  type DiskFiles,
  knownBaseline,
  readBaseline,
  readIndexStatus,
  readDiskFiles,
  readIndexEntries,
  scanDisk,
  throughLink,
  updateBaseline,
  writeBaseline,
  type IndexStatus,
} from './diskState';
import {
  createDir,
  dirExists,
  isGitAvailable,
  listDir,
  openFolderInEditor,
  openFolderInVSCode,
  readRepoFile,
  runGit,
  runGitIn,
  writeRepoFile,
  deleteRepoFile,
} from './gitCommands';
import { canonicalJson, fileText, gitBlobId, joinPath } from './gitFiles';
import { dirOf, heldPaths, kindOfPath, planFiles, type PlannedFile } from './layout';

export const MANIFEST_VERSION = '2.0.0';
export const DEFAULT_LOCAL_REPO = '~/.tivoro-data';
export const FILES_WRITTEN_EVENT = 'tivoro:git-files-written';

const GITIGNORE_LINES = [
  '# Machine-local Tivoro state — never commit these',
  '.tivoro-local/',
  '.tivoro.env',
  '*.tivoro-session',
  '',
  '# OS noise',
  '.DS_Store',
  'Thumbs.db',
];
const GITATTRIBUTES_LINES = [
  '# Normalize line endings to LF for all JSON files so cross-platform diffs are clean',
  '*.json text eol=lf',
];

export interface ManagerConfig {
  remoteUrl?: string;
  branch: string;
  gitPath: string;
  localRepoPath: string;
}

export interface RepoSetupResult {
  success: boolean;
  message: string;
  error?: string;
  repoPath?: string;
  emptyRepo?: boolean;
}

export interface GitCommit {
  hash: string;
  message: string;
  author: string;
  date: string;
}

export interface GitManifest {
  version: string;
  lastSync: number;
  collections: { id: string; name: string }[];
  environments: { id: string; name: string }[];
}

/** What a disk check found: changes safe to take, and those that need the user. */
export interface DiskCheck {
  changes: DiskChange[];
  conflicts: DiskChange[];
  /** Unmerged paths: sync waits until the user resolves them. */
  unmerged: string[];
}

export type SyncOutcome =
  | { status: 'ok'; written: number; imported: number }
  | { status: 'skipped'; reason: string }
  | { status: 'conflict'; paths: string[] }
  | { status: 'paused'; paths: string[] }
  | { status: 'failed'; error: string };

export interface StoreAccess {
  getState(): RootState;
  dispatch(action: unknown): unknown;
}

/** A workspace load finishes, then every pending save is written: exports read the saved state. */
async function settleSaves(): Promise<void> {
  await whenWorkspaceWorkSettled();
  await flushSaveState();
}

// Blob ids of recent file texts: an unchanged file is not hashed again per export.
const blobIds = new Map<string, string>();
const BLOB_CACHE_LIMIT = 20_000;
/** Files an export checks one by one at most; more are left to a scan of the whole tree. */
const TOUCHED_LIMIT = 256;

function blobOf(text: string): string | Promise<string> {
  return blobIds.get(text) ?? hashBlob(text);
}

async function hashBlob(text: string): Promise<string> {
  let id = blobIds.get(text);
  if (id === undefined) {
    id = await gitBlobId(text);
    if (blobIds.size >= BLOB_CACHE_LIMIT) blobIds.clear();
    blobIds.set(text, id);
  }
  return id;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function activeGitConfig(state: RootState): { workspaceId: string; config: GitConfig } {
  const workspaceId = state.workspaces.activeId;
  const ws = state.workspaces.list.find((w) => w.id === workspaceId);
  return { workspaceId, config: { ...DEFAULT_GIT_CONFIG, ...(ws?.gitConfig ?? {}) } };
}

/** The environments a repository of this workspace holds: its own, else those of no workspace. */
export function workspaceEnvironments(environments: Environment[], workspaceId: string): Environment[] {
  const own = environments.filter((e) => e.workspaceId === workspaceId);
  return own.length > 0 ? own : environments.filter((e) => !e.workspaceId);
}

export class GitRepoManager {
  config: ManagerConfig | null = null;
  localRepoPath: string | null = null;
  /** The workspace the configuration was taken from; exports write only its records. */
  workspaceId: string | null = null;
  isExporting = false;
  /** The repository a full disk check has read since set-up: only then may an export look at its touched files alone. */
  private checkedRepo: string | null = null;
  private running: Promise<SyncOutcome> | null = null;
  private followUp: Promise<SyncOutcome> | null = null;

  constructor(
    private readonly store: () => StoreAccess,
    private readonly flush: () => Promise<void> = settleSaves,
  ) {}

  /** The store shows another workspace than the one configured: nothing may be written or read for it. */
  private wrongWorkspace(): boolean {
    return this.workspaceId !== null && this.store().getState().workspaces.activeId !== this.workspaceId;
  }

  get isRemoteMode(): boolean {
    return Boolean(this.config?.remoteUrl);
  }

  getLocalRepoPath(): string | null {
    return this.localRepoPath;
  }

  resetSyncState(): void {
    this.checkedRepo = null;
    this.config = null;
    this.localRepoPath = null;
    this.workspaceId = null;
  }

  async initializeFromSettings(): Promise<boolean> {
    try {
      const state = this.store().getState();
      const { workspaceId, config } = activeGitConfig(state);
      if (!config.enabled) {
        this.resetSyncState();
        return false;
      }
      const folder = config.localRepoPath.trim() || DEFAULT_LOCAL_REPO;
      const gitPath = config.gitPath.trim() || 'git';
      const next: ManagerConfig = { branch: config.branch.trim() || 'main', gitPath, localRepoPath: folder };
      if (config.remoteUrl.trim()) next.remoteUrl = config.remoteUrl.trim();
      if (!(await isGitAvailable(gitPath))) {
        console.error('Git is not available at:', gitPath);
        this.resetSyncState();
        return false;
      }
      this.config = next;
      this.checkedRepo = null;
      this.localRepoPath = folder;
      this.workspaceId = workspaceId;
      return true;
    } catch (error) {
      console.error('Error initializing git repo manager:', errorText(error));
      this.resetSyncState();
      return false;
    }
  }

  persistLocalRepoPath(): void {
    if (!this.workspaceId || !this.localRepoPath) return;
    this.store().dispatch(updateWorkspaceGitConfig({ id: this.workspaceId, config: { localRepoPath: this.localRepoPath } }));
  }

  private git(args: string[]) {
    return runGitIn(args, this.localRepoPath!, this.config?.gitPath);
  }

  async setupLocalRepo(): Promise<RepoSetupResult> {
    const config = this.config;
    const folder = this.localRepoPath;
    if (!config || !folder) return { success: false, message: 'Git sync not configured', error: 'Configuration missing' };
    try {
      if ((await dirExists(folder)) && (await dirExists(joinPath(folder, '.git')))) {
        return { success: true, message: 'Local repository ready', repoPath: folder };
      }
      if (!config.remoteUrl) {
        await createDir(folder);
        const init = await this.git(['init', '--initial-branch', config.branch]);
        if (!init.success) return { success: false, message: 'Failed to initialize git repository', error: init.stderr };
        this.persistLocalRepoPath();
        return { success: true, message: 'Local git repository initialized', repoPath: folder };
      }
      // A clone needs a missing or empty folder; the user's files are never removed for it.
      if ((await dirExists(folder)) && (await listDir(folder)).length > 0) {
        return {
          success: false,
          message: 'Failed to clone repository',
          error: `The folder ${folder} already holds files but no git repository`,
        };
      }
      // Cloned into the folder itself, made first: the host resolves "~" in folders, git would not.
      await createDir(folder);
      const gitPath = config.gitPath;
      const clone = await this.git(['clone', '--branch', config.branch, '--', config.remoteUrl, '.']);
      if (clone.success) {
        this.persistLocalRepoPath();
        return { success: true, message: 'Repository cloned successfully', repoPath: folder };
      }
      const missingBranch =
        (clone.stderr.includes('Remote branch') && clone.stderr.includes('not found in upstream')) ||
        clone.stderr.includes('does not exist');
      if (!missingBranch) return { success: false, message: 'Failed to clone repository', error: clone.stderr };
      // An empty remote has no branch to check out: clone it plain and start the branch here.
      const heads = await runGit(['ls-remote', '--heads', '--', config.remoteUrl], { gitPath });
      if (heads.success && heads.stdout.trim() === '') {
        const plain = await this.git(['clone', '--', config.remoteUrl, '.']);
        if (plain.success) {
          await this.git(['symbolic-ref', 'HEAD', `refs/heads/${config.branch}`]);
          this.persistLocalRepoPath();
          return { success: true, message: 'Repository cloned successfully', repoPath: folder };
        }
      }
      return {
        success: false,
        message: `Repository is empty or branch '${config.branch}' does not exist`,
        error: clone.stderr,
        emptyRepo: true,
      };
    } catch (error) {
      return { success: false, message: 'Error setting up local repository', error: errorText(error) };
    }
  }

  /** Adds the lines the file lacks; the user's own lines stay. */
  private async ensureLines(name: string, lines: string[]): Promise<void> {
    const path = joinPath(this.localRepoPath!, name);
    let existing: string | null = null;
    try {
      existing = await readRepoFile(path);
    } catch {
      existing = null;
    }
    if (existing === null) {
      await writeRepoFile(path, lines.map((l) => l + '\n').join(''));
      return;
    }
    const have = new Set(existing.split(/\r?\n/));
    const missing = lines.filter((l) => l !== '' && !have.has(l));
    if (missing.length === 0) return;
    const sep = existing === '' || existing.endsWith('\n') ? '' : '\n';
    await writeRepoFile(path, existing + sep + missing.map((l) => l + '\n').join(''));
  }

  writeGitignore(): Promise<void> {
    return this.ensureLines('.gitignore', GITIGNORE_LINES);
  }

  writeGitattributes(): Promise<void> {
    return this.ensureLines('.gitattributes', GITATTRIBUTES_LINES);
  }

  private records(): { collections: Collection[]; environments: Environment[] } {
    const state = this.store().getState();
    const ws = this.workspaceId ?? state.workspaces.activeId;
    return {
      collections: state.collections.collections.filter((c) => c.workspaceId === ws),
      environments: workspaceEnvironments(state.environments.environments, ws),
    };
  }

  /**
   * Compares the disk with the baseline and the program: a file changed on disk
   * whose record the program left as it was is a change to take; one both
   * changed, or that git has staged, is a conflict.
   */
  async checkDisk(ctx?: { baseline: Baseline; disk: DiskFiles }): Promise<DiskCheck & { baseline: Baseline; disk: DiskFiles }> {
    const repo = this.localRepoPath!;
    const baseline = ctx?.baseline ?? (await readBaseline(repo));
    const disk = ctx?.disk ?? (await scanDisk(repo, this.config?.gitPath));
    const unmerged = [...(disk.unmerged ?? [])];
    // What git has staged matters only for files changed on disk: asked once, when one is.
    let status: IndexStatus | null = null;
    const staged = async (path: string) => {
      status ??= await readIndexStatus(repo, this.config?.gitPath);
      return status.staged.has(path);
    };
    // The program's files and the baseline by record, made only once a file differs from the baseline.
    let byId: { planned: Map<string, PlannedFile>; baseline: Map<string, { path: string; blob: string }> } | null = null;
    const lookups = () => {
      if (byId) return byId;
      const { collections, environments } = this.records();
      byId = { planned: new Map(), baseline: new Map() };
      for (const p of planFiles(collections, environments, heldPaths(baseline))) byId.planned.set(`${p.kind}:${p.id}`, p);
      for (const [path, entry] of Object.entries(baseline)) {
        const kind = kindOfPath(path);
        if (kind) byId.baseline.set(`${kind}:${entry.id}`, { path, blob: entry.blob });
      }
      return byId;
    };

    const changes: DiskChange[] = [];
    const conflicts: DiskChange[] = [];
    const differing: string[] = [];
    for (const path of Object.keys(baseline)) if (disk.get(path)?.blob !== baseline[path].blob) differing.push(path);
    for (const path of disk.keys()) if (!Object.hasOwn(baseline, path)) differing.push(path);
    for (const path of differing.sort()) {
      const kind = kindOfPath(path);
      if (!kind) continue;
      const base = baseline[path]?.blob;
      const now = disk.get(path)?.blob;
      if (base === now) continue;
      let record: Record<string, unknown> | null = null;
      if (now !== undefined) {
        try {
          const parsed = JSON.parse(await readRepoFile(joinPath(repo, path)));
          if (parsed && typeof parsed === 'object' && !Array.isArray(parsed) && typeof parsed.id === 'string' && parsed.id) record = parsed;
        } catch {
          record = null;
        }
        if (!record) {
          // Half-merged or hand-broken files are neither read nor overwritten.
          console.warn('[Git] Skipped unreadable file:', path);
          conflicts.push({ path, kind, id: baseline[path]?.id ?? '', record: null, blob: now, unreadable: true });
          continue;
        }
      }
      const id = (record?.id as string | undefined) ?? baseline[path]!.id;
      const key = `${kind}:${id}`;
      const { planned: plannedById, baseline: baselineById } = lookups();
      const programBlob = plannedById.has(key) ? await blobOf(plannedById.get(key)!.text) : undefined;
      const baseBlob = base ?? baselineById.get(key)?.blob;
      const change: DiskChange = { path, kind, id, record, blob: now };
      if (programBlob !== undefined && programBlob === now && plannedById.get(key)!.path === path) {
        change.same = true;
        changes.push(change);
        continue;
      }
      const programChanged = programBlob !== baseBlob;
      if (programChanged || (await staged(path))) conflicts.push(change);
      else changes.push(change);
    }
    return { changes, conflicts, unmerged, baseline, disk };
  }

  /** Takes the given disk changes into the store and the baseline. */
  private async takeChanges(changes: DiskChange[], baseline: Baseline): Promise<number> {
    const real = changes.filter((c) => !c.unreadable);
    if (real.length === 0) return 0;
    const state = this.store().getState();
    const ws = this.workspaceId ?? state.workspaces.activeId;
    const result = applyDiskChanges(
      {
        collections: state.collections.collections,
        environments: state.environments.environments,
        workspaceId: ws,
        baseline,
      },
      real,
    );
    const store = this.store();
    if (result.changed) {
      store.dispatch(replaceCollectionsState({ collections: result.collections }));
      store.dispatch(
        replaceEnvironmentsState({
          ...state.environments,
          environments: result.environments,
          activeEnvironmentId: result.environments.some((e) => e.id === state.environments.activeEnvironmentId)
            ? state.environments.activeEnvironmentId
            : null,
        }),
      );
      refreshCleanTabs(store, result.collections);
    }
    for (const c of real) {
      if (c.blob === undefined) delete baseline[c.path];
      else baseline[c.path] = { blob: c.blob, id: c.id };
    }
    await this.flush();
    return result.count;
  }

  /**
   * Reads outside changes into the program. With `takeDisk` the disk also wins
   * where both sides changed (the user chose "Import").
   */
  async importFromDisk(options: { takeDisk?: boolean; onImporting?: () => void } = {}): Promise<SyncOutcome> {
    if (!this.config || !this.localRepoPath) return { status: 'skipped', reason: 'Git sync not configured' };
    await this.flush();
    if (this.wrongWorkspace()) return { status: 'skipped', reason: 'Another workspace is active' };
    const manifest = await this.readManifest();
    if (manifest && manifest.version !== MANIFEST_VERSION) return { status: 'ok', written: 0, imported: await this.importV1() };
    const check = await this.checkDisk();
    if (check.unmerged.length > 0) return { status: 'paused', paths: check.unmerged };
    const take = options.takeDisk ? [...check.changes, ...check.conflicts] : check.changes;
    if (!options.takeDisk && check.conflicts.some((c) => !c.unreadable)) {
      return { status: 'conflict', paths: check.conflicts.map((c) => c.path) };
    }
    if (take.some((c) => !c.unreadable && !c.same)) options.onImporting?.();
    const imported = await this.takeChanges(take, check.baseline);
    await writeBaseline(this.localRepoPath, check.baseline);
    this.checkedRepo = this.localRepoPath;
    return { status: 'ok', written: 0, imported };
  }

  /** The user kept the program's version: the next export writes it over the disk's. */
  async keepProgramVersion(): Promise<void> {
    if (!this.config || !this.localRepoPath) return;
    const check = await this.checkDisk();
    for (const c of [...check.changes, ...check.conflicts]) {
      if (c.unreadable) continue;
      if (c.blob === undefined) delete check.baseline[c.path];
      else check.baseline[c.path] = { blob: c.blob, id: c.id };
    }
    await writeBaseline(this.localRepoPath, check.baseline);
  }

  /**
   * One export at a time; a request while one runs is answered by one
   * follow-up export after it, so a change made meanwhile is still written.
   */
  exportFiles(): Promise<SyncOutcome> {
    if (!this.config || !this.localRepoPath) return Promise.resolve({ status: 'skipped', reason: 'Git sync not configured' });
    if (!this.running) {
      this.running = this.runExport().finally(() => {
        this.running = null;
      });
      return this.running;
    }
    if (!this.followUp) {
      this.followUp = this.running.then(() => {
        this.followUp = null;
        return this.exportFiles();
      });
    }
    return this.followUp;
  }

  private async runExport(): Promise<SyncOutcome> {
    this.isExporting = true;
    try {
      const setup = await this.setupLocalRepo();
      if (!setup.success) return { status: 'failed', error: setup.error ? `${setup.message}: ${setup.error}` : setup.message };
      const outcome = await this.exportDataToFiles();
      if (outcome.status !== 'ok') return outcome;
      await this.writeGitignore();
      await this.writeGitattributes();
      if (typeof window !== 'undefined') {
        window.dispatchEvent(new CustomEvent(FILES_WRITTEN_EVENT, { detail: { repoPath: this.localRepoPath } }));
      }
      return outcome;
    } catch (error) {
      console.error('[Git] File export failed:', errorText(error));
      return { status: 'failed', error: errorText(error) };
    } finally {
      this.isExporting = false;
    }
  }

  async exportDataToFiles(): Promise<SyncOutcome> {
    const repo = this.localRepoPath;
    if (!repo) throw new Error('Local repo path not set');
    const started = Date.now();
    await this.flush();
    if (this.wrongWorkspace()) return { status: 'skipped', reason: 'Another workspace is active' };
    const { collections, environments } = this.records();
    const outcome = (await this.exportTouched(repo, collections, environments)) ?? (await this.exportAll(repo));
    if (outcome.status !== 'ok') return outcome;
    // The full export may have taken records in: the manifest lists what the store now holds.
    const now = this.records();
    await this.writeManifest(started, now.collections, now.environments);
    if (this.workspaceId) {
      this.store().dispatch(updateWorkspaceGitConfig({ id: this.workspaceId, config: { lastSync: started } }));
    }
    return outcome;
  }

  /**
   * An export that looks only at the files it writes or removes. The baseline
   * in memory says what this machine last wrote; files whose text differs
   * from it, and files of records gone, are checked against the disk and
   * written or removed only where the disk still holds what the baseline says
   * (or already what is to be written). Any other finding (a file changed
   * behind the program's back) is left to the full export, which takes it in
   * or reports it. Outside changes to other files wait for the next disk check.
   * Null where the full export is needed.
   */
  private async exportTouched(
    repo: string,
    collections: Collection[],
    environments: Environment[],
  ): Promise<SyncOutcome | null> {
    const known = this.checkedRepo === repo ? await knownBaseline(repo) : null;
    if (!known) return null;
    const { baseline, marks } = known;
    const planned = planFiles(collections, environments, heldPaths(baseline));
    const settled = new Map<string, object>();
    const touched: PlannedFile[] = [];
    let inBaseline = 0;
    for (const file of planned) {
      const entry = Object.hasOwn(baseline, file.path) ? baseline[file.path] : undefined;
      if (entry) inBaseline += 1;
      // A planned file tied to its entry is unchanged since it was written.
      if (marks.get(file.path) === file) continue;
      if (entry?.id === file.id && entry.blob === (await blobOf(file.text))) settled.set(file.path, file);
      else touched.push(file);
    }
    let stale: string[] = [];
    if (inBaseline !== Object.keys(baseline).length) {
      const paths = new Set(planned.map((p) => p.path));
      stale = Object.keys(baseline).filter((path) => !paths.has(path));
    }
    const paths = [...touched.map((f) => f.path), ...stale];
    // Beyond a few hundred files one scan of the tree is as quick.
    if (paths.length > TOUCHED_LIMIT) return null;
    // Edits to files this machine wrote go by the index as the last disk check
    // read it; creating, moving or removing files asks git again (a link above
    // a new file, whether an old one is tracked).
    const fresh = stale.length > 0 || touched.some((f) => !Object.hasOwn(baseline, f.path));
    const index = readIndexEntries(repo, this.config?.gitPath, fresh);
    const disk = await readDiskFiles(repo, paths, index, new Set(stale));
    if (disk.unmerged!.size > 0) return { status: 'paused', paths: [...disk.unmerged!] };
    for (const file of touched) {
      const now = disk.get(file.path)?.blob;
      if (now !== baseline[file.path]?.blob && now !== (await blobOf(file.text))) return null;
    }
    for (const path of stale) if (disk.get(path)?.blob !== baseline[path].blob) return null;
    const { written, changes, marked } = await this.writeFiles(touched, stale, baseline, disk, new Set());
    for (const [path, file] of marked) settled.set(path, file);
    await updateBaseline(repo, changes, settled);
    return { status: 'ok', written, imported: 0 };
  }

  /** Every synced file against the baseline: outside changes are taken in before anything is written. */
  private async exportAll(repo: string): Promise<SyncOutcome> {
    const gitPath = this.config?.gitPath;
    const baseline = await readBaseline(repo);
    const disk = await scanDisk(repo, gitPath);
    const check = await this.checkDisk({ baseline, disk });
    if (check.unmerged.length > 0) return { status: 'paused', paths: check.unmerged };
    if (check.conflicts.some((c) => !c.unreadable)) return { status: 'conflict', paths: check.conflicts.map((c) => c.path) };
    const imported = await this.takeChanges(check.changes, baseline);
    const held = new Set(check.conflicts.filter((c) => c.unreadable).map((c) => c.path));

    const { collections, environments } = this.records();
    const planned = planFiles(collections, environments, heldPaths(baseline));
    const plannedPaths = new Set(planned.map((p) => p.path));
    const stale = Object.keys(baseline).filter((path) => !plannedPaths.has(path));
    const { written, changes, marked } = await this.writeFiles(planned, stale, baseline, disk, held);
    for (const [path, entry] of changes) {
      if (entry) baseline[path] = entry;
      else delete baseline[path];
    }
    await writeBaseline(repo, baseline, marked);
    this.checkedRepo = repo;
    return { status: 'ok', written, imported };
  }

  /**
   * Writes the planned files the disk lacks or holds otherwise, moves a renamed
   * record's old file with git, and removes the `stale` files (baseline paths
   * no longer planned) that are still as this machine wrote them. Answers the
   * baseline's changes and the planned files that now match their entries.
   */
  private async writeFiles(
    files: PlannedFile[],
    stale: string[],
    baseline: Readonly<Baseline>,
    disk: DiskFiles,
    held: Set<string>,
  ): Promise<{ written: number; changes: BaselineChanges; marked: Map<string, PlannedFile> }> {
    const repo = this.localRepoPath!;
    const changes: BaselineChanges = new Map();
    const marked = new Map<string, PlannedFile>();
    const entryAt = (path: string) => (changes.has(path) ? (changes.get(path) ?? undefined) : baseline[path]);
    // A renamed record's old file is one the plan no longer holds.
    const oldPathById = new Map<string, string>();
    for (const path of stale) oldPathById.set(`${kindOfPath(path)}:${baseline[path].id}`, path);

    let written = 0;
    const moved = new Set<string>();
    for (const file of files) {
      if (held.has(file.path) || throughLink(file.path, disk.links)) continue;
      const known = blobOf(file.text);
      const blob = typeof known === 'string' ? known : await known;
      let onDisk = disk.get(file.path);
      if (!onDisk) {
        // A renamed record: move its old file with git, so history follows it.
        const old = oldPathById.get(`${file.kind}:${file.id}`);
        const oldOnDisk = old ? disk.get(old) : undefined;
        if (old && old !== file.path && !moved.has(old) && oldOnDisk?.tracked && oldOnDisk.blob === entryAt(old)?.blob) {
          if (await this.gitMvIfTracked(old, file.path)) {
            moved.add(old);
            disk.delete(old);
            disk.set(file.path, oldOnDisk);
            changes.set(old, null);
            onDisk = oldOnDisk;
          }
        }
      }
      if (onDisk?.blob !== blob) {
        await writeRepoFile(joinPath(repo, file.path), file.text);
        written += 1;
      }
      const had = entryAt(file.path);
      if (had?.blob !== blob || had.id !== file.id) changes.set(file.path, { blob, id: file.id });
      marked.set(file.path, file);
    }

    // Only files this machine wrote, still as it wrote them, are removed.
    for (const path of stale) {
      const entry = entryAt(path);
      if (!entry || held.has(path) || throughLink(path, disk.links)) continue;
      const onDisk = disk.get(path);
      if (onDisk && onDisk.blob === entry.blob) await this.deleteFile(path);
      if (!onDisk || onDisk.blob === entry.blob) changes.set(path, null);
    }
    return { written, changes, marked };
  }

  private async deleteFile(path: string): Promise<void> {
    await deleteRepoFile(joinPath(this.localRepoPath!, path), this.localRepoPath!);
  }

  /** "manifest.json" only when what it lists changed. */
  private async writeManifest(started: number, collections: Collection[], environments: Environment[]): Promise<void> {
    const manifest: GitManifest = {
      version: MANIFEST_VERSION,
      lastSync: started,
      collections: collections.map((c) => ({ id: c.id, name: c.name })),
      environments: environments.map((e) => ({ id: e.id, name: e.name })),
    };
    const path = joinPath(this.localRepoPath!, 'manifest.json');
    try {
      const existing = JSON.parse(await readRepoFile(path));
      const same = (m: GitManifest) => canonicalJson({ ...m, lastSync: 0 });
      if (existing && same(existing) === same(manifest)) return;
    } catch {
      /* missing or unreadable: written anew */
    }
    await writeRepoFile(path, fileText(manifest));
  }

  async gitMvIfTracked(from: string, to: string): Promise<boolean> {
    await createDir(joinPath(this.localRepoPath!, dirOf(to)));
    const result = await this.git(['mv', '--', from, to]).catch((error: unknown) => ({ success: false, stderr: errorText(error) }));
    if (!result.success) console.warn(`[Git] git mv skipped (not tracked): ${from} → ${to}: ${result.stderr}`);
    return result.success;
  }

  private async readManifest(): Promise<Partial<GitManifest> | null> {
    try {
      const parsed = JSON.parse(await readRepoFile(joinPath(this.localRepoPath!, 'manifest.json')));
      return parsed && typeof parsed === 'object' ? parsed : null;
    } catch {
      return null;
    }
  }

  /** The earlier layout: one "collections.json" and one "environments.json", merged by id and time. */
  async importV1(): Promise<number> {
    const state = this.store().getState();
    const ws = this.workspaceId ?? state.workspaces.activeId;
    let count = 0;
    const read = async (name: string, key: string): Promise<Record<string, unknown>[] | null> => {
      try {
        const parsed = JSON.parse(await readRepoFile(joinPath(this.localRepoPath!, name)));
        const list = parsed?.[key];
        return Array.isArray(list) ? list.filter((r) => r && typeof r === 'object') : null;
      } catch {
        return null;
      }
    };
    const merge = <T extends { id: string }>(current: T[], incoming: Record<string, unknown>[]): T[] => {
      const out = [...current];
      for (const row of incoming) {
        if (typeof row.id !== 'string' || !row.id) continue;
        const i = out.findIndex((r) => r.id === row.id);
        if (i < 0) {
          out.push(row as unknown as T);
          count += 1;
        } else {
          const a = rowTime(out[i] as unknown as Record<string, unknown>);
          const b = rowTime(row);
          if (a !== null && b !== null && b > a) {
            out[i] = row as unknown as T;
            count += 1;
          }
        }
      }
      return out;
    };
    const collections = await read('collections.json', 'collections');
    if (collections) {
      const normalised = collections.map((c) => ({
        ...c,
        workspaceId: typeof c.workspaceId === 'string' && c.workspaceId === ws ? c.workspaceId : ws,
        requests: Array.isArray(c.requests) ? c.requests : [],
        folders: Array.isArray(c.folders) ? c.folders : [],
      }));
      this.store().dispatch(replaceCollectionsState({ collections: merge(state.collections.collections, normalised) }));
    }
    const environments = await read('environments.json', 'environments');
    if (environments) {
      const envState = this.store().getState().environments;
      this.store().dispatch(replaceEnvironmentsState({ ...envState, environments: merge(envState.environments, environments) }));
    }
    await this.flush();
    return count;
  }

  async getDiskManifestLastSync(): Promise<number | null> {
    if (!this.localRepoPath) return null;
    try {
      const manifest = JSON.parse(await readRepoFile(joinPath(this.localRepoPath, 'manifest.json')));
      return typeof manifest?.lastSync === 'number' ? manifest.lastSync : null;
    } catch {
      return null;
    }
  }

  async getRecentCommits(n = 5): Promise<GitCommit[]> {
    if (!this.config || !this.localRepoPath) return [];
    try {
      const result = await this.git(['log', '--pretty=format:%h\u001f%s\u001f%an\u001f%ai', '-n', String(n)]);
      if (!result.success || !result.stdout.trim()) return [];
      return result.stdout.split('\n').map((line) => {
        const [hash = '', message = '', author = '', date = ''] = line.split('\u001f');
        return { hash, message, author, date };
      });
    } catch {
      return [];
    }
  }

  async getCurrentBranch(): Promise<string | null> {
    if (!this.config || !this.localRepoPath) return null;
    try {
      const result = await this.git(['branch', '--show-current']);
      return result.success && result.stdout.trim() ? result.stdout.trim() : null;
    } catch {
      return null;
    }
  }

  async openInEditor(): Promise<boolean> {
    if (!this.localRepoPath) return false;
    try {
      await openFolderInEditor(this.localRepoPath);
      return true;
    } catch (error) {
      console.error('Failed to open in editor:', errorText(error));
      return false;
    }
  }

  async openInVSCode(): Promise<boolean> {
    return this.localRepoPath ? openFolderInVSCode(this.localRepoPath) : false;
  }
}

/** A row's time: the first of its time fields that is a number or a date text. */
function rowTime(row: Record<string, unknown>): number | null {
  for (const key of ['updatedAt', 'modifiedAt', 'lastModified', 'updated_at', 'ts', 'lastSync']) {
    const v = row[key];
    if (typeof v === 'number' && Number.isFinite(v)) return v;
    if (typeof v === 'string') {
      const t = Date.parse(v);
      if (!Number.isNaN(t)) return t;
    }
  }
  return null;
}

/** Tabs without unsaved edits show the request as it now is. */
function refreshCleanTabs(store: StoreAccess, collections: Collection[]): void {
  const byId = new Map<string, Request>();
  const walk = (requests: Request[], folders: Folder[]) => {
    for (const r of requests ?? []) byId.set(r.id, r);
    for (const f of folders ?? []) walk(f.requests, f.folders);
  };
  for (const c of collections) walk(c.requests, c.folders);
  const tabs = store.getState().tabs;
  let changed = false;
  const tabsById = { ...tabs.tabsById };
  for (const [id, tab] of Object.entries(tabs.tabsById)) {
    const fresh = tab.requestId ? byId.get(tab.requestId) : undefined;
    if (!tab.isDirty && fresh && canonicalJson(fresh) !== canonicalJson(tab.request)) {
      tabsById[id] = { ...tab, name: fresh.name, request: structuredClone(fresh) };
      changed = true;
    }
  }
  if (changed) store.dispatch(replaceTabsState({ ...tabs, tabsById }));
}

export { dirOf };
