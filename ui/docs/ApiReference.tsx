import { memo, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { VirtualRows, type RowPlace } from '../shell/primitives/VirtualRows';
import type { Auth, Collection, Folder, KeyValue, Request } from '../store/types';
import {
  authTypeLabel,
  buildDocsCurlSample,
  collectAllRequests,
  enabledRows,
  isSecretField,
  isSecretHeader,
  maskSecret,
  methodStyle,
} from './docsModel';
import { MarkdownView } from './MarkdownView';

export function DocsSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="tv-docs-section">
      <h4>{title}</h4>
      {children}
    </section>
  );
}

export function DocsCallout({ tone = 'info', children }: { tone?: 'info' | 'warning'; children: ReactNode }) {
  return (
    <div className={`tv-docs-callout tv-docs-callout-${tone}`} role="note">
      <span aria-hidden="true">{tone === 'warning' ? '⚠' : 'ℹ'}</span>
      <span>{children}</span>
    </div>
  );
}

/** Highlighted text, not an editor instance: thousands of these stay cheap. */
export function CodeBlock({ code, language }: { code: string; language?: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(code);
      setCopied(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), 1500);
    } catch {
      setCopied(false);
    }
  };
  return (
    <div className="tv-docs-code">
      <div className="tv-docs-code-head">
        <span>{language || 'code'}</span>
        <button type="button" onClick={() => void copy()}>
          {copied ? 'Copied' : 'Copy'}
        </button>
      </div>
      <pre>
        <code>{code}</code>
      </pre>
    </div>
  );
}

export interface ParamsRow {
  name: string;
  value: string;
  description?: string;
  required?: boolean;
  type?: string;
}

