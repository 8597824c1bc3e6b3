// The OAuth 2.0 part of an auth: the config and the token mirror that
// requests sent without the config (older records) read.
import type { Auth, OAuth2Config } from './types';

/**
 * Puts `config` into `auth` (a draft or a copy). The mirror follows the
 * config's token and goes with it, so a cleared token or a changed grant
 * never sends the previous one.
 */
export function setOAuth2Config(auth: Auth, config: OAuth2Config): void {
  auth.oauth2Config = config;
  if (config?.accessToken) {
    auth.oauth2 = { accessToken: config.accessToken, tokenType: config.tokenType || 'Bearer', headerPrefix: config.headerPrefix };
  } else {
    delete auth.oauth2;
  }
}
