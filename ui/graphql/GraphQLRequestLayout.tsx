// A GraphQL tab: the endpoint bar, the request pane beside (or above) the
// response side, and the console under both when open.
import { memo } from 'react';
import { Group, Panel, Separator } from 'react-resizable-panels';
import { EditScopeContext } from '../requests/editor/editScope';
import { cancelTabRequest, sendTabRequest } from '../requests/editor/sendActions';
import { UrlInput } from '../requests/editor/UrlInput';
import { useSendKeys } from '../requests/editor/useSendKeys';
import { useRequestLookups } from '../requests/editor/variableLookups';
import { ResponseArea } from '../response/ResponseViewer';
import { WithConsole } from '../shell/app/ConsoleArea';
import { useAppDispatch } from '../store/hooks';
import type { Tab } from '../store/types';
import { GraphQLRequestPane } from './GraphQLRequestPane';

export interface GraphQLRequestLayoutProps {
  tab: Tab;
  isConsoleOpen: boolean;
  onCloseConsole: () => void;
  responseLayout?: string;
}

const EndpointBar = memo(function EndpointBar({ tab }: { tab: Tab }) {
  const dispatch = useAppDispatch();
  const lookups = useRequestLookups(tab.requestId ?? tab.request.id);
  const onSendKeys = useSendKeys(tab.id);
  return (
    <EditScopeContext.Provider value={tab.id}>
      <div className="tv-url-bar" data-testid="url-bar" onKeyDown={onSendKeys}>
        <UrlInput tabId={tab.id} url={tab.request.url ?? ''} maps={lookups.url} placeholder="GraphQL endpoint URL" />
        {tab.loading ? (
          <button type="button" className="tv-button tv-send-button tv-cancel" data-testid="send-button" onClick={() => void cancelTabRequest(dispatch, tab.id)}>
            Cancel
          </button>
        ) : (
          <button type="button" className="tv-button tv-button-primary tv-send-button" data-testid="send-button" onClick={() => void sendTabRequest(dispatch, tab.id)}>
            Query
          </button>
        )}
      </div>
    </EditScopeContext.Provider>
  );
});

function GraphQLRequestLayoutInner({ tab, isConsoleOpen, onCloseConsole, responseLayout = 'horizontal' }: GraphQLRequestLayoutProps) {
  const vertical = responseLayout === 'vertical';
  return (
    <WithConsole id={`gql-${tab.id}-${vertical ? 'v' : 'h'}`} isConsoleOpen={isConsoleOpen} onCloseConsole={onCloseConsole} consoleMaxSize={60}>
      <div className="tv-column" data-testid="graphql-layout">
        <EndpointBar tab={tab} />
        <Group orientation={vertical ? 'vertical' : 'horizontal'} className="tv-fill">
          <Panel id="request" defaultSize={vertical ? '55%' : '50%'} minSize="20%" className="tv-panel-fill">
            <GraphQLRequestPane tab={tab} />
          </Panel>
          <Separator className={`tv-split-handle ${vertical ? 'tv-split-handle-2' : 'tv-split-handle-1'}`} />
          <Panel id="response" minSize="20%" className="tv-panel-fill">
            <ResponseArea tab={tab} bare />
          </Panel>
        </Group>
      </div>
    </WithConsole>
  );
}

export const GraphQLRequestLayout = memo(GraphQLRequestLayoutInner);