export function ParamsTable({ rows }: { rows: ParamsRow[] }) {
  const dash = (text: string | undefined) => (text && text !== '' ? text : '—');
  return (
    <table className="tv-kv-table tv-docs-params">
      <thead>
        <tr>
          <th>Name</th>
          <th>Value</th>
          <th>Description</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row, index) => (
          <tr key={index}>
            <td title={row.name}>
              {row.name}
              {row.required && <span className="tv-docs-required">*</span>}
              {row.type && <span className="tv-docs-type"> {row.type}</span>}
            </td>
            <td title={row.value}>{dash(row.value)}</td>
            <td title={row.description}>{dash(row.description)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

const asRows = (rows: KeyValue[], secret: (name: string) => boolean, required?: boolean): ParamsRow[] =>
  rows.map((row) => ({
    name: row.key,
    value: secret(row.key) ? maskSecret(row.value) : row.value ?? '',
    description: row.description,
    required: required ?? row.required,
    type: row.type,
  }));

const GRANT_LABELS: Record<string, string> = {
  authorization_code: 'Authorization Code',
  authorization_code_pkce: 'Authorization Code with PKCE',
  client_credentials: 'Client Credentials',
  password: 'Resource Owner Password',
  implicit: 'Implicit (deprecated)',
};

const CLIENT_STEPS = [
  'POST to the Token URL with your client_id and client_secret.',
  'The response contains an access_token. Store it securely.',
  'Add the token to each request: Authorization: Bearer <access_token>.',
  'Check expires_in and refresh the token before it expires.',
];
const REDIRECT_STEPS = [
  'Redirect the user to the Authorization URL with client_id, redirect_uri, and scope.',
  'After the user authorises, your redirect URI receives an authorization code.',
  'Exchange the code at the Token URL for an access_token and optionally a refresh_token.',
  'Include the token as Authorization: Bearer <access_token> on each request.',
  'Use the refresh_token to get a new access token silently when the current one expires.',
];

export function AuthDocs({ auth }: { auth: Auth | null | undefined }) {
  if (!auth || auth.type === 'none' || auth.type === 'inherit') return null;
  let body: ReactNode = null;
  if (auth.type === 'bearer') {
    const token = auth.bearer?.token ?? '';
    body = (
      <>
        <p>This API uses <strong>Bearer Token</strong> authentication. Include your token in the <code>Authorization</code> header of every request.</p>
        <DocsSection title="Header Format"><CodeBlock language="http" code={`Authorization: Bearer ${token ? maskSecret(token) : '<your-token>'}`} /></DocsSection>
        <DocsCallout>
          Keep your token secure — never expose it in client-side code or version control.
          {!token && ' Replace <your-token> with a valid token issued by the API provider.'}
        </DocsCallout>
      </>
    );
  } else if (auth.type === 'basic') {
    const user = auth.basic?.username || '<username>';
    body = (
      <>
        <p>This API uses <strong>HTTP Basic Authentication</strong>. Credentials are Base64-encoded as <code>username:password</code> and sent in the <code>Authorization</code> header on every request.</p>
        <DocsSection title="Header Format"><CodeBlock language="http" code={`Authorization: Basic <base64(${user}:<password>)>`} /></DocsSection>
        <DocsSection title="Example (cURL)"><CodeBlock language="bash" code={`curl -u "${user}:<password>" https://api.example.com/endpoint`} /></DocsSection>
        <DocsCallout tone="warning">Basic Auth transmits credentials with every request. Always use HTTPS to prevent credentials from being intercepted in transit.</DocsCallout>
      </>
    );
  } else if (auth.type === 'apikey') {
    const key = auth.apikey?.key || 'X-API-Key';
    const value = auth.apikey?.value ? maskSecret(auth.apikey.value) : '<your-api-key>';
    const inQuery = auth.apikey?.addTo === 'query';
    body = (
      <>
        <p>
          This API authenticates using an <strong>API Key</strong>.{' '}
          {inQuery ? <>Append the key as the <code>{key}</code> query parameter on every request URL.</> : <>Include the key in the <code>{key}</code> request header.</>}
        </p>
        {inQuery ? (
          <DocsSection title="Query Parameter Format"><CodeBlock language="http" code={`GET /endpoint?${key}=${value}`} /></DocsSection>
        ) : (
          <DocsSection title="Header Format"><CodeBlock language="http" code={`${key}: ${value}`} /></DocsSection>
        )}
        {inQuery ? (
          <DocsCallout tone="warning">Passing secrets in URLs is not recommended for production — the URL can be logged by servers or proxies. Use a header-based API key where possible.</DocsCallout>
        ) : (
          <DocsCallout>Treat your API key as a secret. Contact the API owner to obtain or rotate your key.</DocsCallout>
        )}
      </>
    );
  } else if (auth.type === 'oauth2') {
    const config = auth.oauth2Config;
    const grant = config ? GRANT_LABELS[config.grantType] ?? String(config.grantType) : 'Authorization Code';
    const rows: [string, string | undefined][] = config
      ? [
          ['Token URL', config.tokenUrl],
          ['Authorization URL', config.grantType === 'client_credentials' ? undefined : config.authorizationUrl],
          ['Client ID', config.clientId ? maskSecret(config.clientId) : undefined],
          ['Redirect URI', config.redirectUri],
          ['Scopes', config.scope],
          ['PKCE Method', config.codeChallengeMethod],
          ['Audience', config.audience],
        ]
      : [];
    const steps = config?.grantType === 'client_credentials' ? CLIENT_STEPS : REDIRECT_STEPS;
    body = (
      <>
        <p>This API uses <strong>OAuth 2.0</strong> with the {grant} flow. Once you obtain an access token, pass it in the <code>Authorization</code> header.</p>
        {config && (
          <DocsSection title="Configuration">
            <ParamsTable rows={rows.filter(([, v]) => v).map(([name, value]) => ({ name, value: value as string }))} />
          </DocsSection>
        )}
        <DocsSection title="How to Authenticate">
          <ol>{steps.map((step) => <li key={step}>{step}</li>)}</ol>
        </DocsSection>
        <DocsSection title="Authorized Request Header"><CodeBlock language="http" code="Authorization: Bearer <access_token>" /></DocsSection>
      </>
    );
  } else if (auth.type === 'oauth1') {
    const method = auth.oauth1?.signatureMethod;
    body = (
      <>
        <p>This API uses <strong>OAuth 1.0</strong> authentication. Each request must be individually signed using your consumer credentials.{method && ` The signature method is ${method}.`}</p>
        <DocsSection title="Credentials">
          <ParamsTable rows={[{ name: 'Consumer Key', value: maskSecret(auth.oauth1?.consumerKey) }, { name: 'Signature Method', value: method ?? '' }]} />
        </DocsSection>
        <DocsCallout tone="warning">OAuth 1.0 requires per-request signing. Use a library such as oauth-1.0a to generate the Authorization header — do not construct it manually.</DocsCallout>
      </>
    );
  }
  return (
    <section className="tv-docs-auth" data-testid="auth-docs">
      <h3>
        Authentication <span className="tv-docs-badge">{authTypeLabel(auth.type)}</span>
      </h3>
      {body}
    </section>
  );
}

export function RequestBodyDocs({ request }: { request: Request }) {
  const body = request.body;
  if (!body || body.type === 'none') return null;
  if (body.type === 'raw') return <DocsSection title={`Request Body (${body.subType})`}><CodeBlock language={body.subType} code={body.content ?? ''} /></DocsSection>;
  if (body.type === 'form-data' || body.type === 'x-www-form-urlencoded') {
    const rows = enabledRows(body.pairs);
    return (
      <DocsSection title={`Request Body (${body.type})`}>
        {rows.length > 0 && <ParamsTable rows={asRows(rows, isSecretField)} />}
      </DocsSection>
    );
  }
  if (body.type === 'graphql')
    return (
      <>
        <DocsSection title="GraphQL Query"><CodeBlock language="graphql" code={body.query ?? ''} /></DocsSection>
        {body.variables?.trim() && <DocsSection title="GraphQL Variables"><CodeBlock language="json" code={body.variables} /></DocsSection>}
      </>
    );
  return <DocsSection title="Request Body"><div>{body.fileName || 'Binary file'}</div></DocsSection>;
}

export const EndpointDocs = memo(function EndpointDocs({
  request,
  collectionAuth,
  offScreen = false,
}: {
  request: Request;
  collectionAuth?: Auth | null;
  offScreen?: boolean;
}) {
  const style = methodStyle(request.method);
  const method = (request.method || 'GET').toUpperCase();
  const path = (request.pathParams ?? []).filter((row) => (row.key ?? '').trim() !== '');
  const query = enabledRows(request.params);
  const headers = enabledRows(request.headers);
  const type = request.auth?.type ?? 'inherit';
  const inheritedNone = !collectionAuth || collectionAuth.type === 'none';
  return (
    <article className="tv-docs-endpoint" data-testid="endpoint-docs">
      <h3 className="tv-docs-endpoint-head">
        <span className={style.badge}>{method}</span> {request.name}
      </h3>
      {request.description?.trim() ? (
        <MarkdownView text={request.description} defer={offScreen} />
      ) : (
        <p className="tv-docs-muted">No description provided for this endpoint.</p>
      )}
      <DocsSection title="Request URL">
        <code className="tv-docs-url"><span className={style.text}>{method}</span> {request.url?.trim() ? request.url : '—'}</code>
      </DocsSection>
      {path.length > 0 && <DocsSection title="Path Parameters"><ParamsTable rows={asRows(path, () => false, true)} /></DocsSection>}
      {query.length > 0 && <DocsSection title="Query Parameters"><ParamsTable rows={asRows(query, isSecretField)} /></DocsSection>}
      {headers.length > 0 && <DocsSection title="Headers"><ParamsTable rows={asRows(headers, isSecretHeader)} /></DocsSection>}
      <RequestBodyDocs request={request} />
      {type === 'none' && <DocsSection title="Authorization"><p>This endpoint requires no authentication.</p></DocsSection>}
      {type === 'inherit' && inheritedNone && <DocsSection title="Authorization"><p>No authentication configured.</p></DocsSection>}
      {type !== 'none' && type !== 'inherit' && <AuthDocs auth={request.auth} />}
      <DocsSection title="Example (cURL)"><CodeBlock language="bash" code={buildDocsCurlSample(request, collectionAuth)} /></DocsSection>
    </article>
  );
});

export const FolderDocs = memo(function FolderDocs({ folder, depth }: { folder: Folder; depth: number }) {
  const count = collectAllRequests(folder).length;
  const Heading = depth === 0 ? 'h2' : 'h3';
  return (
    <Heading className="tv-docs-folder-head" style={{ marginLeft: depth * 12 }}>
      {folder.name} <span className="tv-docs-muted">{count} {count === 1 ? 'endpoint' : 'endpoints'}</span>
    </Heading>
  );
});

/** One row of the windowed reference: the collection's intro, a folder's heading or an endpoint. */
export type DocsRow =
  | { kind: 'intro' }
  | { kind: 'folder'; folder: Folder; depth: number }
  | { kind: 'endpoint'; request: Request; depth: number }
  | { kind: 'empty' };

/** The reference flattened in reading order: root endpoints, then each folder's endpoints before its sub-folders. */
export function docsRows(requests: Request[], folders: Folder[]): DocsRow[] {
  const rows: DocsRow[] = [{ kind: 'intro' }];
  for (const request of requests) rows.push({ kind: 'endpoint', request, depth: 0 });
  const walk = (folder: Folder, depth: number) => {
    rows.push({ kind: 'folder', folder, depth });
    for (const request of folder.requests ?? []) rows.push({ kind: 'endpoint', request, depth });
    for (const sub of folder.folders ?? []) walk(sub, depth + 1);
  };
  for (const folder of folders) walk(folder, 0);
  if (!rows.some((row) => row.kind === 'endpoint')) return [{ kind: 'intro' }, { kind: 'empty' }];
  return rows;
}

const rowKey = (row: DocsRow, index: number) =>
  row.kind === 'endpoint' ? 'r:' + row.request.id : row.kind === 'folder' ? 'f:' + row.folder.id : row.kind + index;

const NONE: never[] = [];

/**
 * The generated reference, windowed by endpoint: only the rows near the visible part are
 * mounted, each endpoint is memoised per record and the descriptions of rows off screen
 * render after the first paint, so a collection of thousands opens at once and a change
 * elsewhere on the page re-renders none of them.
 */
export const CollectionApiReference = memo(function CollectionApiReference({ collection }: { collection: Collection }) {
  const requests = collection.requests ?? NONE;
  const folders = collection.folders ?? NONE;
  const rows = useMemo(() => docsRows(requests, folders), [requests, folders]);
  const { description, auth } = collection;
  const renderRow = (index: number, { visible }: RowPlace) => {
    const row = rows[index];
    switch (row.kind) {
      case 'intro':
        return (
          <div className="tv-docs-intro">
            {description?.trim() ? (
              <MarkdownView text={description} defer={!visible} />
            ) : (
              <p className="tv-docs-muted">No description provided for this collection.</p>
            )}
            <AuthDocs auth={auth} />
          </div>
        );
      case 'empty':
        return <p className="tv-docs-muted">No endpoints in this collection yet.</p>;
      case 'folder':
        return <FolderDocs folder={row.folder} depth={row.depth} />;
      case 'endpoint':
        return (
          <div style={row.depth ? { marginLeft: (row.depth + 1) * 12 } : undefined}>
            <EndpointDocs request={row.request} collectionAuth={auth} offScreen={!visible} />
          </div>
        );
    }
  };
  return (
    <VirtualRows
      className="tv-docs-reference"
      testId="api-reference"
      count={rows.length}
      estimateSize={480}
      overscan={2}
      rowKey={(index) => rowKey(rows[index], index)}
      renderRow={renderRow}
    />
  );
});
