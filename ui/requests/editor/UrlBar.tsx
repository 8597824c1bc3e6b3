import './requestEditor.css';
import { memo, useCallback } from 'react';
import { useAppDispatch } from '../../store/hooks';
import { updateRequestMethod } from '../../store/slices/tabsSlice';
import type { HttpMethod, Tab } from '../../store/types';
import { EditScopeContext } from './editScope';
import { MethodPicker } from './MethodPicker';
import { cancelTabRequest, sendTabRequest } from './sendActions';
import { useSendKeys } from './useSendKeys';
import { UrlInput } from './UrlInput';
import { useRequestLookups } from './variableLookups';

export interface UrlBarProps {
  tab: Tab;
}

function UrlBarInner({ tab }: UrlBarProps) {
  const dispatch = useAppDispatch();
  const tabId = tab.id;
  const lookups = useRequestLookups(tab.requestId ?? tab.request.id);
  const onMethod = useCallback((method: HttpMethod) => dispatch(updateRequestMethod({ tabId, method })), [dispatch, tabId]);
  const onSendKeys = useSendKeys(tabId);
  return (
    <EditScopeContext.Provider value={tabId}>
      <div className="tv-url-bar" data-testid="url-bar" onKeyDown={onSendKeys}>
        <MethodPicker method={tab.request.method} onChange={onMethod} />
        <UrlInput tabId={tabId} url={tab.request.url ?? ''} maps={lookups.url} />
        {tab.loading ? (
          <button type="button" className="tv-button tv-send-button tv-cancel" data-testid="send-button" data-state="cancel" onClick={() => void cancelTabRequest(dispatch, tabId)}>
            Cancel
          </button>
        ) : (
          <button type="button" className="tv-button tv-button-primary tv-send-button" data-testid="send-button" data-state="send" onClick={() => void sendTabRequest(dispatch, tabId)}>
            Send
          </button>
        )}
      </div>
    </EditScopeContext.Provider>
  );
}

/** Method, URL and Send/Cancel of a request tab. Re-renders only when the parts it shows change. */
export const UrlBar = memo(UrlBarInner, (a, b) => {
  const ra = a.tab.request;
  const rb = b.tab.request;
  return a.tab.id === b.tab.id && a.tab.loading === b.tab.loading && ra.method === rb.method && ra.url === rb.url && ra.id === rb.id && a.tab.requestId === b.tab.requestId;
});
