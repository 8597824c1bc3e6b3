// The Docs sub-tab: a browser over the endpoint's schema with a breadcrumb
// of the pages visited.
import { memo, useState } from 'react';
import { toast } from 'sonner';
import { IconChevronRight } from '../../shell/icons';
import { errorMessage, useEndpointSchema } from '../useEndpointSchema';
import { SchemaDocsRoot } from './SchemaDocsRoot';
import { TypeDocsView } from './TypeDocsView';

type StackEntry = { kind: 'root' } | { kind: 'type'; typeName: string };
const ROOT: StackEntry[] = [{ kind: 'root' }];

function GraphQLDocsPanelInner({ tabId, endpointUrl }: { tabId: string; endpointUrl: string }) {
  const { schema, fetchSchema } = useEndpointSchema(tabId, endpointUrl);
  const [loading, setLoading] = useState(false);
  const [stack, setStack] = useState<StackEntry[]>(ROOT);

  const navigate = (target: string) => setStack((current) => [...current, { kind: 'type', typeName: target }]);

  const onFetch = async () => {
    if (endpointUrl.trim() === '') {
      toast.error('Enter a URL to fetch the schema');
      return;
    }
    setLoading(true);
    try {
      const { shown } = await fetchSchema();
      if (shown) {
        setStack(ROOT);
        toast.success('Schema loaded');
      }
    } catch (error) {
      toast.error(`Schema fetch failed: ${errorMessage(error, 'Unknown error')}`);
    } finally {
      setLoading(false);
    }
  };

  if (!schema) {
    return (
      <div className="tv-gql-empty" data-testid="docs-panel">
        <p>No schema loaded</p>
        <p className="tv-muted">Fetch the schema to browse type documentation.</p>
        {endpointUrl.trim() === '' && <p className="tv-muted">Enter a GraphQL endpoint URL first</p>}
        <button type="button" className="tv-button tv-button-primary" disabled={loading || endpointUrl.trim() === ''} onClick={() => void onFetch()}>
          {loading ? 'Fetching schema…' : 'Fetch Schema'}
        </button>
      </div>
    );
  }

  const current = stack[stack.length - 1];
  return (
    <div className="tv-gql-docs" data-testid="docs-panel">
      <div className="tv-gql-docs-bar">
        <nav className="tv-gql-crumbs" aria-label="Breadcrumb">
          <button type="button" className="tv-link-button" onClick={() => setStack(ROOT)}>
            Docs
          </button>
          {stack.slice(1).map((entry, i) => (
            <span key={i} className="tv-gql-crumb">
              <IconChevronRight size={10} />
              <button
                type="button"
                className={`tv-link-button${i === stack.length - 2 ? ' tv-gql-crumb-current' : ''}`}
                aria-current={i === stack.length - 2 ? 'page' : undefined}
                onClick={() => setStack((s) => s.slice(0, i + 2))}
              >
                {entry.kind === 'type' ? entry.typeName : ''}
              </button>
            </span>
          ))}
        </nav>
        <button type="button" className="tv-button tv-button-small" title="Refresh schema" disabled={loading} onClick={() => void onFetch()}>
          Refresh
        </button>
      </div>
      <div className="tv-gql-docs-page">
        {current.kind === 'root' ? (
          <SchemaDocsRoot schema={schema} navigate={navigate} />
        ) : (
          <TypeDocsView key={stack.length} target={current.typeName} schema={schema} navigate={navigate} />
        )}
      </div>
    </div>
  );
}

export const GraphQLDocsPanel = memo(GraphQLDocsPanelInner);
