// The request side of a GraphQL tab: query, docs, auth, headers, schema, scripts.
import { lazy, memo, Suspense, useState, type ReactNode } from 'react';
import { RequestAuthPanel } from '../editor/RequestAuthPanel';
import { ScriptsEditor } from '../editor/ScriptsEditor';
import { KeyValueEditor } from '../requests/editor/KeyValueEditor';
import { useRequestLookups } from '../requests/editor/variableLookups';
import { EditScopeContext } from '../requests/editor/editScope';
import type { Tab } from '../store/types';
import { GraphQLQueryEditor } from './GraphQLQueryEditor';
import { SchemaSourcePanel } from './SchemaSourcePanel';

// The docs explorer (markdown, sanitiser) comes when Docs is first opened.
const GraphQLDocsPanel = lazy(() => import('./docs/GraphQLDocsPanel').then((m) => ({ default: m.GraphQLDocsPanel })));

export const graphqlSubTabs = [
  { id: 'query', label: 'Query' },
  { id: 'docs', label: 'Docs' },
  { id: 'auth', label: 'Authorization' },
  { id: 'headers', label: 'Headers' },
  { id: 'schema', label: 'Schema' },
  { id: 'scripts', label: 'Scripts' },
] as const;

type SubTab = (typeof graphqlSubTabs)[number]['id'];

function HeadersPanel({ tab }: { tab: Tab }) {
  const lookups = useRequestLookups(tab.requestId ?? tab.request.id);
  return <KeyValueEditor tabId={tab.id} type="headers" typeLabel="Header" rows={tab.request.headers ?? []} lookups={lookups} />;
}

/** The query and variables of a body; another body type reads as empty. */
export function graphqlBodyOf(tab: Tab): { query: string; variables: string; operationName: string | null } {
  const body = tab.request.body;
  return body?.type === 'graphql'
    ? { query: body.query ?? '', variables: body.variables ?? '', operationName: body.operationName || null }
    : { query: '', variables: '', operationName: null };
}

function GraphQLRequestPaneInner({ tab }: { tab: Tab }) {
  const [active, setActive] = useState<SubTab>('query');
  const url = tab.request.url ?? '';
  const { query, variables } = graphqlBodyOf(tab);
  let content: ReactNode;
  switch (active) {
    case 'docs':
      content = (
        <Suspense fallback={null}>
          <GraphQLDocsPanel tabId={tab.id} endpointUrl={url} />
        </Suspense>
      );
      break;
    case 'auth':
      content = <RequestAuthPanel tab={tab} />;
      break;
    case 'headers':
      content = <HeadersPanel tab={tab} />;
      break;
    case 'schema':
      content = <SchemaSourcePanel tabId={tab.id} endpointUrl={url} />;
      break;
    case 'scripts':
      content = <ScriptsEditor tab={tab} />;
      break;
    default:
      content = <GraphQLQueryEditor tabId={tab.id} query={query} variables={variables} endpointUrl={url} />;
  }
  return (
    <EditScopeContext.Provider value={tab.id}>
      <div className="tv-request-editor tv-gql-pane" data-testid="graphql-request-pane">
        <div className="tv-subtabs" role="tablist" aria-label="GraphQL request parts">
          {graphqlSubTabs.map((sub) => (
            <button
              key={sub.id}
              type="button"
              role="tab"
              aria-selected={active === sub.id}
              className={`tv-subtab${active === sub.id ? ' tv-subtab-active' : ''}`}
              data-testid={`gql-subtab-${sub.id}`}
              onClick={() => setActive(sub.id)}
            >
              {sub.label}
            </button>
          ))}
        </div>
        <div className="tv-subtab-content" role="tabpanel">
          {content}
        </div>
      </div>
    </EditScopeContext.Provider>
  );
}

export const GraphQLRequestPane = memo(GraphQLRequestPaneInner);
