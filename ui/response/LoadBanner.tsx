import { useSyncExternalStore, type ReactNode } from 'react';
import { IconSpinner } from './icons';

export const LOAD_FULL_LABEL = 'Load full response';

/**
 * Where a load of the full body stands: null while none runs, else the share
 * read, in percent. Held apart from the body view's state: the click and each
 * new figure render the button and the bar, not the whole view with its editor.
 */
export interface LoadState {
  get: () => number | null;
  set: (value: number | null) => void;
  subscribe: (listener: () => void) => () => void;
}

export function createLoadState(): LoadState {
  let value: number | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set: (next) => {
      if (next === value) return;
      value = next;
      for (const listener of listeners) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

function useLoad(load: LoadState): number | null {
  return useSyncExternalStore(load.subscribe, load.get);
}

/** Drawn as a transform: a new width would lay out the banner's row again for every figure. */
function LoadProgressBar({ load }: { load: LoadState }) {
  const percent = useLoad(load);
  if (percent === null) return null;
  return (
    <div className="tv-resp-progress" data-testid="load-progress" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
      <span style={{ transform: `scaleX(${percent / 100})` }} />
    </div>
  );
}

/**
 * The row above a body not shown whole, with the load's bar along its foot.
 * Its size never follows its content (see .tv-resp-large-banner): what
 * changes in it while a body loads lays out this row alone, not the page.
 */
export function LoadBanner({ load, testId, slim, children }: { load: LoadState; testId: string; slim?: boolean; children: ReactNode }) {
  return (
    <div className={slim ? 'tv-resp-large-banner tv-resp-large-banner-slim' : 'tv-resp-large-banner'} data-testid={testId}>
      {children}
      <LoadProgressBar load={load} />
    </div>
  );
}

export function LoadFullButton({ load, onClick }: { load: LoadState; onClick: () => void }) {
  const percent = useLoad(load);
  return (
    <button type="button" className="tv-button tv-resp-load-button" data-testid="load-full-response" disabled={percent !== null} onClick={onClick}>
      {percent === null ? (
        LOAD_FULL_LABEL
      ) : (
        <>
          <IconSpinner size={12} className="tv-resp-spin" /> {percent}%
        </>
      )}
    </button>
  );
}
