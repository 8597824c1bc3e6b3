import { lazy, Suspense, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'react-redux';
import { toast } from 'sonner';
import { AuthEditor } from '../editor/AuthEditor';
import { exportCollectionToFile } from '../importexport/export/exportFile';
import { ContextMenu } from '../shell/primitives/ContextMenu';
import { IconBox, IconLocked } from '../shell/icons';
import { VariablesTableEditor } from '../sidebar/VariablesTableEditor';
import { useAppDispatch } from '../store/hooks';
import { updateCollection } from '../store/slices/collectionsSlice';
import type { RootState } from '../store/store';
import type { Auth, Collection, OAuth2Config, Variable } from '../store/types';
import { CollectionApiReference } from './ApiReference';
import { DocsReadinessBadge } from './DocsReadinessBadge';
import { MarkdownDescriptionEditor } from './MarkdownDescriptionEditor';
import { CollectionNameField } from './CollectionNameField';
import './docs.css';

const GenerateSpecificationDialog = lazy(() =>
  import('../importexport/export/GenerateSpecificationDialog').then((m) => ({ default: m.GenerateSpecificationDialog })),
);

export const collectionPageTabs = [
  { id: 'overview', label: 'Overview' },
  { id: 'api-reference', label: 'Docs' },
  { id: 'auth', label: 'Authorization' },
  { id: 'variables', label: 'Variables' },
] as const;

export const OVERVIEW_PLACEHOLDER = 'Add a description… supports **markdown**, _italics_, `code`, and [links](url)';
const NO_AUTH: Auth = { type: 'none' };

const pageVariables = (variables: Variable[] | null | undefined): Variable[] =>
  (variables ?? []).map((v) => ({ ...v, enabled: v.enabled !== false, type: v.type ?? 'default' }));

export interface CollectionPageProps {
  collection: Collection;
  onClose: () => void;
  activeTab?: string;
  onActiveTabChange?: (tab: string) => void;
}

export function CollectionPage({ collection, activeTab, onActiveTabChange }: CollectionPageProps) {
  const dispatch = useAppDispatch();
  const store = useStore<RootState>();
  const [name, setName] = useState(collection.name);
  const [description, setDescription] = useState(collection.description ?? '');
  const [variables, setVariables] = useState(() => pageVariables(collection.variables));
  const [localTab, setLocalTab] = useState('overview');
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [generating, setGenerating] = useState(false);
  const exportRef = useRef<HTMLButtonElement>(null);

  // Another collection shown in the same page starts from its own record.
  useEffect(() => {
    setName(collection.name);
    setDescription(collection.description ?? '');
    setVariables(pageVariables(collection.variables));
    setMenu(null);
    setGenerating(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [collection.id]);

  const tab = activeTab ?? localTab;
  const chooseTab = (id: string) => {
    setLocalTab(id);
    onActiveTabChange?.(id);
  };
  const shown = useMemo(() => ({ ...collection, name, description }), [collection, name, description]);

  // Auth is written on the user's edit, merged into the stored auth of that moment:
  // a token refresh or a reload meanwhile is never overwritten by a stale copy.
  const editAuth = (change: (current: Auth) => Auth) => {
    const stored = store.getState().collections.collections.find((c) => c.id === collection.id);
    if (!stored) return;
    dispatch(updateCollection({ id: collection.id, auth: change(stored.auth ?? NO_AUTH) }));
  };
  const onOAuth2Config = (config: OAuth2Config) =>
    editAuth((auth) => ({
      ...auth,
      oauth2Config: config,
      ...(config.accessToken
        ? { oauth2: { accessToken: config.accessToken, tokenType: config.tokenType || 'Bearer', headerPrefix: config.headerPrefix } }
        : {}),
    }));

  const save = () => {
    const stored = store.getState().collections.collections.find((c) => c.id === collection.id);
    if (stored) {
      if (name !== stored.name || description !== (stored.description ?? ''))
        dispatch(updateCollection({ id: collection.id, name, description }));
      if (JSON.stringify(variables) !== JSON.stringify(pageVariables(stored.variables)))
        dispatch(updateCollection({ id: collection.id, variables }));
    }
    toast.success('Collection saved', { duration: 3000 });
  };

  const exportNow = async () => {
    try {
      const result = await exportCollectionToFile(shown);
      if (result.success) toast.success('Exported to ' + result.filePath, { duration: 3000 });
      else if (!('canceled' in result)) toast.error('Export failed: ' + (result.error || 'Unknown error'), { duration: 5000 });
    } catch (error) {
      toast.error('Export failed: ' + (error instanceof Error ? error.message : 'Unknown error'), { duration: 5000 });
    }
  };

  const toggleMenu = () => {
    if (menu) return setMenu(null);
    const rect = exportRef.current?.getBoundingClientRect();
    setMenu({ x: rect ? rect.right : 0, y: rect ? rect.bottom + 4 : 0 });
  };

  return (
    <div className="tv-collection-page" data-testid="collection-page">
      <header className="tv-collection-head">
        <IconBox size={18} />
        <CollectionNameField key={collection.id} name={name} onRename={setName} />
        <span className="tv-example-gap" />
        {tab === 'api-reference' && <DocsReadinessBadge collection={shown} />}
        <button type="button" ref={exportRef} className="tv-example-delete" title="Export options" onClick={toggleMenu}>
          Export
        </button>
        <button type="button" className="tv-example-delete tv-collection-save" title="Save collection" onClick={save}>
          Save
        </button>
      </header>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          align="right"
          onClose={() => setMenu(null)}
          items={[
            { label: 'Export Collection', action: () => void exportNow() },
            { label: 'Generate Specification', action: () => setGenerating(true) },
          ]}
        />
      )}
      <nav className="tv-collection-tabs" role="tablist">
        {collectionPageTabs.map((t) => (
          <button key={t.id} type="button" role="tab" aria-selected={tab === t.id} className={tab === t.id ? 'active' : ''} onClick={() => chooseTab(t.id)}>
            {t.label}
          </button>
        ))}
      </nav>
      <div className={tab === 'api-reference' ? 'tv-docs-view tv-docs-view-rows' : 'tv-docs-view'}>
        {tab === 'overview' && <MarkdownDescriptionEditor value={description} placeholder={OVERVIEW_PLACEHOLDER} onChange={setDescription} />}
        {tab === 'api-reference' && <CollectionApiReference collection={shown} />}
        {tab === 'auth' && (
          <>
            <p className="tv-docs-muted">This authorization method will be used for every request in this collection. You can override this per request.</p>
            <AuthEditor
              auth={collection.auth ?? NO_AUTH}
              allowInherit={false}
              onChangeType={(type) => editAuth((auth) => ({ ...auth, type }))}
              onChangeBasic={(basic) => editAuth((auth) => ({ ...auth, basic }))}
              onChangeBearer={(bearer) => editAuth((auth) => ({ ...auth, bearer }))}
              onChangeApiKey={(apikey) => editAuth((auth) => ({ ...auth, apikey }))}
              onChangeOAuth1={(oauth1) => editAuth((auth) => ({ ...auth, oauth1 }))}
              onChangeOAuth2={(oauth2) => editAuth((auth) => ({ ...auth, oauth2 }))}
              onChangeOAuth2Config={onOAuth2Config}
            />
          </>
        )}
        {tab === 'variables' && (
          <>
            <p className="tv-docs-muted">
              <IconLocked size={12} /> marks a variable as secret — value is masked and excluded from exports.
            </p>
            {variables.length === 0 && (
              <p className="tv-docs-muted">No collection variables yet. Click "+ Add Variable" to create one.</p>
            )}
            <VariablesTableEditor variables={variables} onChange={setVariables} />
          </>
        )}
      </div>
      {generating && (
        <Suspense fallback={null}>
          <GenerateSpecificationDialog collection={shown} onClose={() => setGenerating(false)} />
        </Suspense>
      )}
    </div>
  );
}
