// Where the OAuth 2.0 grant editor (grant types, sign-in, token requests)
// goes. Until it is in the program the slot offers the token fields, so a
// token obtained elsewhere can still be pasted and sent.
import type { OAuth2Auth, OAuth2Config } from '../store/types';
import { OAuth2TokenEditor } from './AuthTypeEditors';

export interface OAuth2EditorSlotProps {
  config: OAuth2Config;
  onChangeConfig: (config: OAuth2Config) => void;
  token?: OAuth2Auth;
  onChangeToken: (token: OAuth2Auth) => void;
}

export function OAuth2EditorSlot({ token, onChangeToken }: OAuth2EditorSlotProps) {
  return (
    <div className="tv-oauth2-slot" data-testid="oauth2-editor-slot">
      <OAuth2TokenEditor value={token} onChange={onChangeToken} />
    </div>
  );
}
