// The tab whose request the fields below edit; fields with a delay register
// their waiting edits under it (see pendingEdits).
import { createContext, useContext } from 'react';

export const EditScopeContext = createContext<string | null>(null);

export function useEditScope(): string | null {
  return useContext(EditScopeContext);
}
