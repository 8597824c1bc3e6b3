import './requestEditor.css';
import { memo, type ReactNode } from 'react';
import { bodyHasContent, BodyEditor } from '../../editor/BodyEditor';
import { RequestAuthPanel } from '../../editor/RequestAuthPanel';
import { ScriptsEditor } from '../../editor/ScriptsEditor';
import { useAppDispatch } from '../../store/hooks';
import { setRequestActiveSubTab } from '../../store/slices/tabsSlice';
import type { KeyValue, Request, RequestSubTab, Tab } from '../../store/types';
import { DocsPanel } from './DocsPanel';
import { EditScopeContext } from './editScope';
import { KeyValueEditor } from './KeyValueEditor';
import { useSendKeys } from './useSendKeys';
import { useRequestLookups } from './variableLookups';

export const REQUEST_SUB_TABS: readonly { id: RequestSubTab; label: string }[] = [
  { id: 'params', label: 'Params' },
  { id: 'auth', label: 'Auth' },
  { id: 'headers', label: 'Headers' },
  { id: 'body', label: 'Body' },
  { id: 'scripts', label: 'Scripts' },
  { id: 'docs', label: 'Docs' },
];

const countKeyed = (rows: readonly KeyValue[] | undefined) =>
  (rows ?? []).filter((row) => row.enabled !== false && (row.key ?? '').trim() !== '').length;

export type SubTabBadge = number | 'dot' | null;

/** The counter or dot each sub-tab shows. */
export function subTabBadges(request: Request): Record<RequestSubTab, SubTabBadge> {
  const params = countKeyed(request.params) + countKeyed(request.pathParams);
  const headers = countKeyed(request.headers);
  const authType = request.auth?.type;
  return {
    params: params > 0 ? params : null,
    auth: authType && authType !== 'none' && authType !== 'inherit' ? 'dot' : null,
    headers: headers > 0 ? headers : null,
    body: bodyHasContent(request.body) ? 'dot' : null,
    scripts: null,
    docs: (request.description ?? '').trim() !== '' ? 'dot' : null,
  };
}

function ParamsPanel({ tab }: { tab: Tab }) {
  const lookups = useRequestLookups(tab.requestId ?? tab.request.id);
  const pathParams = tab.request.pathParams ?? [];
  return (
    <div className="tv-params-panel">
      <KeyValueEditor tabId={tab.id} type="params" typeLabel="Param" rows={tab.request.params ?? []} lookups={lookups} />
      {pathParams.length > 0 && (
        <KeyValueEditor tabId={tab.id} type="pathParams" typeLabel="Path Variable" rows={pathParams} readOnlyKeys lookups={lookups} />
      )}
    </div>
  );
}

function HeadersPanel({ tab }: { tab: Tab }) {
  const lookups = useRequestLookups(tab.requestId ?? tab.request.id);
  return <KeyValueEditor tabId={tab.id} type="headers" typeLabel="Header" rows={tab.request.headers ?? []} lookups={lookups} />;
}

function RequestEditorInner({ tab }: { tab: Tab }) {
  const dispatch = useAppDispatch();
  const active = tab.requestActiveSubTab ?? 'params';
  const badges = subTabBadges(tab.request);
  const onKeyDown = useSendKeys(tab.id);

  let content: ReactNode;
  switch (active) {
    case 'auth':
      content = <RequestAuthPanel tab={tab} />;
      break;
    case 'headers':
      content = <HeadersPanel tab={tab} />;
      break;
    case 'body':
      content = <BodyEditor tab={tab} />;
      break;
    case 'scripts':
      content = <ScriptsEditor tab={tab} />;
      break;
    case 'docs':
      content = <DocsPanel tab={tab} />;
      break;
    default:
      content = <ParamsPanel tab={tab} />;
  }

  return (
    <EditScopeContext.Provider value={tab.id}>
      <div className="tv-request-editor" data-testid="request-editor" onKeyDown={onKeyDown}>
        <div className="tv-subtabs" role="tablist" aria-label="Request parts">
          {REQUEST_SUB_TABS.map((sub) => {
            const badge = badges[sub.id];
            return (
              <button
                key={sub.id}
                type="button"
                role="tab"
                aria-selected={active === sub.id}
                className={`tv-subtab${active === sub.id ? ' tv-subtab-active' : ''}`}
                data-testid={`subtab-${sub.id}`}
                onClick={() => dispatch(setRequestActiveSubTab({ tabId: tab.id, subTab: sub.id }))}
              >
                {sub.label}
                {typeof badge === 'number' && (
                  <span className="tv-subtab-count" data-testid={`subtab-${sub.id}-badge`}>
                    {badge}
                  </span>
                )}
                {badge === 'dot' && <span className="tv-subtab-dot" data-testid={`subtab-${sub.id}-badge`} aria-label="has content" />}
              </button>
            );
          })}
        </div>
        <div className="tv-subtab-content" role="tabpanel">
          {content}
        </div>
      </div>
    </EditScopeContext.Provider>
  );
}

/** The request's sub-tabs and their content. */
export const RequestEditor = memo(RequestEditorInner, (a, b) => a.tab.id === b.tab.id && a.tab.request === b.tab.request && a.tab.requestActiveSubTab === b.tab.requestActiveSubTab && a.tab.requestId === b.tab.requestId);
