import { memo } from 'react';
import { MarkdownDescriptionEditor } from '../../docs/MarkdownDescriptionEditor';
import { useStore } from 'react-redux';
import { useAppDispatch } from '../../store/hooks';
import { updateRequestInCollection } from '../../store/slices/collectionsSlice';
import { updateRequestInTab } from '../../store/slices/tabsSlice';
import type { RootState } from '../../store/store';
import { findCollectionOfRequest } from '../../store/tree';
import type { Tab } from '../../store/types';

export const DOCS_PLACEHOLDER = 'Document this endpoint… supports **markdown**, _italics_, `code`, and [links](url)';

/** The Docs sub-tab: the request's description, edited as markdown. */
function DocsPanelInner({ tab }: { tab: Tab }) {
  const dispatch = useAppDispatch();
  const store = useStore<RootState>();
  const onChange = (description: string) => {
    const state = store.getState();
    const current = state.tabs.tabsById[tab.id];
    if (!current) return;
    const id = current.requestId ?? current.request.id;
    if (findCollectionOfRequest(state.collections.collections, id)) {
      // The tab's other unsaved edits go into the collection with the description.
      dispatch(updateRequestInCollection({ ...current.request, id, description }));
    } else {
      dispatch(updateRequestInTab({ tabId: tab.id, changes: { description } }));
    }
  };
  return (
    <div className="tv-docs-panel" data-testid="docs-panel">
      <MarkdownDescriptionEditor value={tab.request.description ?? ''} placeholder={DOCS_PLACEHOLDER} onChange={onChange} />
    </div>
  );
}

export const DocsPanel = memo(DocsPanelInner);
