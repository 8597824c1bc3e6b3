import { beginStartRead } from '../db/loadState';
import { pageDatabase } from '../db/pageDatabase';
import { afterNextPaint, nextFrame } from '../store/nextFrame';
import { probeCredentialStore } from '../db/keychainSecrets';
import { initStore } from '../store/store';

const ignore = () => {};

/**
 * Replaces the served skeleton with the application shell once the store holds its first state.
 * The shell's code (the component framework and every view) is fetched and compiled while the
 * page database is read in the storage process, rather than before the read starts.
 */
export async function startShell(rootElement: HTMLElement): Promise<void> {
  // The rows are read (or, on a first run, the seed is made) beside the credential probe.
  const readUnderWay = beginStartRead();
  // Saved secrets are read back on load, so the credential store is asked before the store loads.
  const probed = probeCredentialStore();
  const ready = probed.then(() => initStore());
  // Compiling the shell is one long task: it starts once the host's first answer is in, so it
  // holds back no answer already on its way, and once a later start's read is sent (its
  // database code compiled first), so the storage process reads while the shell compiles.
  const shell = Promise.all([probed, readUnderWay]).then(() => import('./mountShell'));
  // The shell's text faces are fetched and decoded meanwhile, not in its first layout.
  void probed.then(() => {
    for (const weight of [400, 500, 600, 700]) document.fonts?.load(`${weight} 13px Inter`).catch(ignore);
  });
  // Let the skeleton reach the screen even when the store is ready at once.
  await new Promise((resolve) => requestAnimationFrame(resolve));
  const [{ mountShell }, store] = await Promise.all([shell, ready]);
  mountShell(rootElement, store);
  // A first run loads the database's code and creates the database here, after the shell's
  // first frame, unless a save came first.
  nextFrame(() => afterNextPaint(() => pageDatabase().then((db) => db.open()).catch(ignore)));
}
