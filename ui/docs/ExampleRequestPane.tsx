import { useMemo } from 'react';
import { CodeEditor } from '../editor/CodeEditor';
import { ReadOnlyUrlInput } from '../requests/editor/UrlInput';
import type { HighlightMaps } from '../requests/editor/highlight';
import { redactUrl } from '../requests/redaction';
import { METHOD_BADGES, type MethodName } from '../shell/icons';
import type { KeyValue, Request, RequestBody, ResponseExample } from '../store/types';
import { CodeSnippetPanel } from './CodeSnippetPanel';
import { KeyValueTable, visibleRows } from './KeyValueTable';

const NO_VARIABLES: HighlightMaps = { env: {}, collection: {}, vaultKeys: new Set() };

function bodyOf(value: unknown): RequestBody {
  const body = value as RequestBody | null | undefined;
  return body && typeof body === 'object' && typeof body.type === 'string' ? body : { type: 'none' };
}

function rowsOf(value: unknown): KeyValue[] {
  if (Array.isArray(value)) return value as KeyValue[];
  if (value && typeof value === 'object')
    return Object.entries(value as Record<string, unknown>).map(([key, v], i) => ({ id: `h${i}`, key, value: String(v ?? ''), enabled: true }));
  return [];
}

/** The example's request in the shape the snippet generators take. */
export function exampleAsRequest(example: ResponseExample): Request {
  const r = example.request;
  return {
    id: example.id,
    name: example.name,
    method: r?.method ?? 'GET',
    url: r?.url ?? '',
    params: rowsOf(r?.params),
    headers: rowsOf(r?.headers),
    body: bodyOf(r?.body),
    auth: { type: 'none' } as Request['auth'],
  };
}

function rawLanguage(subType: string | undefined): string {
  return subType === 'json' || subType === 'xml' || subType === 'html' ? subType : 'text';
}

export function ExampleRequestPane({ example }: { example: ResponseExample; tabId: string }) {
  const request = example.request;
  const method = (request?.method ?? 'GET').toUpperCase();
  const colour = METHOD_BADGES[method as MethodName]?.colour;
  const body = bodyOf(request?.body);
  const snippetRequest = useMemo(() => exampleAsRequest(example), [example]);
  // The URL as sent can hold a query API key in clear.
  const shownUrl = request?.resolvedUrl ? redactUrl(request.resolvedUrl) : null;
  return (
    <div className="tv-example-pane" data-testid="example-request">
      <section className="tv-example-section">
        <h4>Request URL</h4>
        <div className="tv-example-url">
          <span className="tv-method" style={colour ? { color: colour } : undefined}>
            {method}
          </span>
          {shownUrl !== null ? (
            <span className="tv-example-url-text" title={shownUrl}>
              {shownUrl}
            </span>
          ) : (
            <ReadOnlyUrlInput value={request?.url ?? ''} maps={NO_VARIABLES} />
          )}
        </div>
      </section>
      {visibleRows(request?.params).length > 0 && (
        <section className="tv-example-section">
          <h4>Request Parameters</h4>
          <KeyValueTable pairs={request?.params} />
        </section>
      )}
      {visibleRows(request?.headers as never).length > 0 && (
        <section className="tv-example-section">
          <h4>Request Headers</h4>
          <KeyValueTable pairs={request?.headers as never} />
        </section>
      )}
      {body.type !== 'none' && (
        <section className="tv-example-section">
          <h4>
            {'Request Body · ' + body.type + (body.type === 'raw' ? ' / ' + (body.subType || 'text') : '')}
          </h4>
          {body.type === 'raw' && <CodeEditor value={body.content ?? ''} readOnly language={rawLanguage(body.subType)} />}
          {(body.type === 'form-data' || body.type === 'x-www-form-urlencoded') && <KeyValueTable pairs={body.pairs} />}
          {body.type === 'binary' && <div>{body.fileName || 'binary file'}</div>}
          {body.type === 'graphql' && <CodeEditor value={body.query ?? ''} readOnly language="text" />}
        </section>
      )}
      <section className="tv-example-section">
        <h4>Code Snippet</h4>
        <CodeSnippetPanel request={snippetRequest} />
      </section>
    </div>
  );
}
