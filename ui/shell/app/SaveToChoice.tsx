import { PendingDialog } from './PendingView';

/**
 * Where a request that belongs to no collection is saved. The collection
 * picker is the sidebar's; until it is in the program this frame names it, and
 * the tab stays open with its changes.
 */
export function SaveToChoice({ tabName, onClose }: { tabName: string; onClose: () => void }) {
  return <PendingDialog name={`Save "${tabName}" to a collection`} onClose={onClose} />;
}
