// A GraphQL tab's endpoint as a send of the tab would reach it: URL and
// variables resolved, headers from the tab's rows and auth. Introspection,
// SDL downloads and subscriptions all go through here.
import type { RootState } from '../store/rootReducer';
import type { Request } from '../store/types';
import { buildRequestUrl } from '../requests/builders';
import { collectionVariablesFor, resolveVaultReferences } from '../requests/pipeline';
import { activeEnvironmentOf, prepareRequest, requestWithEffectiveAuth } from '../requests/sendParts';
import { resolveVariables } from '../requests/variables';
import type { HeaderMap } from './schemaCache';

export type EndpointState = Pick<RootState, 'tabs' | 'collections' | 'environments'>;

export interface TabEndpoint {
  url: string;
  headers: HeaderMap;
  query: string;
  /** The variables text with its placeholders resolved. */
  variablesText: string;
  operationName: string | null;
}

function tabRequest(state: EndpointState, tabId: string): Request {
  const tab = state.tabs.tabsById[tabId];
  if (!tab) throw new Error('Tab not found');
  return requestWithEffectiveAuth(tab.request, state);
}

/** Everything a connection to the tab's endpoint needs; throws the URL builder's message. */
export async function resolveTabEndpoint(state: EndpointState, tabId: string): Promise<TabEndpoint> {
  const environment = activeEnvironmentOf(state);
  const prepared = await prepareRequest(tabRequest(state, tabId), environment);
  const body = prepared.working.body?.type === 'graphql' ? prepared.working.body : null;
  return {
    url: prepared.url,
    headers: prepared.headers,
    query: body?.query ?? '',
    variablesText: resolveVariables(body?.variables ?? '', environment, prepared.collectionVariables, prepared.builderContext),
    operationName: body?.operationName || null,
  };
}

/**
 * The resolved URL alone, the key of the endpoint's schema: no token is
 * refreshed to work it out. Null when the URL is empty or unusable.
 */
export async function resolveEndpointKey(state: EndpointState, tabId: string): Promise<string | null> {
  try {
    const stored = tabRequest(state, tabId);
    const environment = activeEnvironmentOf(state);
    const buildUrl = (candidate: typeof stored): string | null => {
      try {
        return buildRequestUrl(candidate, environment, collectionVariablesFor(candidate, null)).href;
      } catch {
        return null;
      }
    };
    const { request } = await resolveVaultReferences(stored, buildUrl);
    if (String(request.url ?? '').trim() === '') return null;
    return buildRequestUrl(request, environment, collectionVariablesFor(request, null)).href;
  } catch {
    return null;
  }
}

/** Another URL (an SDL file's) resolved with the tab's variables; the tab's headers go only to its own origin. */
export async function resolveRelatedUrl(state: EndpointState, tabId: string, rawUrl: string): Promise<{ url: string; headers: HeaderMap }> {
  const own = await resolveTabEndpoint(state, tabId).catch(() => null);
  const request = { ...tabRequest(state, tabId), url: rawUrl, params: [], pathParams: [], auth: { type: 'none' as const } };
  const url = buildRequestUrl(request, activeEnvironmentOf(state), collectionVariablesFor(request, null)).href;
  const sameOrigin = own !== null && new URL(own.url).origin === new URL(url).origin;
  return { url, headers: sameOrigin ? own.headers : {} };
}

/** http(s) becomes ws(s); any other scheme stays. */
export function toWebSocketUrl(url: string): string {
  if (/^https:/i.test(url)) return 'wss:' + url.slice('https:'.length);
  if (/^http:/i.test(url)) return 'ws:' + url.slice('http:'.length);
  return url;
}
