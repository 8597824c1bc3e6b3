import { lazy, memo, Suspense } from 'react';
import { Group, Panel, Separator } from 'react-resizable-panels';
import type { ResponseLayout, Tab } from '../../store/types';
import { WithConsole } from './ConsoleArea';

// The request editor and the response viewer (CodeMirror, formatter, JSONPath)
// are chunks of their own, fetched when the first tab shows: the shell paints
// without them.
const loadEditor = () => import('../../requests/editor');
const loadResponse = () => import('../../response/ResponseViewer');
const RequestHeader = lazy(() => loadEditor().then((m) => ({ default: m.RequestHeader })));
const UrlBar = lazy(() => loadEditor().then((m) => ({ default: m.UrlBar })));
const RequestEditor = lazy(() => loadEditor().then((m) => ({ default: m.RequestEditor })));
const ResponseAreaView = lazy(() => loadResponse().then((m) => ({ default: m.ResponseArea })));
// The GraphQL views (query editor, builder, docs, subscriptions) come with the first GraphQL tab.
const GraphQLRequestLayout = lazy(() => import('../../graphql').then((m) => ({ default: m.GraphQLRequestLayout })));
const FolderView = lazy(() => import('../../docs/FolderView').then((m) => ({ default: m.FolderView })));
const ExampleView = lazy(() => import('../../docs/ExampleView').then((m) => ({ default: m.ExampleView })));
const RequestHeaderMemo = RequestHeader;
const UrlBarMemo = UrlBar;
const RequestEditorMemo = RequestEditor;
// Request tabs show the response viewer bare.
const ResponseArea = memo(function BareResponseArea({ tab }: { tab: Tab }) {
  return <ResponseAreaView tab={tab} bare />;
});

interface LayoutProps {
  tab: Tab;
  isConsoleOpen: boolean;
  onCloseConsole: () => void;
}

export function RequestLayoutVertical({ tab, isConsoleOpen, onCloseConsole }: LayoutProps) {
  return (
    <WithConsole id={`tab-${tab.id}-v`} isConsoleOpen={isConsoleOpen} onCloseConsole={onCloseConsole}>
      <div className="tv-column">
        <UrlBarMemo tab={tab} />
        <Group orientation="vertical" className="tv-fill">
          <Panel id="request" defaultSize="55%" minSize="20%" className="tv-panel-fill">
            <RequestEditorMemo tab={tab} />
          </Panel>
          <Separator className="tv-split-handle tv-split-handle-2" />
          <Panel id="response" minSize="20%" className="tv-panel-fill">
            <ResponseArea tab={tab} />
          </Panel>
        </Group>
      </div>
    </WithConsole>
  );
}

export function RequestLayoutHorizontal({ tab, isConsoleOpen, onCloseConsole }: LayoutProps) {
  return (
    <WithConsole id={`tab-${tab.id}-h`} isConsoleOpen={isConsoleOpen} onCloseConsole={onCloseConsole} consoleMaxSize={60}>
      <div className="tv-column">
        <UrlBarMemo tab={tab} />
        <Group orientation="horizontal" className="tv-fill">
          <Panel id="request" defaultSize="50%" minSize="20%" className="tv-panel-fill">
            <RequestEditorMemo tab={tab} />
          </Panel>
          <Separator className="tv-split-handle tv-split-handle-1" />
          <Panel id="response" minSize="20%" className="tv-panel-fill">
            <ResponseArea tab={tab} />
          </Panel>
        </Group>
      </div>
    </WithConsole>
  );
}

export interface TabContentProps {
  tab: Tab;
  isConsoleOpen: boolean;
  onCloseConsole: () => void;
  responseLayout: ResponseLayout | string;
}

export function TabContent({ tab, isConsoleOpen, onCloseConsole, responseLayout }: TabContentProps) {
  const special = Boolean(tab.exampleId || tab.folderTabId);
  let body;
  if (tab.folderTabId) body = <FolderView tab={tab} />;
  else if (tab.exampleId) body = <ExampleView tab={tab} />;
  else if (tab.request?.requestType === 'graphql')
    body = <GraphQLRequestLayout tab={tab} isConsoleOpen={isConsoleOpen} onCloseConsole={onCloseConsole} responseLayout={responseLayout} />;
  else if (responseLayout === 'vertical')
    body = <RequestLayoutVertical tab={tab} isConsoleOpen={isConsoleOpen} onCloseConsole={onCloseConsole} />;
  else body = <RequestLayoutHorizontal tab={tab} isConsoleOpen={isConsoleOpen} onCloseConsole={onCloseConsole} />;
  // One boundary for the whole view, so its parts appear together rather than one by one.
  return (
    <div className="tv-tab-content">
      <Suspense fallback={null}>
        {!special && <RequestHeaderMemo tab={tab} />}
        <div className="tv-tab-body">{body}</div>
      </Suspense>
    </div>
  );
}
