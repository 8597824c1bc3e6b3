// The OAuth 2.0 editor: the grant's fields, Get New Access Token, Refresh
// Token and the current token. Loaded with the first OAuth 2.0 auth shown.
import { useContext, useState } from 'react';
import { ReactReduxContext } from 'react-redux';
import { desktopAPI } from '../bridge/desktopAPI';
import { getRequestTimeout, secretValues } from '../requests/pipeline';
import { activeEnvironmentOf } from '../requests/sendParts';
import { isInHost } from '../shell/platform';
import type { RootState } from '../store/store';
import type { OAuth2Config, Request } from '../store/types';
import { SecretField, SelectField, TextField } from './AuthTypeEditors';
import { PasswordInput } from './PasswordInput';
import {
  DEFAULT_REDIRECT_URI,
  GRANT_TYPE_DEFINITIONS,
  clientAuthenticationOptions,
  createDefaultOAuth2Config,
  isTokenExpired,
} from '../oauth2/oauth2Module';
import { changeGrant, getNewAccessToken, refreshToken, type FlowResult } from '../oauth2/tokenFlows';

const TIPS = {
  tokenName: 'A display name to identify this token. Helps you distinguish between multiple tokens for the same provider.',
  authUrl: 'The authorization endpoint URL of the OAuth 2.0 provider where the user will be redirected to authenticate and grant access.',
  tokenUrl: 'The token endpoint URL used to exchange credentials or authorization codes for an access token.',
  clientId: 'The public identifier for your application, issued by the OAuth 2.0 provider when you register your app.',
  clientSecret:
    'The confidential secret known only to your application and the OAuth 2.0 provider. Keep this value secure and never expose it publicly.',
  callback:
    'The URL the OAuth 2.0 provider will redirect to after the user authenticates. Must match exactly what you registered with the provider.',
  username: "The resource owner's username for the Password Credentials grant.",
  password: "The resource owner's password for the Password Credentials grant.",
  challenge:
    'The PKCE code challenge method. SHA-256 (S256) is strongly recommended; Plain should only be used when S256 is not supported.',
  scope: 'A space-separated list of permissions to request from the OAuth 2.0 provider (e.g. openid profile email read:org).',
  clientAuth:
    "How to send client credentials to the token endpoint. 'Send as Basic Auth header' encodes client_id and client_secret as an HTTP Basic Authorization header. 'Send client credentials in body' includes them as form fields in the request body.",
  audience: 'An optional parameter identifying the target API or resource server. Required by some providers like Auth0.',
  headerPrefix: 'The prefix used before the token value in the Authorization header. Defaults to the token type (e.g. Bearer).',
};

const CHALLENGE_METHODS = [
  { id: 'S256', label: 'SHA-256 (Recommended)' },
  { id: 'plain', label: 'Plain' },
] as const;

export interface OAuth2EditorProps {
  config: OAuth2Config;
  onChange: (config: OAuth2Config) => void;
}

