// Lazily loaded stand-ins, one per page or dialog the shell loads on first use.
// Each export carries the name and properties of the module that replaces it.
import { PendingDialog, PendingView } from './PendingView';

interface Closable {
  onClose: () => void;
}

export function GlobalSearch({ onClose }: Closable) {
  return <PendingDialog name="Global search" onClose={onClose} />;
}

export function AboutModal({ onClose }: Closable) {
  return <PendingDialog name="About Tivoro" onClose={onClose} />;
}

export function UpdateModal({ onClose }: Closable) {
  return <PendingDialog name="Software update" onClose={onClose} />;
}

export function ImportModal({ onClose }: Closable & { isOpen: boolean }) {
  return <PendingDialog name="Import" onClose={onClose} />;
}

export function SettingsModal({ onClose }: Closable & { isOpen: boolean }) {
  return <PendingDialog name="Settings" onClose={onClose} />;
}


export function ManageEnvironmentView({ onClose }: Closable) {
  return <PendingView name="Environments" onClose={onClose} />;
}

export function CollectionRunnerLayout(_props: { isConsoleOpen: boolean; onCloseConsole: () => void }) {
  return <PendingView name="Collection runner" />;
}

export function VaultPage(_props: { onClose?: () => void }) {
  return <PendingView name="Vault" />;
}

export function ManageWorkspacePage({ onClose, initialTab }: Closable & { initialTab?: string }) {
  return <PendingView name={initialTab ? `Workspace (${initialTab})` : 'Workspace'} onClose={onClose} />;
}

export function CollectionPage({ onClose, activeTab }: Closable & { collectionId: string; activeTab: string }) {
  return <PendingView name={`Collection page (${activeTab})`} onClose={onClose} />;
}

export function ConsolePanel({ onClose }: Closable) {
  return <PendingView name="Console" onClose={onClose} />;
}
