// The schema of a tab's endpoint as the views see it: looked up under the
// resolved URL when the URL or the scopes change, and followed as the cache
// gets new entries for that key, whichever view or tab fetched them.
import type { GraphQLSchema } from 'graphql';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useStore } from 'react-redux';
import { useAppSelector } from '../store/hooks';
import type { RootState } from '../store/rootReducer';
import { resolveEndpointKey, resolveTabEndpoint } from './endpoint';
import { schemaCache } from './schemaCache';

export interface EndpointSchema {
  /** The resolved endpoint URL, null while unknown or unusable. */
  endpointKey: string | null;
  schema: GraphQLSchema | null;
  /** Introspects the endpoint afresh; answers whether the result is the one now shown. */
  fetchSchema(): Promise<{ schema: GraphQLSchema; shown: boolean }>;
  /** Shows a schema of this endpoint now, ahead of the cache's news of it. */
  showSchema(schema: GraphQLSchema): void;
}

export function useEndpointSchema(tabId: string, rawUrl: string): EndpointSchema {
  const store = useStore<RootState>();
  const environments = useAppSelector((state) => state.environments);
  const [endpointKey, setEndpointKey] = useState<string | null>(null);
  const [schema, setSchema] = useState<GraphQLSchema | null>(null);
  const keyRef = useRef<string | null>(null);

  useEffect(() => {
    let cancelled = false;
    void resolveEndpointKey(store.getState(), tabId).then((key) => {
      if (cancelled) return;
      keyRef.current = key;
      setEndpointKey(key);
      const found = key ? schemaCache.getFromCache(key) : null;
      // Without a schema for the new key the previous one stays.
      if (found) setSchema(found);
    });
    return () => {
      cancelled = true;
    };
  }, [store, tabId, rawUrl, environments]);

  useEffect(
    () =>
      schemaCache.subscribe((key) => {
        if (key !== keyRef.current) return;
        const entry = schemaCache.peek(key);
        if (entry) setSchema(entry.schema);
      }),
    [],
  );

  const fetchSchema = useCallback(async () => {
    const endpoint = await resolveTabEndpoint(store.getState(), tabId);
    const fetched = await schemaCache.introspect(endpoint.url, endpoint.headers, { force: true });
    return { schema: fetched, shown: endpoint.url === keyRef.current };
  }, [store, tabId]);

  return { endpointKey, schema, fetchSchema, showSchema: setSchema };
}

export function errorMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  return fallback;
}
