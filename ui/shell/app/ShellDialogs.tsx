import { lazy, memo, Suspense, useEffect, useState, useSyncExternalStore } from 'react';
import { preloadable } from './preloadable';
import { whenIdle } from './whenIdle';

export type ShellDialog = 'search' | 'about' | 'import' | 'settings';

/**
 * Which of the shell's own dialogs are open. Kept outside the shell's state so that opening one
 * (Ctrl+K, Ctrl+,) draws only the dialog, not the whole window around it.
 */
export interface DialogSwitches {
  /** Opens or closes `name`; a function gets whether it is open now. */
  set(name: ShellDialog, open: boolean | ((open: boolean) => boolean)): void;
  isOpen(name: ShellDialog): boolean;
  subscribe(listener: () => void): () => void;
}

export function createDialogSwitches(): DialogSwitches {
  let open = new Set<ShellDialog>();
  const listeners = new Set<() => void>();
  return {
    set(name, next) {
      const value = typeof next === 'function' ? next(open.has(name)) : next;
      if (value === open.has(name)) return;
      open = new Set(open);
      if (value) open.add(name);
      else open.delete(name);
      for (const listener of listeners) listener();
    },
    isOpen: (name) => open.has(name),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The switches of one shell, the same object for its lifetime. */
export function useDialogSwitches(): DialogSwitches {
  return useState(createDialogSwitches)[0];
}

const useOpen = (switches: DialogSwitches, name: ShellDialog) =>
  useSyncExternalStore(switches.subscribe, () => switches.isOpen(name));

// Each dialog loads on first use in its own chunk.
const globalSearch = preloadable(() => import('../../sidebar/GlobalSearch').then((m) => m.GlobalSearch));
const GlobalSearch = globalSearch.Component;
const AboutModal = lazy(() => import('../../updates/AboutModal'));
const ImportModal = lazy(() => import('../../importexport/ImportModal').then((m) => ({ default: m.ImportModal })));
const settingsModal = preloadable(() => import('../../settings/SettingsModal').then((m) => m.SettingsModal));
const SettingsModal = settingsModal.Component;

const ignore = () => {};

export const ShellDialogs = memo(function ShellDialogs({ switches, onOpenedRequest }: { switches: DialogSwitches; onOpenedRequest: () => void }) {
  const search = useOpen(switches, 'search');
  const about = useOpen(switches, 'about');
  const importing = useOpen(switches, 'import');
  const settings = useOpen(switches, 'settings');

  // Fetched up front so the search palette and Settings open without delay, once the shell's
  // first frame is on screen: their compiling never holds it back.
  useEffect(
    () =>
      whenIdle(() => {
        void globalSearch.preload().catch(ignore);
        void settingsModal.preload().catch(ignore);
      }),
    [],
  );

  return (
    <Suspense fallback={null}>
      {search && <GlobalSearch onClose={() => switches.set('search', false)} onOpenedRequest={onOpenedRequest} />}
      {about && <AboutModal onClose={() => switches.set('about', false)} />}
      {importing && <ImportModal isOpen onClose={() => switches.set('import', false)} />}
      {settings && <SettingsModal isOpen onClose={() => switches.set('settings', false)} />}
    </Suspense>
  );
});
