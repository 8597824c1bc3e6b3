// The one git sync instance the views, the start-up hook and the middleware use,
// with the disk-change state the banner shows.
import { getStore } from '../store/store';
import { detectGitPath, detectVSCode, isGitAvailable } from './gitCommands';
import { GitRepoManager, type SyncOutcome } from './gitRepoManager';

export type DiskChangeState = 'idle' | 'importing' | 'conflict';

type Listener = (state: DiskChangeState) => void;

export const PAUSED_MESSAGE = 'Git sync paused: resolve the merge conflicts first';

export class GitSyncService {
  private diskState: DiskChangeState = 'idle';
  private listeners = new Set<Listener>();
  private notices = new Set<(message: string) => void>();

  constructor(readonly manager: GitRepoManager) {}

  get diskChangeState(): DiskChangeState {
    return this.diskState;
  }

  setDiskChangeState(next: DiskChangeState): void {
    if (next === this.diskState) return;
    this.diskState = next;
    for (const l of this.listeners) l(next);
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Messages for the user about sync that nobody asked for (a paused sync). */
  onNotice(listener: (message: string) => void): () => void {
    this.notices.add(listener);
    return () => this.notices.delete(listener);
  }

  /** Conflicts raise the banner; unmerged files pause sync with a notice. */
  private observe(outcome: SyncOutcome): SyncOutcome {
    if (outcome.status === 'conflict') this.setDiskChangeState('conflict');
    if (outcome.status === 'paused') for (const n of this.notices) n(PAUSED_MESSAGE);
    return outcome;
  }

  initialize(): Promise<boolean> {
    return this.manager.initializeFromSettings();
  }

  async exportFiles(): Promise<SyncOutcome> {
    return this.observe(await this.manager.exportFiles());
  }

  /** Reads outside changes in; with `takeDisk` the disk wins where both sides changed. */
  async importFromDisk(options: { takeDisk?: boolean; onImporting?: () => void } = {}): Promise<SyncOutcome> {
    return this.observe(await this.manager.importFromDisk(options));
  }

  keepProgramVersion(): Promise<void> {
    return this.manager.keepProgramVersion();
  }

  /** Follows the active workspace: a manager set up for another one is set up again. */
  async ensureInitialized(activeWorkspaceId: string): Promise<boolean> {
    if (this.manager.config && this.manager.workspaceId === activeWorkspaceId) return true;
    return this.initialize();
  }

  /**
   * On window focus: outside changes the program did not also make come in
   * silently (the banner shows while they do); anything else raises the banner.
   */
  async checkOnFocus(activeWorkspaceId: string): Promise<void> {
    if (this.diskState !== 'idle') return;
    try {
      if (!(await this.ensureInitialized(activeWorkspaceId))) return;
      const outcome = await this.importFromDisk({ onImporting: () => this.setDiskChangeState('importing') });
      if (outcome.status !== 'conflict') this.setDiskChangeState('idle');
    } catch (error) {
      console.error('[Git] Disk check failed:', error instanceof Error ? error.message : String(error));
      this.setDiskChangeState('idle');
    }
  }

  getDiskManifestLastSync() {
    return this.manager.getDiskManifestLastSync();
  }
  getRecentCommits(n = 5) {
    return this.manager.getRecentCommits(n);
  }
  getCurrentBranch() {
    return this.manager.getCurrentBranch();
  }
  openInEditor() {
    return this.manager.openInEditor();
  }
  openInVSCode() {
    return this.manager.openInVSCode();
  }
  getLocalRepoPath() {
    return this.manager.getLocalRepoPath();
  }
  isGitAvailable(gitPath?: string) {
    return isGitAvailable(gitPath);
  }
  detectGitPath() {
    return detectGitPath();
  }
  detectVSCode() {
    return detectVSCode();
  }
}

export const gitRepoManager = new GitRepoManager(() => getStore());
export const gitSyncService = new GitSyncService(gitRepoManager);
