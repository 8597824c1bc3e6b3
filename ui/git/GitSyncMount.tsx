// Git sync's place in the shell: the export at start-up, the disk check on
// window focus and the banner. Git sync's own code loads only for a workspace
// that has it switched on.
import { lazy, Suspense, useEffect, useState } from 'react';
import { toast } from 'sonner';
import { desktopAPI } from '../bridge/desktopAPI';
import { useAppSelector } from '../store/hooks';
import type { DiskChangeState, GitSyncService } from './gitSyncService';

const DiskChangeBanner = lazy(() => import('./DiskChangeBanner'));
const loadService = () => import('./gitSyncService').then((m) => m.gitSyncService);

export function GitSyncMount() {
  const activeId = useAppSelector((s) => s.workspaces.activeId);
  const config = useAppSelector((s) => s.workspaces.list.find((w) => w.id === s.workspaces.activeId)?.gitConfig);
  const enabled = Boolean(config?.enabled);
  const folder = config?.localRepoPath ?? '';
  const [service, setService] = useState<GitSyncService | null>(null);
  const [state, setState] = useState<DiskChangeState>('idle');
  // Only a workspace synced when the program starts exports at start; switching
  // sync on later waits for the user's first initialisation on the workspace page.
  const [enabledAtStart] = useState(enabled);

  useEffect(() => {
    if (!enabled || service) return;
    let live = true;
    void loadService().then(async (s) => {
      if (!live) return;
      setService(s);
      if (!enabledAtStart) return;
      try {
        if (await s.initialize()) await s.exportFiles();
      } catch (error) {
        console.error('Startup git export failed:', error);
      }
    });
    return () => {
      live = false;
    };
  }, [enabled, service, enabledAtStart]);

  useEffect(() => {
    if (!service) return;
    setState(service.diskChangeState);
    const stopState = service.subscribe(setState);
    const stopNotice = service.onNotice((message) => toast.warning(message));
    return () => {
      stopState();
      stopNotice();
    };
  }, [service]);

  useEffect(() => {
    if (!service || !enabled || !folder.trim()) return;
    try {
      return desktopAPI().onWindowFocus(() => void service.checkOnFocus(activeId));
    } catch {
      return undefined;
    }
  }, [service, enabled, folder, activeId]);

  if (!service || state === 'idle') return null;
  const onImport = async () => {
    service.setDiskChangeState('importing');
    try {
      const outcome = await service.importFromDisk({ takeDisk: true });
      if (outcome.status === 'failed') toast.error(`Import from disk failed: ${outcome.error}`);
    } catch (error) {
      toast.error(`Import from disk failed: ${error instanceof Error ? error.message : String(error)}`);
    }
    service.setDiskChangeState('idle');
  };
  const onSkip = async () => {
    service.setDiskChangeState('idle');
    try {
      await service.keepProgramVersion();
      await service.exportFiles();
    } catch (error) {
      console.error('[Git] Export failed:', error);
    }
  };
  return (
    <Suspense fallback={null}>
      <DiskChangeBanner state={state} onImport={onImport} onSkip={onSkip} onDismiss={() => service.setDiskChangeState('idle')} />
    </Suspense>
  );
}
