// The host's scripted file dialogs for a launch: a queue file the test fills
// with answers before each dialog, and the log of every dialog shown.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

/**
 * Call from a launch's `beforeStart`: points the program at an empty queue and
 * a log under the launch's root, and makes a `work` folder beside them.
 */
export function useScriptedDialogs(launchState) {
  const queue = join(launchState.root, 'dialog-queue.json');
  const log = join(launchState.root, 'dialog-log.jsonl');
  const work = join(launchState.root, 'work');
  mkdirSync(work, { recursive: true });
  writeFileSync(queue, '[]');
  launchState.env.TIVORO_SCRIPTED_DIALOGS = queue;
  launchState.env.TIVORO_SCRIPTED_DIALOGS_LOG = log;
  return {
    queue,
    log,
    work,
    /** The answers the next dialogs get, in order. */
    script: (...entries) => writeFileSync(queue, JSON.stringify(entries)),
    /** Every dialog shown so far, as the host logged it. */
    logged: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []),
  };
}
