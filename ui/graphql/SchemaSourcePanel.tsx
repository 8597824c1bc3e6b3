// The Schema sub-tab: where the endpoint's schema comes from. An SDL schema
// loaded here becomes the endpoint's schema, for the editor and the docs too.
import { memo, useEffect, useState } from 'react';
import { useStore } from 'react-redux';
import { toast } from 'sonner';
import { CodeEditor } from '../editor/CodeEditor';
import { IconCheck } from '../shell/icons';
import type { RootState } from '../store/rootReducer';
import { resolveRelatedUrl } from './endpoint';
import { schemaCache, type SchemaSource } from './schemaCache';
import { errorMessage, useEndpointSchema } from './useEndpointSchema';

type LoadStatus = 'none' | 'loading' | 'loaded' | 'error';

const SOURCES: ReadonlyArray<{ id: SchemaSource; label: string }> = [
  { id: 'introspection', label: 'Introspection' },
  { id: 'sdl-text', label: 'SDL Paste' },
  { id: 'sdl-url', label: 'SDL URL' },
];
const SDL_PLACEHOLDER = 'type Query {\n  hello: String\n}';

function SchemaSourcePanelInner({ tabId, endpointUrl }: { tabId: string; endpointUrl: string }) {
  const store = useStore<RootState>();
  const { endpointKey, schema, fetchSchema } = useEndpointSchema(tabId, endpointUrl);
  const [source, setSource] = useState<SchemaSource>('introspection');
  const [sdlText, setSdlText] = useState('');
  const [sdlUrl, setSdlUrl] = useState('');
  const [status, setStatus] = useState<LoadStatus>('none');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (schema) setStatus((s) => (s === 'loading' ? s : 'loaded'));
  }, [schema, endpointKey]);

  const hasUrl = endpointUrl.trim() !== '';
  const disabled =
    status === 'loading' ||
    (source === 'introspection' && !hasUrl) ||
    (source === 'sdl-text' && sdlText.trim() === '') ||
    (source === 'sdl-url' && sdlUrl.trim() === '');

  const load = async () => {
    setStatus('loading');
    setError(null);
    try {
      if (source === 'introspection') await fetchSchema();
      else if (source === 'sdl-text') await schemaCache.fromSDL(sdlText, endpointKey ?? undefined);
      else {
        const { url, headers } = await resolveRelatedUrl(store.getState(), tabId, sdlUrl.trim());
        await schemaCache.fromSDLUrl(url, headers, { force: true, endpointKey: endpointKey ?? undefined });
      }
      setStatus('loaded');
      toast.success('Schema loaded successfully');
    } catch (failure) {
      const message = errorMessage(failure, 'Unknown error');
      setStatus('error');
      setError(message);
      toast.error(`Schema load failed: ${message}`);
    }
  };

  return (
    <div className="tv-gql-schema-source" data-testid="schema-source-panel">
      <h3 className="tv-gql-doc-heading">Schema Source</h3>
      <div className="tv-gql-source-buttons" role="radiogroup" aria-label="Schema source">
        {SOURCES.map((option) => (
          <button
            key={option.id}
            type="button"
            role="radio"
            aria-checked={source === option.id}
            className={`tv-body-type${source === option.id ? ' tv-body-type-active' : ''}`}
            onClick={() => setSource(option.id)}
          >
            {option.label}
          </button>
        ))}
      </div>
      {source === 'introspection' && (
        <div className="tv-gql-note">
          <strong>Auto-introspection</strong>
          <p>Tivoro will send an introspection query to the endpoint URL above using your current auth and headers.</p>
          <p className="tv-mono">{hasUrl ? endpointUrl : '⚠ Enter a GraphQL endpoint URL first.'}</p>
        </div>
      )}
      {source === 'sdl-text' && (
        <label className="tv-gql-sdl">
          <span>Paste SDL schema:</span>
          <CodeEditor value={sdlText} onChange={setSdlText} language="text" height="14rem" placeholderText={SDL_PLACEHOLDER} testId="sdl-text" />
        </label>
      )}
      {source === 'sdl-url' && (
        <label className="tv-gql-sdl">
          <span>SDL file URL:</span>
          <input
            className="tv-input"
            value={sdlUrl}
            placeholder="https://api.example.com/schema.graphql"
            onChange={(event) => setSdlUrl(event.target.value)}
            data-testid="sdl-url"
          />
        </label>
      )}
      {status !== 'none' && (
        <p className={`tv-gql-load-status tv-gql-load-${status}`} data-testid="schema-load-status">
          {status === 'loading' && 'Loading schema…'}
          {status === 'loaded' && (
            <>
              <IconCheck size={12} /> Schema loaded successfully. Docs and autocomplete are now active.
            </>
          )}
          {status === 'error' && (error || 'Load failed')}
        </p>
      )}
      <button type="button" className="tv-button tv-button-primary" disabled={disabled} onClick={() => void load()}>
        {status === 'loading' ? 'Loading…' : 'Load Schema'}
      </button>
    </div>
  );
}

export const SchemaSourcePanel = memo(SchemaSourcePanelInner);
