// The query editor of a GraphQL body: schema-aware editing, prettify, the
// variables, and the query builder at its left.
import { isolateHistory } from '@codemirror/commands';
import { Transaction } from '@codemirror/state';
import { updateSchema } from 'cm6-graphql';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { flushSync } from 'react-dom';
import { toast } from 'sonner';
import { CodeEditor, type CodeEditorHandle } from '../editor/CodeEditor';
import { IconCheck } from '../shell/icons';
import { afterNextPaint } from '../store/nextFrame';
import { useAppDispatch } from '../store/hooks';
import { updateGraphQLQuery, updateGraphQLVariables } from '../store/slices/tabsSlice';
import { useHeldTyping } from './heldTyping';
import { QueryBuilderExplorer } from './QueryBuilderExplorer';
import { graphqlEditing } from './queryLint';
import { formatVariables, prettifyQuery } from './queryFormat';
import { markStep } from './schemaCache';
import { warmAfterPaint, warmQueryTyping } from './typingWarmUp';
import { warmSchemaBuilding } from './warmUp';
import { errorMessage, useEndpointSchema } from './useEndpointSchema';

export const EXPLORER_MIN_WIDTH = 160;
export const EXPLORER_MAX_WIDTH = 420;
const QUERY_PLACEHOLDER = 'query {\n  # Enter your GraphQL query here\n}';
const VARIABLES_PLACEHOLDER = '{\n  "key": "value"\n}';

type SchemaStatus = 'none' | 'loading' | 'loaded' | 'error';

export interface GraphQLQueryEditorProps {
  tabId: string;
  query: string;
  variables: string;
  endpointUrl: string;
}

export function clampExplorerWidth(width: number): number {
  return Math.min(EXPLORER_MAX_WIDTH, Math.max(EXPLORER_MIN_WIDTH, Math.round(width)));
}

