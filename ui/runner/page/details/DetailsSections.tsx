// The non-body tabs of a run result's details: headers, the request body and
// the pre-request script's logs.
import { useState, type ReactNode } from 'react';
import { CodeEditor } from '../../../editor/CodeEditor';
import { buildRequestHeaders, mergeHeaders } from '../../../requests/builders';
import { autoHeaderRows } from '../../../requests/editor/autoHeaders';
import { resolveVariables } from '../../../requests/variables';
import { headerValueText } from '../../../response';
import type { Environment, PreRequestScriptResult, Request, ResponseRecord, Settings, Variable } from '../../../store/types';

export interface ResolveScope {
  environment: Environment | null;
  collectionVariables: Variable[] | null;
  settings: Pick<Settings, 'sendNoCacheHeader' | 'sendUuidTokenHeader'>;
}

function Section({ title, children, empty }: { title: string; children: ReactNode; empty: boolean }) {
  const [open, setOpen] = useState(true);
  return (
    <section className="tv-runner-section" data-testid={`details-section-${title}`}>
      <button type="button" className="tv-runner-section-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? '▾' : '▸'} {title}
      </button>
      {open && (empty ? <div className="tv-runner-section-empty">No {title.toLowerCase()}</div> : children)}
    </section>
  );
}

function NameValueRows({ rows }: { rows: [string, string][] }) {
  return (
    <table className="tv-runner-preview-table">
      <tbody>
        {rows.map(([name, value], index) => (
          <tr key={`${index}-${name}`}>
            <td>{name}</td>
            <td>{value}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

/** The request's own header rows (enabled or not), else its built headers; automatic ones merged under them. */
export function requestHeaderRows(request: Request, scope: ResolveScope): [string, string][] {
  const named = (request.headers ?? []).filter((row) => row && row.key);
  const own: Record<string, string> | [string, string][] =
    named.length > 0 ? named.map((row) => [row.key, row.value ?? ''] as [string, string]) : Object.entries(buildRequestHeaders(request, scope.environment, scope.collectionVariables));
  const automatic = Object.fromEntries(autoHeaderRows(named, scope.settings).map((row) => [row.name, row.value]));
  // Disabled rows are listed too, so they cannot go through the merge, which keeps one value per name.
  if (named.length > 0) {
    const names = new Set(named.map((row) => row.key.toLowerCase()));
    return [...Object.entries(automatic).filter(([name]) => !names.has(name.toLowerCase())), ...(own as [string, string][])];
  }
  return Object.entries(mergeHeaders(automatic, Object.fromEntries(own as [string, string][])));
}

export function HeadersSections({ request, response, scope }: { request: Request; response: ResponseRecord; scope: ResolveScope }) {
  const url = resolveVariables(request.url ?? '', scope.environment, scope.collectionVariables);
  const general: [string, string][] = [
    ['URL:', url],
    ['Method:', request.method || 'N/A'],
    ['Status Code:', `${response.status} ${response.statusText ?? ''}`.trim()],
  ];
  const requestRows = requestHeaderRows(request, scope);
  const responseRows = Object.entries(response.headers ?? {}).map(([name, value]) => [name, headerValueText(value)] as [string, string]);
  return (
    <div className="tv-runner-sections">
      <Section title="General" empty={false}>
        <NameValueRows rows={general} />
      </Section>
      <Section title="Request Headers" empty={requestRows.length === 0}>
        <NameValueRows rows={requestRows} />
      </Section>
      <Section title="Response Headers" empty={responseRows.length === 0}>
        <NameValueRows rows={responseRows} />
      </Section>
    </div>
  );
}

const NO_BODY = "This request doesn't have a body";

export function RequestBodyPane({ request }: { request: Request }) {
  const [wrap, setWrap] = useState(true);
  const body = request.body;
  if (!body || body.type === 'none') return <div className="tv-resp-empty-note">{NO_BODY}</div>;
  if (body.type === 'form-data' || body.type === 'x-www-form-urlencoded') {
    const pairs = (body.pairs ?? []).filter((pair) => pair && pair.enabled !== false);
    if (pairs.length === 0) return <div className="tv-resp-empty-note">{NO_BODY}</div>;
    return (
      <table className="tv-runner-preview-table" data-testid="request-body-pairs">
        <thead>
          <tr>
            <th>Key</th>
            <th>Value</th>
          </tr>
        </thead>
        <tbody>
          {pairs.map((pair, index) => (
            <tr key={index}>
              <td>{pair.key}</td>
              <td>{pair.value}</td>
            </tr>
          ))}
        </tbody>
      </table>
    );
  }
  if (body.type === 'binary') return <div className="tv-resp-empty-note">Binary file: {body.fileName || 'No file selected'}</div>;
  const text = body.type === 'raw' ? body.content : body.type === 'graphql' ? body.query : '';
  if (!text) return <div className="tv-resp-empty-note">{NO_BODY}</div>;
  const language = body.type === 'raw' && (body.subType === 'json' || body.subType === 'xml' || body.subType === 'html') ? body.subType : 'text';
  return (
    <div className="tv-runner-request-body">
      <div className="tv-resp-toolbar" role="toolbar" aria-label="Request body">
        <button type="button" className="tv-resp-tool" title={wrap ? 'Unwrap lines' : 'Wrap lines'} onClick={() => setWrap(!wrap)}>
          Wrap
        </button>
      </div>
      <CodeEditor value={text} readOnly wrap={wrap} language={language} testId="run-request-body" ariaLabel="Request body" />
    </div>
  );
}

export function PreRequestLogs({ result }: { result: PreRequestScriptResult | undefined }) {
  const logs = result?.logs ?? [];
  if (!result?.scriptError && logs.length === 0) return <div className="tv-resp-empty-note">No pre-request logs.</div>;
  return (
    <div className="tv-runner-pre" data-testid="pre-request-logs">
      {result?.scriptError && <div className="tv-runner-fail">Script error: {result.scriptError}</div>}
      {logs.map((line, index) => (
        <div key={index}>{line}</div>
      ))}
    </div>
  );
}
