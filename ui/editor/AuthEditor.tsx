import { memo, type ReactNode } from 'react';
import { CustomSelect } from '../shell/primitives/CustomSelect';
import type { ApiKeyAuth, Auth, AuthType, BasicAuth, BearerAuth, OAuth1Auth, OAuth2Auth, OAuth2Config } from '../store/types';
import {
  ApiKeyAuthEditor,
  BasicAuthEditor,
  BearerAuthEditor,
  DEFAULT_OAUTH2_CONFIG,
  OAuth1AuthEditor,
  OAuth2TokenEditor,
} from './AuthTypeEditors';
import { OAuth2EditorSlot } from './OAuth2EditorSlot';

export {
  API_KEY_PLACEMENTS,
  ApiKeyAuthEditor,
  BasicAuthEditor,
  BearerAuthEditor,
  DEFAULT_OAUTH2_CONFIG,
  OAUTH1_SIGNATURE_METHODS,
  OAUTH2_TOKEN_TYPES,
  OAuth1AuthEditor,
  OAuth2TokenEditor,
} from './AuthTypeEditors';

export const AUTH_TYPE_OPTIONS: readonly { id: AuthType; label: string }[] = [
  { id: 'inherit', label: 'Inherit auth from parent' },
  { id: 'none', label: 'No Auth' },
  { id: 'basic', label: 'Basic Auth' },
  { id: 'bearer', label: 'Bearer Token' },
  { id: 'apikey', label: 'API Key' },
  { id: 'oauth1', label: 'OAuth 1.0' },
  { id: 'oauth2', label: 'OAuth 2.0' },
];

// ------------------------------------------------------------------ editor

export interface AuthEditorProps {
  auth: Auth | null | undefined;
  parentAuth?: Auth | null;
  allowInherit?: boolean;
  onChangeType: (type: AuthType) => void;
  onChangeBasic: (value: BasicAuth) => void;
  onChangeBearer: (value: BearerAuth) => void;
  onChangeApiKey: (value: ApiKeyAuth) => void;
  onChangeOAuth1: (value: OAuth1Auth) => void;
  onChangeOAuth2: (value: OAuth2Auth) => void;
  onChangeOAuth2Config?: (config: OAuth2Config) => void;
}

/** The one line that sums up a parent's auth, or null when there is nothing to say. */
export function parentAuthSummary(parent: Auth): string | null {
  switch (parent.type) {
    case 'basic':
      return `Username: ${parent.basic?.username ?? ''}`;
    case 'bearer':
      return 'Bearer token set';
    case 'apikey':
      return `API Key: ${parent.apikey?.key ?? ''}`;
    case 'oauth1':
      return 'OAuth 1.0 configured';
    case 'oauth2':
      return parent.oauth2Config?.accessToken || parent.oauth2?.accessToken ? 'OAuth 2.0 configured' : null;
    default:
      return null;
  }
}

function InheritNote({ parent }: { parent?: Auth | null }) {
  const has = parent && parent.type && parent.type !== 'none' && parent.type !== 'inherit';
  const summary = has ? parentAuthSummary(parent) : null;
  return (
    <div className="tv-auth-note" data-testid="auth-inherit-note">
      <p>Inheriting authentication configuration from parent collection.</p>
      {has ? (
        <div className="tv-auth-parent">
          <code>{parent.type}</code>
          {summary && <span>{summary}</span>}
        </div>
      ) : (
        <p className="tv-muted">Parent has no authentication configured.</p>
      )}
    </div>
  );
}

function AuthEditorInner(props: AuthEditorProps) {
  const { auth, parentAuth, allowInherit = false } = props;
  const type = auth?.type;
  const options = AUTH_TYPE_OPTIONS.filter((o) => allowInherit || o.id !== 'inherit');

  let body: ReactNode = null;
  switch (type) {
    case 'inherit':
      body = <InheritNote parent={parentAuth} />;
      break;
    case 'none':
      body = <p className="tv-auth-note">No authentication will be applied.</p>;
      break;
    case 'basic':
      body = <BasicAuthEditor value={auth?.basic} onChange={props.onChangeBasic} />;
      break;
    case 'bearer':
      body = <BearerAuthEditor value={auth?.bearer} onChange={props.onChangeBearer} />;
      break;
    case 'apikey':
      body = <ApiKeyAuthEditor value={auth?.apikey} onChange={props.onChangeApiKey} />;
      break;
    case 'oauth1':
      body = <OAuth1AuthEditor value={auth?.oauth1} onChange={props.onChangeOAuth1} />;
      break;
    case 'oauth2':
      body = props.onChangeOAuth2Config ? (
        <OAuth2EditorSlot
          config={auth?.oauth2Config ?? DEFAULT_OAUTH2_CONFIG}
          onChangeConfig={props.onChangeOAuth2Config}
          token={auth?.oauth2}
          onChangeToken={props.onChangeOAuth2}
        />
      ) : (
        <OAuth2TokenEditor value={auth?.oauth2} onChange={props.onChangeOAuth2} />
      );
      break;
    default:
      body = null;
  }

  return (
    <div className="tv-auth-editor">
      <div className="tv-auth-field" data-testid="auth-type-select">
        <span className="tv-field-label">Type</span>
        <CustomSelect
          items={options.map((o) => ({ id: o.id, label: o.label }))}
          value={type ?? null}
          placeholder="No Auth"
          align="start"
          showCheckmark
          menuWidthClass="tv-auth-type-menu"
          onChange={(id) => {
            const option = options.find((o) => o.id === id);
            if (option) props.onChangeType(option.id);
          }}
        />
      </div>
      {body}
    </div>
  );
}

/** Type choice and the chosen type's fields; request tabs and collections each pass their own handlers. */
export const AuthEditor = memo(AuthEditorInner);
