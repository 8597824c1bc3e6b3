// What the editor's buttons do: obtain a token for the configured grant
// (signing in through the host's window where the grant has a user) and
// refresh it. Each answers the new config or the text to show.
import type { OAuth2Config } from '../store/types';
import {
  DEFAULT_REDIRECT_URI,
  applyTokenResponse,
  buildAuthorizationUrl,
  exchangeAuthorizationCode,
  exchangeClientCredentials,
  exchangePasswordGrant,
  generatePKCEPair,
  generateRandomState,
  parseImplicitRedirectFragment,
  refreshAccessToken,
  type TokenRequestOptions,
  type TokenResponse,
} from './oauth2Module';

export interface AuthorizeAnswer {
  code?: string | null;
  state?: string | null;
  error?: string | null;
  error_description?: string | null;
  redirectUrl?: string | null;
}

export type Authorize = (request: { authorizationUrl: string; redirectUri: string }) => Promise<AuthorizeAnswer>;

export type FlowResult = { config: OAuth2Config } | { error: string } | { notice: string };

export const STATE_MISMATCH = 'Authorization failed: state parameter mismatch. The request may have been tampered with.';
export const NO_CODE = 'No authorization code received from the provider';
export const SIGN_IN_UNAVAILABLE =
  'The sign-in window is not available outside the desktop program. The authorization page opened in a new browser window.';

const errorText = (error: string, description?: string | null) => `${error}: ${description ?? ''}`;

function fromToken(config: OAuth2Config, token: TokenResponse): FlowResult {
  return token.error ? { error: errorText(token.error, token.error_description) } : { config: applyTokenResponse(config, token) };
}

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : typeof error === 'string' && error ? error : fallback;
}

function fragmentState(url: string | null | undefined): string | undefined {
  if (typeof url !== 'string' || !url.includes('#')) return undefined;
  return new URLSearchParams(url.slice(url.indexOf('#') + 1)).get('state') ?? undefined;
}

/** `authorize` is null where there is no sign-in window (the page outside the host). */
export async function getNewAccessToken(
  config: OAuth2Config,
  authorize: Authorize | null,
  options?: TokenRequestOptions,
): Promise<FlowResult> {
  try {
    if (config.grantType === 'client_credentials') return fromToken(config, await exchangeClientCredentials(config, options));
    if (config.grantType === 'password') return fromToken(config, await exchangePasswordGrant(config, options));

    const copy: OAuth2Config = { ...config };
    let challenge: string | undefined;
    if (copy.grantType === 'authorization_code_pkce') {
      const pair = await generatePKCEPair(copy.codeChallengeMethod || 'S256');
      copy.codeVerifier = pair.codeVerifier;
      copy.codeChallengeMethod = pair.codeChallengeMethod;
      challenge = pair.codeChallenge;
    }
    // A configured state is never reused: each sign-in proves its own answer.
    copy.state = generateRandomState();
    const authorizationUrl = buildAuthorizationUrl(copy, challenge);
    if (!authorize) {
      window.open(authorizationUrl, '_blank', 'noopener,noreferrer');
      return { notice: SIGN_IN_UNAVAILABLE };
    }
    const answer = (await authorize({ authorizationUrl, redirectUri: copy.redirectUri || DEFAULT_REDIRECT_URI })) ?? {};
    if (answer.error) return { error: errorText(answer.error, answer.error_description) };

    const returned = copy.grantType === 'implicit' ? fragmentState(answer.redirectUrl) : (answer.state ?? undefined);
    if (!returned || returned !== copy.state) return { error: STATE_MISMATCH };

    if (copy.grantType === 'implicit') {
      const token = parseImplicitRedirectFragment(answer.redirectUrl ?? '');
      return fromToken(copy, token);
    }
    if (!answer.code) return { error: NO_CODE };
    return fromToken(copy, await exchangeAuthorizationCode(copy, answer.code, options));
  } catch (error) {
    return { error: messageOf(error, 'An unexpected error occurred') };
  }
}

export async function refreshToken(config: OAuth2Config, options?: TokenRequestOptions): Promise<FlowResult> {
  try {
    return fromToken(config, await refreshAccessToken(config, options));
  } catch (error) {
    return { error: messageOf(error, 'Failed to refresh token') };
  }
}

/** The config for another grant, keeping what the user set up for the provider. */
export function changeGrant(config: OAuth2Config, defaults: OAuth2Config): OAuth2Config {
  return {
    ...defaults,
    clientId: config.clientId ?? '',
    clientSecret: config.clientSecret ?? '',
    authorizationUrl: config.authorizationUrl ?? '',
    tokenUrl: config.tokenUrl ?? '',
    redirectUri: config.redirectUri ?? defaults.redirectUri,
    scope: config.scope ?? '',
    headerPrefix: config.headerPrefix ?? '',
    audience: config.audience ?? '',
    clientAuthentication: config.clientAuthentication || 'basic_auth_header',
    tokenName: config.tokenName ?? '',
  };
}
