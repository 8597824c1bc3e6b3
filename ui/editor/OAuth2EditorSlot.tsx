// Where the auth editor mounts the OAuth 2.0 editor; its code, with the
// OAuth 2.0 module, loads the first time an OAuth 2.0 auth is shown.
import { lazy, Suspense } from 'react';
import type { OAuth2Auth, OAuth2Config } from '../store/types';

const OAuth2Editor = lazy(() => import('./OAuth2Editor').then((m) => ({ default: m.OAuth2Editor })));

export interface OAuth2EditorSlotProps {
  config: OAuth2Config;
  onChangeConfig: (config: OAuth2Config) => void;
  token?: OAuth2Auth;
  onChangeToken: (token: OAuth2Auth) => void;
}

export function OAuth2EditorSlot({ config, onChangeConfig, token }: OAuth2EditorSlotProps) {
  // A record from before the config held tokens keeps its pasted token visible and editable.
  const shown =
    !config.accessToken && token?.accessToken
      ? { ...config, accessToken: token.accessToken, tokenType: token.tokenType || config.tokenType, headerPrefix: config.headerPrefix || token.headerPrefix }
      : config;
  return (
    <div className="tv-oauth2-slot" data-testid="oauth2-editor-slot">
      <Suspense fallback={null}>
        <OAuth2Editor config={shown} onChange={onChangeConfig} />
      </Suspense>
    </div>
  );
}
