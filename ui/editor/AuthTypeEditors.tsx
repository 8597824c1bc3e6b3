import { useId, type ReactNode } from 'react';
import { CustomSelect } from '../shell/primitives/CustomSelect';
import type { ApiKeyAuth, BasicAuth, BearerAuth, OAuth1Auth, OAuth2Auth, OAuth2Config } from '../store/types';
import { PasswordInput } from './PasswordInput';
import { LabelWithTooltip } from './Tooltip';

export const API_KEY_PLACEMENTS = [
  { id: 'header', label: 'Header' },
  { id: 'query', label: 'Query Params' },
] as const;
export const OAUTH1_SIGNATURE_METHODS = ['HMAC-SHA1', 'HMAC-SHA256', 'PLAINTEXT'] as const;
export const OAUTH2_TOKEN_TYPES = ['Bearer', 'MAC'] as const;

export const DEFAULT_OAUTH2_CONFIG: OAuth2Config = { grantType: 'authorization_code', clientId: '' };

const TIPS = {
  bearer: 'The Bearer token sent in the Authorization header as: Authorization: Bearer <token>.',
  apiKey: 'The name of the API key header or query parameter (e.g. X-API-Key, api_key).',
  addTo: 'Where to attach the API key — as an HTTP request header or as a URL query parameter.',
  consumerKey:
    'The public identifier for your application, issued by the OAuth 1.0 provider (equivalent to Client ID in OAuth 2.0).',
  consumerSecret: 'The confidential secret paired with the Consumer Key. Keep this value secure and never expose it publicly.',
  signature:
    'The algorithm used to sign OAuth 1.0 requests. HMAC-SHA256 is the most secure; HMAC-SHA1 is widely supported; PLAINTEXT should only be used over HTTPS.',
  tokenType:
    "The type of OAuth 2.0 token. 'Bearer' is the most common; 'MAC' (Message Authentication Code) is used for signed requests.",
  headerPrefix: 'The prefix used before the token value in the Authorization header. Defaults to the Token Type (e.g. Bearer).',
};

// ------------------------------------------------------------ field pieces

export function Field({ label, tooltip, children }: { label: string; tooltip?: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="tv-auth-field">
      {tooltip ? (
        <LabelWithTooltip label={label} tooltip={tooltip} htmlFor={id} />
      ) : (
        <label className="tv-field-label" htmlFor={id}>
          {label}
        </label>
      )}
      {children(id)}
    </div>
  );
}

export function TextField(props: { label: string; value: string; placeholder: string; tooltip?: string; onChange: (v: string) => void }) {
  return (
    <Field label={props.label} tooltip={props.tooltip}>
      {(id) => (
        <input
          id={id}
          className="tv-input"
          value={props.value}
          placeholder={props.placeholder}
          aria-label={props.label}
          spellCheck={false}
          autoComplete="off"
          onChange={(event) => props.onChange(event.target.value)}
        />
      )}
    </Field>
  );
}

export function SecretField(props: { label: string; value: string; placeholder: string; tooltip?: string; onChange: (v: string) => void }) {
  return (
    <Field label={props.label} tooltip={props.tooltip}>
      {() => <PasswordInput value={props.value} placeholder={props.placeholder} ariaLabel={props.label} onChange={props.onChange} />}
    </Field>
  );
}

export function SelectField<T extends string>(props: {
  label: string;
  value: T;
  options: readonly { id: T; label: string }[];
  tooltip?: string;
  onChange: (v: T) => void;
}) {
  return (
    <Field label={props.label} tooltip={props.tooltip}>
      {() => (
        <CustomSelect
          items={props.options.map((o) => ({ id: o.id, label: o.label }))}
          value={props.value}
          align="start"
          showCheckmark
          onChange={(id) => {
            const option = props.options.find((o) => o.id === id);
            if (option) props.onChange(option.id);
          }}
        />
      )}
    </Field>
  );
}

// ---------------------------------------------------------- per-type editors

export function BasicAuthEditor({ value, onChange }: { value?: Partial<BasicAuth>; onChange: (v: BasicAuth) => void }) {
  const username = value?.username ?? '';
  const password = value?.password ?? '';
  return (
    <div className="tv-auth-fields">
      <TextField label="Username" value={username} placeholder="Username" onChange={(v) => onChange({ username: v, password })} />
      <SecretField label="Password" value={password} placeholder="Password" onChange={(v) => onChange({ username, password: v })} />
    </div>
  );
}

