import { lazy, memo, Suspense, useCallback, useState } from 'react';
import { toast } from 'sonner';
import { CustomSelect } from '../shell/primitives/CustomSelect';
import { useAppDispatch } from '../store/hooks';
import { setRawBodySubType, setRequestBodyType, updateRequestBody } from '../store/slices/tabsSlice';
import type { RawBodySubType, RequestBody, RequestBodyType, Tab } from '../store/types';
import { KeyValueEditor } from '../requests/editor/KeyValueEditor';
import { useRequestLookups } from '../requests/editor/variableLookups';
import { BinaryFilePicker } from './BinaryFilePicker';
import { formatRawBody, FORMATTABLE_SUBTYPES } from './bodyFormat';
import { CodeEditor } from './CodeEditor';

export const BODY_TYPES: readonly { id: RequestBodyType; label: string }[] = [
  { id: 'none', label: 'none' },
  { id: 'form-data', label: 'form-data' },
  { id: 'x-www-form-urlencoded', label: 'x-www-form-urlencoded' },
  { id: 'raw', label: 'raw' },
  { id: 'binary', label: 'binary' },
  { id: 'graphql', label: 'GraphQL' },
];

export const RAW_SUBTYPES: readonly { id: RawBodySubType; label: string }[] = [
  { id: 'text', label: 'Text' },
  { id: 'json', label: 'JSON' },
  { id: 'html', label: 'HTML' },
  { id: 'xml', label: 'XML' },
];

export const RAW_PLACEHOLDERS: Readonly<Record<RawBodySubType, string>> = {
  json: '{\n  "key": "value"\n}',
  xml: '<root>\n  <item>value</item>\n</root>',
  html: '<div>HTML body</div>',
  text: 'Enter request body',
};

// The GraphQL query editor comes with the first GraphQL body shown.
const GraphQLQueryEditor = lazy(() => import('../graphql').then((m) => ({ default: m.GraphQLQueryEditor })));

const RAW_LANGUAGE: Readonly<Record<RawBodySubType, string>> = { text: 'text', json: 'json', html: 'html', xml: 'xml' };

/** True when the body carries something to send; drives the Body sub-tab's dot. */
export function bodyHasContent(body: RequestBody | undefined): boolean {
  switch (body?.type) {
    case 'raw':
      return (body.content ?? '').trim() !== '';
    case 'form-data':
    case 'x-www-form-urlencoded':
      return (body.pairs ?? []).some((pair) => pair.enabled !== false && (pair.key ?? '').trim() !== '');
    case 'binary':
      return !!(body.fileName || body.dataBase64);
    default:
      return false;
  }
}

function FormBodyEditor({ tab, title }: { tab: Tab; title: string }) {
  const lookups = useRequestLookups(tab.requestId ?? tab.request.id);
  const body = tab.request.body;
  const pairs = body.type === 'form-data' || body.type === 'x-www-form-urlencoded' ? body.pairs : [];
  return <KeyValueEditor tabId={tab.id} type="formData" typeLabel={title} rows={pairs ?? []} lookups={lookups} />;
}

function BodyEditorInner({ tab }: { tab: Tab }) {
  const dispatch = useAppDispatch();
  const tabId = tab.id;
  const body = tab.request.body ?? { type: 'none' };
  const [wrap, setWrap] = useState(false);
  const subType: RawBodySubType = body.type === 'raw' ? (body.subType ?? 'text') : 'text';

  const onContent = useCallback((content: string) => dispatch(updateRequestBody({ tabId, content })), [dispatch, tabId]);

  const autoFormat = () => {
    if (body.type !== 'raw') return;
    const outcome = formatRawBody(subType, body.content ?? '');
    if (outcome.kind === 'formatted') {
      dispatch(updateRequestBody({ tabId, content: outcome.text }));
      toast.success('Body formatted');
    } else if (outcome.kind === 'unchanged') {
      toast('No changes made');
    } else {
      toast.error('Failed to format body');
    }
  };

  let content;
  switch (body.type) {
    case 'form-data':
      content = <FormBodyEditor tab={tab} title="Form Data" />;
      break;
    case 'x-www-form-urlencoded':
      content = <FormBodyEditor tab={tab} title="x-www-form-urlencoded" />;
      break;
    case 'raw':
      content = (
        <div className="tv-editor-fill">
          <CodeEditor
            value={body.content ?? ''}
            onChange={onContent}
            language={RAW_LANGUAGE[subType]}
            wrap={wrap}
            placeholderText={RAW_PLACEHOLDERS[subType]}
            testId="body-editor"
          />
        </div>
      );
      break;
    case 'binary':
      content = <BinaryFilePicker tabId={tabId} fileName={body.fileName} />;
      break;
    case 'graphql':
      content = (
        <div className="tv-editor-fill">
          <Suspense fallback={null}>
            <GraphQLQueryEditor tabId={tabId} query={body.query ?? ''} variables={body.variables ?? ''} endpointUrl={tab.request.url ?? ''} />
          </Suspense>
        </div>
      );
      break;
    default:
      content = <p className="tv-muted tv-body-none">This request does not have a body.</p>;
  }

  return (
    <div className="tv-body-editor" data-testid="body-editor-panel">
      <div className="tv-editor-toolbar">
        <div className="tv-body-types" role="radiogroup" aria-label="Body type">
          {BODY_TYPES.map((type) => (
            <button
              key={type.id}
              type="button"
              role="radio"
              aria-checked={body.type === type.id}
              className={`tv-body-type${body.type === type.id ? ' tv-body-type-active' : ''}`}
              data-testid={`body-type-${type.id}`}
              onClick={() => {
                if (body.type !== type.id) dispatch(setRequestBodyType({ tabId, type: type.id }));
              }}
            >
              {type.label}
            </button>
          ))}
        </div>
        {body.type === 'raw' && (
          <>
            <span className="tv-muted">/</span>
            <span data-testid="raw-subtype-select">
              <CustomSelect
                items={RAW_SUBTYPES.map((s) => ({ id: s.id, label: s.label }))}
                value={subType}
                align="start"
                showCheckmark
                onChange={(id) => {
                  const next = RAW_SUBTYPES.find((s) => s.id === id);
                  if (next && next.id !== subType) dispatch(setRawBodySubType({ tabId, subType: next.id }));
                }}
              />
            </span>
            <span className="tv-fill" />
            <button type="button" className="tv-link-button" data-testid="body-wrap" onClick={() => setWrap((w) => !w)}>
              {wrap ? 'Unwrap lines' : 'Wrap lines'}
            </button>
            {FORMATTABLE_SUBTYPES.includes(subType) && (
              <button type="button" className="tv-link-button" data-testid="body-auto-format" onClick={autoFormat}>
                Auto format
              </button>
            )}
          </>
        )}
      </div>
      <div className="tv-body-content">{content}</div>
    </div>
  );
}

/** The Body sub-tab. */
export const BodyEditor = memo(BodyEditorInner);