export function OAuth2Editor({ config, onChange }: OAuth2EditorProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const grant = GRANT_TYPE_DEFINITIONS.find((g) => g.id === config.grantType) ?? GRANT_TYPE_DEFINITIONS[0];
  const set = (changes: Partial<OAuth2Config>) => onChange({ ...config, ...changes });
  const text = (field: keyof OAuth2Config) => String(config[field] ?? '');

  const run = async (flow: () => Promise<FlowResult>, fallback: string) => {
    setBusy(true);
    setError(null);
    setNotice(null);
    try {
      const result = await flow();
      if ('error' in result) setError(result.error);
      else if ('notice' in result) setNotice(result.notice);
      else onChange(result.config);
    } catch (thrown) {
      setError(thrown instanceof Error && thrown.message ? thrown.message : fallback);
    } finally {
      setBusy(false);
    }
  };
  // Without a store around the editor, only the config's own secrets are masked.
  const store = useContext(ReactReduxContext)?.store;
  // The token call's log lines mask what a send of this config would: its
  // secrets and the secret variables in scope.
  const timeout = () => {
    const state = store?.getState() as RootState | undefined;
    if (!state) return { timeoutMs: getRequestTimeout() };
    const request = { auth: { type: 'oauth2', oauth2Config: config } } as Request;
    const context = { globalVariables: state.environments.globalVariables };
    return { timeoutMs: getRequestTimeout(), redactValues: secretValues(request, new Map(), activeEnvironmentOf(state), [], context) };
  };
  const getToken = () =>
    run(
      () => getNewAccessToken(config, isInHost() ? (request) => desktopAPI().oauth2Authorize(request) : null, timeout()),
      'An unexpected error occurred',
    );
  const refresh = () => run(() => refreshToken(config, timeout()), 'Failed to refresh token');

  const expired = isTokenExpired(config);
  const canRefresh = Boolean(config.accessToken && config.refreshToken && grant.usesTokenUrl);
  return (
    <div className="tv-auth-fields tv-oauth2-editor" data-testid="oauth2-editor">
      <TextField label="Token Name" value={text('tokenName')} placeholder="Enter a token name..." tooltip={TIPS.tokenName} onChange={(v) => set({ tokenName: v })} />
      <SelectField
        label="Grant Type"
        value={grant.id}
        options={GRANT_TYPE_DEFINITIONS}
        onChange={(id) => onChange(changeGrant(config, createDefaultOAuth2Config(id)))}
      />
      <p className="tv-auth-hint" data-testid="oauth2-grant-description">{grant.description}</p>
      {grant.usesAuthorizationUrl && (
        <TextField label="Auth URL" value={text('authorizationUrl')} placeholder="https://provider.example/oauth/authorize" tooltip={TIPS.authUrl} onChange={(v) => set({ authorizationUrl: v })} />
      )}
      {grant.usesTokenUrl && (
        <TextField label="Access Token URL" value={text('tokenUrl')} placeholder="https://provider.example/oauth/token" tooltip={TIPS.tokenUrl} onChange={(v) => set({ tokenUrl: v })} />
      )}
      <TextField label="Client ID" value={text('clientId')} placeholder="Client ID" tooltip={TIPS.clientId} onChange={(v) => set({ clientId: v })} />
      {grant.usesClientSecret && (
        <SecretField label="Client Secret" value={text('clientSecret')} placeholder="Client Secret" tooltip={TIPS.clientSecret} onChange={(v) => set({ clientSecret: v })} />
      )}
      {grant.usesAuthorizationUrl && (
        <TextField label="Callback URL" value={text('redirectUri')} placeholder={DEFAULT_REDIRECT_URI} tooltip={TIPS.callback} onChange={(v) => set({ redirectUri: v })} />
      )}
      {grant.usesUserCredentials && (
        <>
          <TextField label="Username" value={text('username')} placeholder="Username" tooltip={TIPS.username} onChange={(v) => set({ username: v })} />
          <SecretField label="Password" value={text('password')} placeholder="Password" tooltip={TIPS.password} onChange={(v) => set({ password: v })} />
        </>
      )}
      {grant.supportsPkce && (
        <SelectField
          label="Challenge Method"
          value={config.codeChallengeMethod ?? 'S256'}
          options={CHALLENGE_METHODS}
          tooltip={TIPS.challenge}
          onChange={(v) => set({ codeChallengeMethod: v })}
        />
      )}
      <TextField label="Scope" value={text('scope')} placeholder="e.g. openid profile email" tooltip={TIPS.scope} onChange={(v) => set({ scope: v })} />
      <SelectField
        label="Client Authentication"
        value={config.clientAuthentication ?? 'basic_auth_header'}
        options={clientAuthenticationOptions}
        tooltip={TIPS.clientAuth}
        onChange={(v) => set({ clientAuthentication: v })}
      />
      <TextField label="Audience" value={text('audience')} placeholder="Optional audience parameter" tooltip={TIPS.audience} onChange={(v) => set({ audience: v })} />
      <TextField
        label="Header Prefix"
        value={text('headerPrefix')}
        placeholder={config.tokenType || 'Bearer'}
        tooltip={TIPS.headerPrefix}
        onChange={(v) => set({ headerPrefix: v })}
      />

      <div className="tv-oauth2-actions">
        <button type="button" className="tv-button tv-button-primary" disabled={busy} onClick={() => void getToken()}>
          {busy ? 'Requesting Token...' : 'Get New Access Token'}
        </button>
        {canRefresh && (
          <button type="button" className="tv-button" disabled={busy} onClick={() => void refresh()}>
            Refresh Token
          </button>
        )}
      </div>
      {error && (
        <div className="tv-oauth2-error" role="alert" data-testid="oauth2-error">
          {error}
        </div>
      )}

      {notice && (
        <div className="tv-oauth2-notice" role="status" data-testid="oauth2-notice">
          {notice}
        </div>
      )}

      {config.accessToken && (
        <div className="tv-oauth2-token" data-testid="oauth2-current-token">
          <div className="tv-oauth2-token-title">
            <span>{config.tokenName ? `Current Token: ${config.tokenName}` : 'Current Token'}</span>
            <span className={`tv-badge ${expired ? 'tv-badge-expired' : 'tv-badge-active'}`}>{expired ? 'Expired' : 'Active'}</span>
          </div>
          <label className="tv-field-label">Access Token</label>
          <PasswordInput value={config.accessToken} ariaLabel="Access Token" onChange={(v) => set({ accessToken: v })} />
          {config.refreshToken && (
            <>
              <label className="tv-field-label">Refresh Token</label>
              <PasswordInput value={config.refreshToken} ariaLabel="Refresh Token" readOnly onChange={() => {}} />
            </>
          )}
          {typeof config.expiresAt === 'number' && (
            <div>
              {`Expires: ${new Date(config.expiresAt).toLocaleString()}`}
              {typeof config.expiresIn === 'number' ? ` (${config.expiresIn}s)` : ''}
            </div>
          )}
          <div>{`Token Type: ${config.tokenType || 'Bearer'}`}</div>
        </div>
      )}
    </div>
  );
}