export function BearerAuthEditor({ value, onChange }: { value?: Partial<BearerAuth>; onChange: (v: BearerAuth) => void }) {
  return (
    <div className="tv-auth-fields">
      <SecretField
        label="Token"
        value={value?.token ?? ''}
        placeholder="Bearer {token}"
        tooltip={TIPS.bearer}
        onChange={(token) => onChange({ token })}
      />
    </div>
  );
}

export function ApiKeyAuthEditor({ value, onChange }: { value?: Partial<ApiKeyAuth>; onChange: (v: ApiKeyAuth) => void }) {
  const current: ApiKeyAuth = { key: value?.key ?? '', value: value?.value ?? '', addTo: value?.addTo === 'query' ? 'query' : 'header' };
  return (
    <div className="tv-auth-fields">
      <TextField label="Key" value={current.key} placeholder="X-API-Key" tooltip={TIPS.apiKey} onChange={(key) => onChange({ ...current, key })} />
      <SecretField label="Value" value={current.value} placeholder="API Key Value" onChange={(v) => onChange({ ...current, value: v })} />
      <SelectField label="Add to" value={current.addTo} options={API_KEY_PLACEMENTS} tooltip={TIPS.addTo} onChange={(addTo) => onChange({ ...current, addTo })} />
    </div>
  );
}

export function OAuth1AuthEditor({ value, onChange }: { value?: Partial<OAuth1Auth>; onChange: (v: OAuth1Auth) => void }) {
  const method = OAUTH1_SIGNATURE_METHODS.find((m) => m === value?.signatureMethod) ?? 'HMAC-SHA1';
  const current: OAuth1Auth = {
    consumerKey: value?.consumerKey ?? '',
    consumerSecret: value?.consumerSecret ?? '',
    accessToken: value?.accessToken ?? '',
    tokenSecret: value?.tokenSecret ?? '',
    signatureMethod: method,
  };
  const set = (changes: Partial<OAuth1Auth>) => onChange({ ...current, ...changes });
  return (
    <div className="tv-auth-fields">
      <TextField label="Consumer Key" value={current.consumerKey} placeholder="Consumer Key" tooltip={TIPS.consumerKey} onChange={(v) => set({ consumerKey: v })} />
      <SecretField label="Consumer Secret" value={current.consumerSecret} placeholder="Consumer Secret" tooltip={TIPS.consumerSecret} onChange={(v) => set({ consumerSecret: v })} />
      <TextField label="Access Token" value={current.accessToken} placeholder="Access Token" onChange={(v) => set({ accessToken: v })} />
      <SecretField label="Token Secret" value={current.tokenSecret} placeholder="Token Secret" onChange={(v) => set({ tokenSecret: v })} />
      <SelectField
        label="Signature Method"
        value={method}
        options={OAUTH1_SIGNATURE_METHODS.map((m) => ({ id: m, label: m }))}
        tooltip={TIPS.signature}
        onChange={(v) => set({ signatureMethod: v })}
      />
    </div>
  );
}

export function OAuth2TokenEditor({ value, onChange }: { value?: Partial<OAuth2Auth>; onChange: (v: OAuth2Auth) => void }) {
  const tokenType = OAUTH2_TOKEN_TYPES.find((t) => t === value?.tokenType) ?? 'Bearer';
  const current: OAuth2Auth = { accessToken: value?.accessToken ?? '', tokenType, headerPrefix: value?.headerPrefix ?? '' };
  const set = (changes: Partial<OAuth2Auth>) => onChange({ ...current, ...changes });
  return (
    <div className="tv-auth-fields">
      <SecretField label="Access Token" value={current.accessToken} placeholder="Access Token" onChange={(v) => set({ accessToken: v })} />
      <SelectField
        label="Token Type"
        value={tokenType}
        options={OAUTH2_TOKEN_TYPES.map((t) => ({ id: t, label: t }))}
        tooltip={TIPS.tokenType}
        onChange={(v) => set({ tokenType: v })}
      />
      <TextField
        label="Header Prefix"
        value={current.headerPrefix ?? ''}
        placeholder={tokenType}
        tooltip={TIPS.headerPrefix}
        onChange={(v) => set({ headerPrefix: v })}
      />
    </div>
  );
}
