import './requestEditor.css';
import { memo, useEffect, useRef, useState } from 'react';
import { IconCheck, IconEnvironment, createSvgIcon, graphqlLogoSvg } from '../../shell/icons';
import { useEscapeLayer } from '../../shell/primitives/escapeStack';
import { saveTabToCollection } from '../../shell/app/saveTab';
import { useStore } from 'react-redux';
import { useAppDispatch, useAppSelector } from '../../store/hooks';
import { selectCollections } from '../../store/selectors';
import { renameRequest } from '../../store/slices/collectionsSlice';
import { setRequestType } from '../../store/slices/tabsSlice';
import { findRequestPath } from '../../store/tree';
import type { RequestType, Tab } from '../../store/types';
import type { RootState } from '../../store/store';
import { SaveRequestDialog } from './SaveRequestDialog';
import { useSendKeys } from './useSendKeys';

const GraphQLIcon = createSvgIcon(graphqlLogoSvg, 'GraphQLTypeIcon');

export const REQUEST_TYPES: readonly { id: RequestType; label: string; Icon: typeof IconEnvironment }[] = [
  { id: 'rest', label: 'HTTP', Icon: IconEnvironment },
  { id: 'graphql', label: 'GraphQL', Icon: GraphQLIcon },
];

function RequestTypeSwitch({ tab }: { tab: Tab }) {
  const dispatch = useAppDispatch();
  const [open, setOpen] = useState(false);
  const wrapRef = useRef<HTMLDivElement>(null);
  const current = tab.request.requestType ?? 'rest';
  const entry = REQUEST_TYPES.find((t) => t.id === current) ?? REQUEST_TYPES[0];
  useEscapeLayer(open, () => setOpen(false));
  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      if (!wrapRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  return (
    <div ref={wrapRef} className="tv-type-switch">
      <button
        type="button"
        className="tv-icon-button"
        aria-label={`Request type: ${entry.label}`}
        title={entry.label}
        aria-haspopup="menu"
        aria-expanded={open}
        data-testid="request-type-button"
        onClick={() => setOpen((o) => !o)}
      >
        <entry.Icon size={14} />
      </button>
      {open && (
        <div className="tv-type-menu" role="menu">
          {REQUEST_TYPES.map((type) => (
            <button
              key={type.id}
              type="button"
              role="menuitemradio"
              aria-checked={type.id === current}
              className="tv-type-option"
              onClick={() => {
                setOpen(false);
                if (type.id !== current) dispatch(setRequestType({ tabId: tab.id, type: type.id }));
              }}
            >
              <type.Icon size={13} />
              <span>{type.label}</span>
              {type.id === current && <IconCheck size={12} />}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function RequestName({ tab }: { tab: Tab }) {
  const dispatch = useAppDispatch();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  const name = tab.request.name ?? tab.name;
  const id = tab.requestId ?? tab.request.id;

  const commit = () => {
    setEditing(false);
    const next = draft.trim();
    if (next && next !== name) dispatch(renameRequest({ id, name: next }));
  };

  if (!editing) {
    return (
      <button
        type="button"
        className="tv-request-name"
        title={`${name} — click to rename`}
        data-testid="request-name"
        onClick={() => {
          setDraft(name);
          setEditing(true);
        }}
      >
        {name}
      </button>
    );
  }
  return (
    <input
      className="tv-input tv-request-name-input"
      aria-label="Request name"
      data-testid="request-name-input"
      value={draft}
      size={Math.max(4, draft.length + 1)}
      autoFocus
      onChange={(event) => setDraft(event.target.value)}
      onBlur={commit}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          commit();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          event.stopPropagation();
          setEditing(false);
        }
      }}
    />
  );
}

function RequestHeaderInner({ tab }: { tab: Tab }) {
  const dispatch = useAppDispatch();
  const store = useStore<RootState>();
  const collections = useAppSelector(selectCollections);
  const [saving, setSaving] = useState(false);
  const path = findRequestPath(collections, tab.requestId ?? tab.request.id);
  const onKeyDown = useSendKeys(tab.id);

  const save = () => {
    const outcome = saveTabToCollection(dispatch, store.getState(), tab.id);
    if (outcome === 'no-collection') setSaving(true);
  };

  return (
    <div className="tv-request-header" data-testid="request-header" onKeyDown={onKeyDown}>
      <RequestTypeSwitch tab={tab} />
      <nav className="tv-breadcrumb" aria-label="Request location">
        {path?.split(' › ').map((part, index) => (
          <span key={index} className="tv-breadcrumb-part">
            {part}
            <span className="tv-breadcrumb-sep" aria-hidden="true">
              ›
            </span>
          </span>
        ))}
        <RequestName tab={tab} />
      </nav>
      <span className="tv-fill" />
      <button
        type="button"
        className="tv-button"
        title="Save request"
        aria-label="Save request"
        data-testid="save-button"
        disabled={!tab.isDirty}
        onClick={save}
      >
        Save
      </button>
      {saving && <SaveRequestDialog tabId={tab.id} onClose={() => setSaving(false)} />}
    </div>
  );
}

/** The tab header: request type, location, name and Save. */
export const RequestHeader = memo(RequestHeaderInner, (a, b) => {
  const ra = a.tab.request;
  const rb = b.tab.request;
  return (
    a.tab.id === b.tab.id &&
    a.tab.isDirty === b.tab.isDirty &&
    a.tab.requestId === b.tab.requestId &&
    ra.id === rb.id &&
    ra.name === rb.name &&
    ra.requestType === rb.requestType
  );
});