function GraphQLQueryEditorInner({ tabId, query, variables, endpointUrl }: GraphQLQueryEditorProps) {
  const dispatch = useAppDispatch();
  const { schema, fetchSchema, showSchema } = useEndpointSchema(tabId, endpointUrl);
  const [status, setStatus] = useState<SchemaStatus>('none');
  const [schemaError, setSchemaError] = useState<string | null>(null);
  const [explorerOpen, setExplorerOpen] = useState(false);
  const [explorerWidth, setExplorerWidth] = useState(220);
  const [variablesOpen, setVariablesOpen] = useState(() => variables.trim() !== '');
  const editorRef = useRef<CodeEditorHandle>(null);
  const variablesRef = useRef<CodeEditorHandle>(null);

  // One instance for the editor's life; new schemas go in through updateSchema.
  const extensions = useMemo(() => graphqlEditing(), []);

  // Before the paint: the frame that says "autocomplete active" has it.
  useLayoutEffect(() => {
    if (schema && status !== 'loading') setStatus('loaded');
    const view = editorRef.current?.getView();
    if (view) updateSchema(view, schema ?? undefined);
    if (schema) {
      markStep('applied');
      warmQueryTyping(schema, view ?? null);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [schema]);

  useEffect(warmSchemaBuilding, []);

  // The variables editor mounts when its section opens; its first keys ran its
  // input path cold (the first "{" 13-20 ms to its frame, later keys 5-9).
  useEffect(() => (variablesOpen ? warmAfterPaint(() => variablesRef.current?.getView()) : undefined), [variablesOpen]);

  // What follows a load waits for the frame that shows the status.
  const cancelAfterLoad = useRef<(() => void) | null>(null);
  useEffect(() => () => cancelAfterLoad.current?.(), []);

  const onQuery = useCallback((text: string) => dispatch(updateGraphQLQuery({ tabId, query: text })), [dispatch, tabId]);
  const onVariables = useCallback((text: string) => dispatch(updateGraphQLVariables({ tabId, variables: text })), [dispatch, tabId]);
  const typedQuery = useHeldTyping(tabId, query, onQuery);
  const typedVariables = useHeldTyping(tabId, variables, onVariables);

  // The builder's rewrite is one edit of the editor's own history, so Ctrl+Z takes it back whole.
  const replaceQuery = useCallback(
    (text: string) => {
      const view = editorRef.current?.getView();
      if (!view) {
        onQuery(text);
        return;
      }
      view.dispatch({
        changes: { from: 0, to: view.state.doc.length, insert: text },
        annotations: [isolateHistory.of('full'), Transaction.userEvent.of('input.builder')],
      });
    },
    [onQuery],
  );

  const onFetch = async () => {
    if (endpointUrl.trim() === '') {
      toast.error('Enter a URL first to fetch the schema', { duration: 5000 });
      return;
    }
    setStatus('loading');
    setSchemaError(null);
    try {
      const { schema: fetched, shown } = await fetchSchema();
      if (!shown) {
        // Cached for its own URL; this view has moved on.
        setStatus(schema ? 'loaded' : 'none');
        return;
      }
      // The schema and its status render now, in one pass: left to a task of
      // their own, a frame (and the work after it) often came first.
      flushSync(() => {
        showSchema(fetched);
        setStatus('loaded');
      });
      // The explorer's first build and the toast would double the frame that shows the status.
      cancelAfterLoad.current?.();
      cancelAfterLoad.current = afterNextPaint(() => {
        cancelAfterLoad.current = null;
        markStep('shown');
        setExplorerOpen(true);
        toast.success('Schema loaded', { duration: 3000 });
      });
    } catch (error) {
      const message = errorMessage(error, 'Failed to fetch schema');
      // The schema shown so far stays: a failed refresh replaces nothing.
      setStatus('error');
      setSchemaError(message);
      toast.error(`Schema fetch failed: ${message}`, { duration: 5000 });
    }
  };

  const onPrettify = async () => {
    const text = editorRef.current?.getView()?.state.doc.toString() ?? query;
    if (text.trim() === '') return;
    const outcome = await prettifyQuery(text);
    if (!outcome.ok) {
      toast.error(`Invalid GraphQL: ${outcome.message}`, { duration: 5000 });
      return;
    }
    replaceQuery(outcome.text);
    toast.success('Query formatted', { duration: 3000 });
  };

  const onFormatVariables = () => {
    const text = typedVariables.flush() ?? variables;
    if (text.trim() === '') return;
    const formatted = formatVariables(text);
    if (formatted === null) {
      toast.error('Invalid JSON in variables', { duration: 5000 });
      return;
    }
    onVariables(formatted);
    toast.success('Variables formatted', { duration: 3000 });
  };

  const startDrag = (event: ReactPointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = explorerWidth;
    const move = (e: PointerEvent) => setExplorerWidth(clampExplorerWidth(startWidth + e.clientX - startX));
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  let statusText;
  if (status === 'loading') statusText = <span className="tv-muted">Fetching schema…</span>;
  else if (status === 'loaded' && schema)
    statusText = (
      <span className="tv-gql-status-ok">
        <IconCheck size={12} /> Schema loaded — autocomplete active
      </span>
    );
  else if (status === 'error') statusText = <span className="tv-gql-status-error">{schemaError || 'Schema fetch failed'}</span>;
  else statusText = <span className="tv-muted">No schema — autocomplete unavailable</span>;

  const showExplorer = explorerOpen && !!schema;
  return (
    <div className="tv-gql-editor" data-testid="graphql-query-editor">
      <div className="tv-gql-editor-head">
        <span className="tv-gql-status" data-testid="graphql-schema-status">
          {statusText}
        </span>
        {schema && (
          <button
            type="button"
            className={`tv-button tv-button-small${explorerOpen ? ' tv-button-active' : ''}`}
            title="Toggle schema explorer"
            aria-pressed={explorerOpen}
            onClick={() => setExplorerOpen((open) => !open)}
          >
            Explorer
          </button>
        )}
        <button
          type="button"
          className="tv-button tv-button-small"
          title="Fetch / refresh schema"
          disabled={status === 'loading'}
          onClick={() => void onFetch()}
        >
          {status === 'loading' ? 'Fetching…' : 'Fetch Schema'}
        </button>
      </div>
      <div className="tv-gql-editor-body">
        {showExplorer && (
          <>
            <div className="tv-gql-explorer-wrap" style={{ width: explorerWidth }} data-testid="explorer-pane">
              <QueryBuilderExplorer schema={schema} onQueryChange={replaceQuery} />
            </div>
            <div className="tv-gql-divider" role="separator" aria-orientation="vertical" onPointerDown={startDrag} data-testid="explorer-divider" />
          </>
        )}
        <div className="tv-gql-editor-main">
          <div className="tv-gql-section-bar">
            <span>Query</span>
            <button type="button" className="tv-icon-button" title="Prettify query" aria-label="Prettify query" onClick={() => void onPrettify()}>
              {'{ }'}
            </button>
          </div>
          <div className="tv-gql-query" onKeyDownCapture={typedQuery.onKeyDownCapture} onKeyUpCapture={typedQuery.onKeyUpCapture}>
            <CodeEditor
              ref={editorRef}
              value={query}
              onChange={typedQuery.onChange}
              language="graphql"
              extraExtensions={extensions}
              placeholderText={QUERY_PLACEHOLDER}
              testId="graphql-query"
              ariaLabel="GraphQL query"
            />
          </div>
          <div className="tv-gql-variables">
            <div className="tv-gql-section-bar tv-gql-variables-head" role="button" tabIndex={0} onClick={() => setVariablesOpen((open) => !open)}>
              <span>Variables</span>
              {variables.trim() !== '' && <span className="tv-subtab-dot" aria-label="has content" />}
              {variablesOpen && (
                <button
                  type="button"
                  className="tv-icon-button"
                  title="Format variables JSON"
                  aria-label="Format variables JSON"
                  onClick={(event) => {
                    event.stopPropagation();
                    onFormatVariables();
                  }}
                >
                  {'{ }'}
                </button>
              )}
            </div>
            {variablesOpen && (
              <div className="tv-gql-variables-editor" onKeyDownCapture={typedVariables.onKeyDownCapture} onKeyUpCapture={typedVariables.onKeyUpCapture}>
                <CodeEditor
                  ref={variablesRef}
                  value={variables}
                  onChange={typedVariables.onChange}
                  language="json"
                  height="10rem"
                  placeholderText={VARIABLES_PLACEHOLDER}
                  testId="graphql-variables"
                />
              </div>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

export const GraphQLQueryEditor = memo(GraphQLQueryEditorInner);
