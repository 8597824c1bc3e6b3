// The host's git and file commands done for real with node:fs and git, behind
// the fake host, so git sync's tests run against real repositories.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, realpathSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { dirname, sep } from 'node:path';
import type { FakeHost } from '../requests/testHost';

function run(program: string, args: string[], cwd?: string) {
  const r = spawnSync(program, args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], env: gitEnv() });
  if (r.error) throw new Error(r.error.message);
  return { success: r.status === 0, stdout: (r.stdout ?? '').trim(), stderr: (r.stderr ?? '').trim(), exit_code: r.status ?? -1 };
}

export function gitEnv(): NodeJS.ProcessEnv {
  return {
    ...process.env,
    GIT_AUTHOR_NAME: 'T',
    GIT_AUTHOR_EMAIL: 't@example.test',
    GIT_COMMITTER_NAME: 'T',
    GIT_COMMITTER_EMAIL: 't@example.test',
    GIT_CONFIG_NOSYSTEM: '1',
    GIT_CONFIG_GLOBAL: '/dev/null',
    LC_ALL: 'C',
  };
}

/** Runs git in a folder for a test's own set-up and checks. */
export function git(cwd: string, ...args: string[]): string {
  const r = run('git', args, cwd);
  if (!r.success) throw new Error(`git ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

export function installRealGit(host: FakeHost): void {
  host.on('git_execute', ({ args, options }) => ({ ok: true, data: run(options?.gitPath ?? 'git', args, options?.workingDir) }));
  host.on('git_check_available', ({ gitPath }) => {
    try {
      return { ok: true, data: run(gitPath ?? 'git', ['--version']).success };
    } catch {
      return { ok: true, data: false };
    }
  });
  host.on('git_detect_path', () => ({ ok: true, data: 'git' }));
  host.on('git_status', ({ workingDir, gitPath }) => ({ ok: true, data: run(gitPath ?? 'git', ['status', '--porcelain', '-uall'], workingDir) }));
  host.on('git_dir_exists', ({ dirPath }) => ({ ok: true, data: existsSync(dirPath) }));
  host.on('git_create_dir', ({ dirPath }) => {
    mkdirSync(dirPath, { recursive: true });
    return { ok: true };
  });
  host.on('git_write_file', ({ filePath, content }) => {
    mkdirSync(dirname(filePath), { recursive: true });
    writeFileSync(filePath, content);
    return { ok: true };
  });
  host.on('git_read_file', ({ filePath }) => {
    try {
      // As the host: text only, never bytes decoded with replacement characters.
      return { ok: true, data: new TextDecoder('utf-8', { fatal: true }).decode(readFileSync(filePath)) };
    } catch (e) {
      return { ok: false, error: (e as Error).message };
    }
  });
  host.on('git_remove_dir', ({ dirPath }) => {
    rmSync(dirPath, { recursive: true, force: true });
    return { ok: true };
  });
  host.on('git_delete_file', ({ filePath, repoPath }) => {
    const repo = realpathSync(repoPath);
    const file = realpathSync(filePath);
    if (!file.startsWith(repo + sep)) return { ok: false, error: 'File path is outside the repository directory' };
    unlinkSync(file);
    return { ok: true };
  });
  host.on('git_list_dir', ({ dirPath }) => {
    try {
      return { ok: true, data: readdirSync(dirPath) };
    } catch (e) {
      return { ok: false, error: (e as Error).message };
    }
  });
}
