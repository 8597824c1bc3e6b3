// One wrapper per git and file command of the host. Answers with `ok` false
// become thrown errors (or a quiet default where the caller only asks).
import { desktopAPI } from '../bridge/desktopAPI';

export interface GitRunResult {
  success: boolean;
  stdout: string;
  stderr: string;
  exit_code: number;
}

export interface GitRunOptions {
  workingDir?: string;
  gitPath?: string;
  timeout?: number;
}

interface Answer<T = unknown> {
  ok?: boolean;
  data?: T;
  error?: string;
}

function failed(answer: Answer | null | undefined, fallback: string): Error {
  return new Error(typeof answer?.error === 'string' && answer.error ? answer.error : fallback);
}

export async function runGit(args: string[], options: GitRunOptions = {}): Promise<GitRunResult> {
  const answer = (await desktopAPI().gitExecute(args, options)) as Answer<GitRunResult>;
  if (!answer?.ok || !answer.data) throw failed(answer, 'Git command failed');
  return answer.data;
}

export function runGitIn(args: string[], dir: string, gitPath?: string): Promise<GitRunResult> {
  return runGit(args, gitPath ? { workingDir: dir, gitPath } : { workingDir: dir });
}

export async function isGitAvailable(gitPath?: string): Promise<boolean> {
  const answer = (await desktopAPI().gitCheckAvailable(gitPath)) as Answer<boolean>;
  return Boolean(answer?.ok && answer.data);
}

export async function detectGitPath(): Promise<string | null> {
  const answer = (await desktopAPI().gitDetectPath()) as Answer<string | null>;
  return answer?.ok && typeof answer.data === 'string' ? answer.data : null;
}

export async function dirExists(path: string): Promise<boolean> {
  const answer = (await desktopAPI().gitDirExists(path)) as Answer<boolean>;
  return Boolean(answer?.ok && answer.data);
}

export async function writeRepoFile(path: string, content: string): Promise<void> {
  const answer = (await desktopAPI().gitWriteFile(path, content)) as Answer;
  if (!answer?.ok) throw failed(answer, 'Failed to write file');
}

export async function readRepoFile(path: string): Promise<string> {
  const answer = (await desktopAPI().gitReadFile(path)) as Answer<string>;
  if (!answer?.ok || typeof answer.data !== 'string') throw failed(answer, 'Failed to read file');
  return answer.data;
}

export async function createDir(path: string): Promise<void> {
  const answer = (await desktopAPI().gitCreateDir(path)) as Answer;
  if (!answer?.ok) throw failed(answer, 'Failed to create directory');
}

export async function removeDir(path: string): Promise<void> {
  const answer = (await desktopAPI().gitRemoveDir(path)) as Answer;
  if (!answer?.ok) throw failed(answer, 'Failed to remove directory');
}

export async function deleteRepoFile(path: string, repoPath: string): Promise<void> {
  const answer = (await desktopAPI().gitDeleteFile(path, repoPath)) as Answer;
  if (!answer?.ok) throw failed(answer, 'Failed to delete file');
}

export async function listDir(path: string): Promise<string[]> {
  const answer = (await desktopAPI().gitListDir(path)) as Answer<string[]>;
  return answer?.ok && Array.isArray(answer.data) ? answer.data.filter((n) => typeof n === 'string') : [];
}

export async function openFolderInEditor(path: string): Promise<string> {
  const answer = (await desktopAPI().gitOpenInEditor(path)) as Answer<string>;
  if (!answer?.ok) throw failed(answer, 'Failed to open in editor');
  return String(answer.data ?? 'shell');
}

export async function openFolderInVSCode(path: string): Promise<boolean> {
  const answer = (await desktopAPI().gitOpenInVSCode(path)) as Answer;
  return Boolean(answer?.ok);
}

export async function detectVSCode(): Promise<boolean> {
  const answer = (await desktopAPI().gitDetectVSCode()) as Answer<boolean>;
  return Boolean(answer?.ok && answer.data === true);
}
