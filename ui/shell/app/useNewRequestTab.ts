import { useCallback } from 'react';
import { useAppDispatch } from '../../store/hooks';
import { newId } from '../../store/ids';
import { openTabNew } from '../../store/slices/tabsSlice';
import type { Request } from '../../store/types';

export function blankRequest(): Request {
  return { id: newId(), name: 'New Request', method: 'GET', url: '', params: [], headers: [], body: { type: 'none' } };
}

/**
 * The one way the shell opens a blank request tab. It always adds a tab:
 * reusing the clean preview tab would make a second "New Request" replace the
 * first blank tab instead of opening another.
 */
export function useNewRequestTab(): () => void {
  const dispatch = useAppDispatch();
  return useCallback(() => {
    dispatch(openTabNew(blankRequest()));
  }, [dispatch]);
}
