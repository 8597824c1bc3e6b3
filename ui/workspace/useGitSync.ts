import { useEffect, useState } from 'react';
import type { GitSyncService } from '../git/gitSyncService';

/** Git sync's code, loaded on first use. */
export const loadGitSyncService = (): Promise<GitSyncService> => import('../git/gitSyncService').then((m) => m.gitSyncService);

/** The git sync service once it has loaded. */
export function useGitSyncService(): GitSyncService | null {
  const [service, setService] = useState<GitSyncService | null>(null);
  useEffect(() => {
    let live = true;
    void loadGitSyncService().then((s) => live && setService(s));
    return () => {
      live = false;
    };
  }, []);
  return service;
}
