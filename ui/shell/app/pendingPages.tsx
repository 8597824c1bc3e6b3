// Lazily loaded stand-ins, one per page or dialog the shell loads on first use.
// Each export carries the name and properties of the module that replaces it.
import { lazy } from 'react';
import { PendingDialog } from './PendingView';

interface Closable {
  onClose: () => void;
}

export function GlobalSearch({ onClose }: Closable) {
  return <PendingDialog name="Global search" onClose={onClose} />;
}


// The runner page loads as its own chunk, after this module.
const RunnerPage = lazy(() => import('../../runner/page/CollectionRunnerLayout'));

export function CollectionRunnerLayout(props: { isConsoleOpen: boolean; onCloseConsole: () => void }) {
  return <RunnerPage {...props} />;
}
