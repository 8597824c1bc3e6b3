// One run result beside the results table: the response viewer's body view
// (find, JSONPath filter, media modes, stored bodies read in slices), the
// timing strip, headers, the request body, tests and pre-request logs.
import { useEffect, useMemo, useRef, useState } from 'react';
import { ResponseBodyView, TestResultsView, statusTone, type LoadedBody } from '../../../response';
import { matchesShortcut } from '../../../shell/shortcuts';
import { useAppDispatch, useAppSelector } from '../../../store/hooks';
import { selectResponseView } from '../../../store/selectors';
import { clearResponseViewState, resetResponseViewForPayloadChange, setResponseFilterVisible, setResponseShowSearch } from '../../../store/slices/responseViewStateSlice';
import type { Request, ResponseRecord, Tab } from '../../../store/types';
import { viewedBodyOf } from '../../storedBody';
import type { RunResult } from '../../types';
import { HeadersSections, PreRequestLogs, RequestBodyPane, type ResolveScope } from './DetailsSections';
import { RunTimingBar } from './RunTimingBar';

/** The view state of the one details panel, kept apart from the request tabs'. */
export const RUN_DETAILS_VIEW_ID = 'collection-runner-details';

type DetailsTab = 'response' | 'headers' | 'request' | 'tests' | 'logs';
const TAB_LABELS: Record<DetailsTab, string> = {
  response: 'Response',
  headers: 'Headers',
  request: 'Request',
  tests: 'Test Results',
  logs: 'Pre-request Logs',
};

export const UNKNOWN_REQUEST: Request = {
  id: 'unknown',
  name: 'Unknown Request',
  method: 'GET',
  url: '',
  params: [],
  headers: [],
  body: { type: 'none' },
} as unknown as Request;

export interface RunResultDetailsProps {
  resultId: string;
  result: RunResult;
  /** The request as it is now, for results stored without their own. */
  currentRequest: Request | null;
  /** A stored body read before: shown without reading again. */
  loadedBody: LoadedBody | null;
  onArtifactLoaded: (tabId: string, requestId: string, artifactId: string, body: LoadedBody) => void;
  scope: ResolveScope;
  onClose: () => void;
}

export function detailsTabsOf(request: Request, result: RunResult): DetailsTab[] {
  const tabs: DetailsTab[] = ['response', 'headers', 'request'];
  if ((request.testScript ?? '').trim() || result.testResults || result.response.testResults) tabs.push('tests');
  // A script error is worth a tab even without log lines.
  const pre = result.preRequestScriptResult;
  if ((pre?.logs ?? []).length > 0 || pre?.scriptError) tabs.push('logs');
  return tabs;
}

export function RunResultDetails({ resultId, result, currentRequest, loadedBody, onArtifactLoaded, scope, onClose }: RunResultDetailsProps) {
  const dispatch = useAppDispatch();
  const view = useAppSelector((state) => selectResponseView(state, RUN_DETAILS_VIEW_ID));
  const [tab, setTab] = useState<DetailsTab>('response');

  const request = result.request ?? currentRequest ?? UNKNOWN_REQUEST;
  const viewed = useMemo(() => viewedBodyOf(result.response.body), [result.response.body]);
  const response = useMemo<ResponseRecord>(
    () => ({
      ...result.response,
      body: viewed.body,
      testResults: result.testResults ?? result.response.testResults,
    }),
    [result, viewed.body],
  );
  const tabLike = useMemo<Tab>(
    () => ({
      id: RUN_DETAILS_VIEW_ID,
      requestId: result.requestId,
      name: request.name || result.requestId,
      request,
      response,
      loading: false,
      error: null,
      isDirty: false,
      requestActiveSubTab: 'params',
    }),
    [request, response, result.requestId],
  );

  // Another result, or new content for it, starts over: no find, no filter.
  useEffect(() => {
    dispatch(resetResponseViewForPayloadChange({ tabId: RUN_DETAILS_VIEW_ID }));
  }, [dispatch, resultId, result.response.body, result.response.headers]);
  useEffect(() => () => void dispatch(clearResponseViewState(RUN_DETAILS_VIEW_ID)), [dispatch]);

  const tabs = detailsTabsOf(request, result);
  const shown = tabs.includes(tab) ? tab : 'response';

  // The body view answers the find key itself; from any other tab it brings the body back with find open.
  useEffect(() => {
    if (shown === 'response') return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (!matchesShortcut(event, 'toggleFind')) return;
      event.preventDefault();
      setTab('response');
      dispatch(setResponseShowSearch({ tabId: RUN_DETAILS_VIEW_ID, value: true }));
      dispatch(setResponseFilterVisible({ tabId: RUN_DETAILS_VIEW_ID, value: false }));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [shown, dispatch]);

  const stored = useMemo(
    () =>
      viewed.stored && {
        binary: viewed.stored.binary,
        loaded: loadedBody,
        onLoaded: (body: LoadedBody) => onArtifactLoaded(resultId, result.requestId, viewed.stored!.artifactId, body),
      },
    // The loaded body only seeds a new mount; its arrival must not rebuild the options.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [viewed.stored, resultId, result.requestId, onArtifactLoaded],
  );

  // The body view holds state for one body: a new one (another result, or a reload of it) mounts anew.
  const bodyKey = useRef({ body: viewed.body, key: 0 });
  if (bodyKey.current.body !== viewed.body) bodyKey.current = { body: viewed.body, key: bodyKey.current.key + 1 };

  const { status, statusText } = result.response;
  return (
    <div className="tv-runner-details" data-testid="run-result-details">
      <div className="tv-runner-panel-head">
        <span className="tv-runner-summary">
          Summary
          <span className={`tv-resp-status tv-resp-tone-${statusTone(status)}`} data-testid="details-status">
            {status} {statusText}
          </span>
          <span>{result.response.time} ms</span>
          <span>{result.response.size} B</span>
        </span>
        <button type="button" title="Close" aria-label="Close" onClick={onClose}>
          ✕
        </button>
      </div>
      <div className="tv-runner-details-tabs" role="tablist">
        {tabs.map((id) => (
          <button type="button" role="tab" aria-selected={shown === id} key={id} className={shown === id ? 'tv-runner-selected' : undefined} onClick={() => setTab(id)}>
            {TAB_LABELS[id]}
          </button>
        ))}
      </div>
      <div className="tv-runner-details-body">
        {/* Kept mounted under the other tabs: a stored body is read once per display. */}
        <div className="tv-runner-details-response" hidden={shown !== 'response'}>
          <ResponseBodyView key={`${resultId}:${bodyKey.current.key}`} tab={tabLike} response={response} view={view} active={shown === 'response'} {...(stored ? { stored } : {})} />
          <RunTimingBar timing={result.response.timing} />
        </div>
        {shown === 'headers' && <HeadersSections request={request} response={result.response} scope={scope} />}
        {shown === 'request' && <RequestBodyPane request={request} />}
        {shown === 'tests' && <TestResultsView request={request} response={response} />}
        {shown === 'logs' && <PreRequestLogs result={result.preRequestScriptResult} />}
      </div>
    </div>
  );
}
