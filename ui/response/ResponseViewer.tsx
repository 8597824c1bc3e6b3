import './response.css';
import { lazy, memo, Suspense, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';
import { buildRequestUrl } from '../requests/builders';
import { PromptDialog } from '../shell/primitives/PromptDialog';
import { getShortcutLabel } from '../shell/shortcuts';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { selectCollectionById, selectCollectionIndexMaps, selectResponseView } from '../store/selectors';
import { saveResponseExample } from '../store/slices/collectionsSlice';
import { resetResponseViewForPayloadChange, setResponseActiveTab } from '../store/slices/responseViewStateSlice';
import type { ResponseExample, ResponseRecord, Tab } from '../store/types';
import type { RootState } from '../store/rootReducer';
import { formatBytes } from './format';
import { IconSave, IconSpinner } from './icons';
import { NetworkInfoPanel } from './panels/NetworkInfoPanel';
import { CookiesTable } from './panels/CookiesTable';
import { HeadersTable } from './panels/HeadersTable';
import { setCookieValues } from './panels/headerText';
import { RedirectTimeline } from './panels/RedirectTimeline';
import { SizeBreakdown } from './panels/SizeBreakdown';
import { hasTestScript, TestResultsView } from './panels/TestResultsView';
import { TimingWaterfall } from './panels/TimingWaterfall';
import { ResponseBodyView } from './ResponseBodyView';

export type ResponseSubTab = 'body' | 'headers' | 'cookies' | 'timeline' | 'tests';

export const SUB_TAB_LABELS: Record<ResponseSubTab, string> = {
  body: 'Body',
  headers: 'Headers',
  cookies: 'Cookies',
  timeline: 'Timeline',
  tests: 'Test Results',
};

/** The sub-tabs a response offers, in order. */
export function availableSubTabs(tab: Pick<Tab, 'request'>, response: ResponseRecord): ResponseSubTab[] {
  const tabs: ResponseSubTab[] = ['body', 'headers'];
  if (setCookieValues(response.headers).length > 0) tabs.push('cookies');
  if ((response.redirectChain ?? []).length > 0) tabs.push('timeline');
  if (hasTestScript(tab.request) || response.testResults) tabs.push('tests');
  return tabs;
}

/** 2xx success, 4xx client error, 500 and above server error; everything else neutral. */
export function statusTone(status: number): 'success' | 'client-error' | 'server-error' | 'neutral' {
  if (status >= 200 && status < 300) return 'success';
  if (status >= 400 && status < 500) return 'client-error';
  if (status >= 500) return 'server-error';
  return 'neutral';
}

export function protocolBadgeText(protocolVersion: string | null | undefined): string | null {
  if (!protocolVersion) return null;
  return protocolVersion === 'h2' ? 'HTTP/2' : 'HTTP/1.1';
}

function StateMessage({ title, detail, testId, spinner }: { title: string; detail?: string; testId: string; spinner?: boolean }) {
  return (
    <div className="tv-resp-state" data-testid={testId}>
      {spinner && <IconSpinner size={20} className="tv-resp-spin" />}
      <div className="tv-resp-state-title">{title}</div>
      {detail && <div className="tv-resp-state-detail">{detail}</div>}
    </div>
  );
}

const selectActiveEnvironment = (state: RootState) =>
  state.environments.environments.find((e) => e.id === state.environments.activeEnvironmentId) ?? null;

export interface ResponseViewerProps {
  tab: Tab;
  /** No background and border of its own (request and example tabs). */
  bare?: boolean;
  hideSaveExample?: boolean;
}

export function ResponseViewer({ tab, bare = false, hideSaveExample = false }: ResponseViewerProps) {
  const dispatch = useAppDispatch();
  const view = useAppSelector((state) => selectResponseView(state, tab.id));
  const activeTabId = useAppSelector((state) => state.tabs.activeTabId);
  const indexMaps = useAppSelector(selectCollectionIndexMaps);
  const collectionsById = useAppSelector(selectCollectionById);
  const environment = useAppSelector(selectActiveEnvironment);
  const [saveExampleOpen, setSaveExampleOpen] = useState(false);
  const response = tab.response;

  // A new payload (or another tab) starts a fresh body view and resets the tab's view choices.
  const payload = { tabId: tab.id, body: response?.body, headers: response?.headers, status: response?.status };
  const lastPayload = useRef(payload);
  const generation = useRef(0);
  const previous = lastPayload.current;
  if (previous.tabId !== payload.tabId || previous.body !== payload.body || previous.headers !== payload.headers || previous.status !== payload.status) {
    generation.current += 1;
    lastPayload.current = payload;
  }
  const bodyKey = generation.current;
  useEffect(() => {
    if (bodyKey > 0) dispatch(resetResponseViewForPayloadChange({ tabId: tab.id }));
  }, [bodyKey, dispatch, tab.id]);

  const subTabs = useMemo(() => (response ? availableSubTabs(tab, response) : []), [tab, response]);
  const collectionId = tab.requestId ? (indexMaps.requestToCollectionId.get(tab.requestId) ?? null) : null;

  const className = bare ? 'tv-resp tv-resp-bare' : 'tv-resp';
  if (tab.loading) {
    return (
      <div className={className} data-testid="response-viewer">
        <StateMessage testId="response-loading" spinner title="Loading..." detail="Waiting for response from the server." />
      </div>
    );
  }
  if (tab.error) {
    return (
      <div className={className} data-testid="response-viewer">
        <StateMessage testId="response-error" title="Could not get response" detail={tab.error} />
      </div>
    );
  }
  if (!response) {
    return (
      <div className={className} data-testid="response-viewer">
        <StateMessage testId="response-empty" title="Send a request to see the response" detail={`Press ${getShortcutLabel('sendRequest')} to send`} />
      </div>
    );
  }

  const activeSubTab: ResponseSubTab = (subTabs as string[]).includes(view.activeTab) ? (view.activeTab as ResponseSubTab) : 'body';
  const isHttps = (response.finalUrl || tab.request?.url || '').startsWith('https://');
  const badge = protocolBadgeText(response.protocolVersion);
  const timeText = `${response.time ?? 0} ms`;

  const submitExample = (name: string) => {
    if (!tab.requestId) return;
    const request = tab.request;
    let resolvedUrl: string | undefined;
    try {
      const collection = collectionId ? collectionsById.get(collectionId) : undefined;
      resolvedUrl = buildRequestUrl(request, environment, collection?.variables ?? null).toString();
    } catch {
      resolvedUrl = undefined;
    }
    const example: ResponseExample = {
      id: crypto.randomUUID(),
      name,
      request: {
        method: request.method,
        url: request.url,
        ...(resolvedUrl !== undefined ? { resolvedUrl } : {}),
        headers: request.headers,
        params: request.params,
        body: request.body,
      },
      response: {
        status: response.status,
        statusText: response.statusText,
        time: response.time,
        size: response.size,
        headers: response.headers,
        body: response.body,
      },
      savedAt: Date.now(),
    };
    dispatch(saveResponseExample({ requestId: tab.requestId, example }));
    setSaveExampleOpen(false);
    toast.success('Response saved as example');
  };

  return (
    <div className={className} data-testid="response-viewer">
      <div className="tv-resp-status-line" data-testid="response-status-line">
        <div className="tv-resp-subtabs" role="tablist" aria-label="Response">
          {subTabs.map((id) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={activeSubTab === id}
              className={activeSubTab === id ? 'tv-resp-subtab tv-resp-subtab-active' : 'tv-resp-subtab'}
              data-testid={`response-tab-${id}`}
              onClick={() => dispatch(setResponseActiveTab({ tabId: tab.id, value: id }))}
            >
              {SUB_TAB_LABELS[id]}
            </button>
          ))}
        </div>
        <span className="tv-resp-status-fill" />
        <span className={`tv-resp-status tv-resp-tone-${statusTone(response.status)}`} data-testid="response-status">
          {response.status} {response.statusText}
        </span>
        {response.timing ? (
          <TimingWaterfall timing={response.timing} isHttps={isHttps}>
            <span className="tv-resp-metric" data-testid="response-time">
              {timeText}
            </span>
          </TimingWaterfall>
        ) : (
          <span className="tv-resp-metric" data-testid="response-time">
            {timeText}
          </span>
        )}
        {response.sizes ? (
          <SizeBreakdown sizes={response.sizes} />
        ) : (
          <span className="tv-resp-metric" data-testid="response-size">
            {formatBytes(response.size)}
          </span>
        )}
        {badge && (
          <span className="tv-resp-badge tv-resp-protocol" data-testid="protocol-badge">
            {badge}
          </span>
        )}
        {response.network && <NetworkInfoPanel network={response.network} protocolVersion={response.protocolVersion} />}
        {collectionId && !hideSaveExample && (
          <button
            type="button"
            className="tv-resp-tool"
            title="Save response as example"
            data-testid="save-example-button"
            onClick={() => setSaveExampleOpen(true)}
          >
            <IconSave size={13} /> Save
          </button>
        )}
      </div>
      <div className="tv-resp-content">
        <div className="tv-resp-pane" hidden={activeSubTab !== 'body'} data-testid="response-pane-body">
          <ResponseBodyView
            key={bodyKey}
            tab={tab}
            response={response}
            view={view}
            active={activeTabId === tab.id && activeSubTab === 'body'}
          />
        </div>
        {activeSubTab === 'headers' && (
          <div className="tv-resp-pane tv-resp-scroll" data-testid="response-pane-headers">
            <HeadersTable headers={response.headers} />
          </div>
        )}
        {activeSubTab === 'cookies' && (
          <div className="tv-resp-pane tv-resp-scroll" data-testid="response-pane-cookies">
            <CookiesTable headers={response.headers} />
          </div>
        )}
        {activeSubTab === 'timeline' && (
          <div className="tv-resp-pane tv-resp-scroll" data-testid="response-pane-timeline">
            <RedirectTimeline data={response} />
          </div>
        )}
        {activeSubTab === 'tests' && (
          <div className="tv-resp-pane tv-resp-scroll" data-testid="response-pane-tests">
            <TestResultsView request={tab.request} response={response} />
          </div>
        )}
      </div>
      {saveExampleOpen && (
        <PromptDialog
          title="Save Response Example"
          label="Example name"
          initialValue={`${response.status} ${response.statusText}`}
          onClose={() => setSaveExampleOpen(false)}
          onSubmit={submitExample}
        />
      )}
    </div>
  );
}

export const MemoResponseViewer = memo(ResponseViewer);

// A GraphQL body's response side decides between the viewer and the
// subscriptions panel; that needs the GraphQL chunk, which other tabs never fetch.
const GraphQLResponseArea = lazy(() => import('../graphql').then((m) => ({ default: m.GraphQLResponseArea })));

/** The response side of a request tab. */
export function ResponseArea({ tab, bare = false }: { tab: Tab; bare?: boolean }) {
  if (tab.request?.body?.type === 'graphql') {
    return (
      <Suspense fallback={null}>
        <GraphQLResponseArea tab={tab} bare={bare} />
      </Suspense>
    );
  }
  return <MemoResponseViewer tab={tab} bare={bare} />;
}
