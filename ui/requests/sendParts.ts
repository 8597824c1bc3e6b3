// The steps of a send that turn a stored request into its URL and headers:
// vault references, OAuth 2.0 refresh, variables, auth and the OAuth 1.0
// signature. The pipeline runs them before every send; GraphQL introspection,
// SDL downloads and subscriptions run the same steps so that they reach the
// same server with the same credentials.
import type { RootState } from '../store/rootReducer';
import { deepCopy } from '../store/clone';
import { findCollectionOfRequest, inheritsCollectionAuth, resolveInheritedAuth } from '../store/tree';
import type { Auth, Environment, Request } from '../store/types';
import { buildRequestHeaders, buildRequestUrl, hasHeader, type HeaderObject } from './builders';
import { buildOAuth1AuthorizationHeader } from './oauth1';
import { collectionVariablesFor, getRequestTimeout, refreshOAuth2Token, resolveVaultReferences, secretValues } from './pipeline';
import type { ResolveContext } from './variables';
import type { Variable } from '../store/types';

export interface PreparedRequest {
  /** The request after vault resolution and OAuth refresh (a copy). */
  working: Request;
  collectionVariables: Variable[];
  builderContext: ResolveContext | undefined;
  urlObject: URL;
  url: string;
  /** Rows and auth only: no automatic headers, no cookies. */
  headers: HeaderObject;
}

/** Runs the resolving steps of a send; throws what the URL builder throws. */
export async function prepareRequest(
  request: Request,
  environment?: Environment | null,
  context?: ResolveContext | null,
): Promise<PreparedRequest> {
  const requestText = JSON.stringify(request);
  const working: Request = JSON.parse(requestText);
  const collectionVariables = collectionVariablesFor(working, context);
  const builderContext: ResolveContext | undefined = context
    ? { localVariables: context.localVariables, dataVariables: context.dataVariables, globalVariables: context.globalVariables }
    : undefined;

  const buildUrl = (candidate: Request): URL | null => {
    try {
      return buildRequestUrl(candidate, environment, collectionVariables, builderContext);
    } catch {
      return null;
    }
  };
  const vault = await resolveVaultReferences(working, buildUrl, { text: requestText });
  await refreshOAuth2Token(
    working,
    getRequestTimeout(),
    secretValues(working, vault.resolved, environment, collectionVariables, builderContext),
  );

  const urlObject = vault.url ?? buildRequestUrl(working, environment, collectionVariables, builderContext);
  if (vault.resolved.size > 0 && vault.checkedHost !== null && urlObject.hostname !== vault.checkedHost) {
    throw new Error(`Vault secrets were checked for ${vault.checkedHost}, but the request would go to ${urlObject.hostname}.`);
  }
  // A user's own Authorization row, in any spelling, suppresses every auth header.
  const headers = buildRequestHeaders(working, environment, collectionVariables, builderContext);
  const auth = working.auth;
  if (auth?.type === 'oauth1' && auth.oauth1?.signatureMethod !== 'PLAINTEXT' && !hasHeader(headers, 'authorization')) {
    const signed = await buildOAuth1AuthorizationHeader(working, environment, collectionVariables, builderContext, urlObject);
    if (signed) headers.Authorization = signed;
  }
  return { working, collectionVariables, builderContext, urlObject, url: urlObject.href, headers };
}

/**
 * The request a send of the tab would start from: an auth without a type
 * inside a collection that has auth inherits it, as "inherit" does.
 */
export function requestWithEffectiveAuth(request: Request, state: Pick<RootState, 'collections'>): Request {
  const collections = state.collections.collections;
  const collection = findCollectionOfRequest(collections, request.id);
  if (inheritsCollectionAuth(request, collection) && collection) {
    const inherited: Auth = collection.auth ? deepCopy(collection.auth) : { type: 'none' };
    return { ...request, auth: inherited };
  }
  return resolveInheritedAuth(request, collections);
}

/** The active environment of the state, or null. */
export function activeEnvironmentOf(state: Pick<RootState, 'environments'>): Environment | null {
  const { environments, activeEnvironmentId } = state.environments;
  return environments.find((e) => e.id === activeEnvironmentId) ?? null;
}
