import { memo, useMemo } from 'react';
import { useAppDispatch } from '../store/hooks';
import {
  updateAuthApiKey,
  updateAuthBasic,
  updateAuthBearer,
  updateAuthOAuth1,
  updateAuthOAuth2,
  updateAuthOAuth2Config,
  updateAuthType,
} from '../store/slices/tabsSlice';
import type { Auth, Tab } from '../store/types';
import { useOwningCollection } from '../requests/editor/variableLookups';
import { AuthEditor } from './AuthEditor';

/**
 * The auth the panel shows. A request without an auth type inside a
 * collection that has auth is shown as inheriting it; that is display only,
 * so opening a request never rewrites its stored auth.
 */
export function shownAuth(auth: Auth | undefined, parentAuth: Auth | null | undefined): Auth {
  const current = auth ?? { type: 'none' };
  if (!current.type && parentAuth) return { ...current, type: 'inherit' };
  return current;
}

function RequestAuthPanelInner({ tab }: { tab: Tab }) {
  const dispatch = useAppDispatch();
  const tabId = tab.id;
  const collection = useOwningCollection(tab.requestId ?? tab.request.id);
  const parentAuth = collection?.auth ?? null;
  const auth = useMemo(() => shownAuth(tab.request.auth, parentAuth), [tab.request.auth, parentAuth]);

  const handlers = useMemo(
    () => ({
      onChangeType: (type: Auth['type']) => dispatch(updateAuthType({ tabId, type })),
      onChangeBasic: (basic: NonNullable<Auth['basic']>) => dispatch(updateAuthBasic({ tabId, ...basic })),
      onChangeBearer: (bearer: NonNullable<Auth['bearer']>) => dispatch(updateAuthBearer({ tabId, ...bearer })),
      onChangeApiKey: (apikey: NonNullable<Auth['apikey']>) => dispatch(updateAuthApiKey({ tabId, ...apikey })),
      onChangeOAuth1: (oauth1: NonNullable<Auth['oauth1']>) => dispatch(updateAuthOAuth1({ tabId, ...oauth1 })),
      onChangeOAuth2: (oauth2: NonNullable<Auth['oauth2']>) => dispatch(updateAuthOAuth2({ tabId, ...oauth2 })),
      onChangeOAuth2Config: (config: NonNullable<Auth['oauth2Config']>) => dispatch(updateAuthOAuth2Config({ tabId, config })),
    }),
    [dispatch, tabId],
  );

  return (
    <div className="tv-auth-panel" data-testid="request-auth-panel">
      <AuthEditor auth={auth} parentAuth={parentAuth} allowInherit {...handlers} />
    </div>
  );
}

/** The Auth sub-tab: the auth editor bound to the tab. */
export const RequestAuthPanel = memo(RequestAuthPanelInner);
