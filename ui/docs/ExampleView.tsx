import { lazy, Suspense, useMemo, useState } from 'react';
import { Group, Panel, Separator } from 'react-resizable-panels';
import { toast } from 'sonner';
import { IconExample } from '../shell/icons';
import { useAppDispatch } from '../store/hooks';
import { deleteResponseExample, renameResponseExample } from '../store/slices/collectionsSlice';
import { closeTab } from '../store/slices/tabsSlice';
import type { ResponseRecord, Tab } from '../store/types';
import { IconTrash } from './docsIcons';
import { ExampleRequestPane } from './ExampleRequestPane';
import { RenameInput } from './RenameInput';
import { useExampleById } from './useExampleById';
import './docs.css';

const ResponseViewer = lazy(() => import('../response/ResponseViewer').then((m) => ({ default: m.ResponseViewer })));

/** The save time in the local format; nothing when it is missing or not a time. */
export function savedAtText(savedAt: unknown): string {
  if (typeof savedAt !== 'number' || !Number.isFinite(savedAt)) return '';
  const date = new Date(savedAt);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleString();
}

export function ExampleView({ tab }: { tab: Tab }) {
  const dispatch = useAppDispatch();
  const example = useExampleById(tab.requestId, tab.exampleId);
  const [renaming, setRenaming] = useState(false);
  const responseTab = useMemo(
    () => (example ? ({ ...tab, response: example.response as ResponseRecord } as Tab) : tab),
    [tab, example],
  );
  if (!example || !tab.requestId || !tab.exampleId) return <div className="tv-docs-missing">Example not found.</div>;
  const requestId = tab.requestId;
  const exampleId = tab.exampleId;

  const commitRename = (typed: string) => {
    const name = typed.trim();
    setRenaming(false);
    if (name !== '' && name !== example.name) dispatch(renameResponseExample({ requestId, exampleId, name }));
  };
  const remove = () => {
    dispatch(deleteResponseExample({ requestId, exampleId }));
    dispatch(closeTab(tab.id));
    toast.success('Example deleted');
  };
  const time = savedAtText(example.savedAt);
  return (
    <div className="tv-example" data-testid="example-view">
      <div className="tv-example-head">
        <IconExample size={16} />
        {!renaming ? (
          <span className="tv-example-name" title="Click to rename" onClick={() => setRenaming(true)}>
            {example.name}
          </span>
        ) : (
          <RenameInput
            className="tv-example-name-input"
            label="Example name"
            initial={example.name}
            onCommit={commitRename}
            onCancel={() => setRenaming(false)}
          />
        )}
        {time && <span className="tv-example-time">{time}</span>}
        <span className="tv-example-gap" />
        <button type="button" className="tv-example-delete" title="Delete" onClick={remove}>
          <IconTrash size={14} /> Delete
        </button>
      </div>
      <Group orientation="horizontal" className="tv-fill">
        <Panel id="example-request" defaultSize="50%" minSize="20%" className="tv-panel-fill">
          <ExampleRequestPane example={example} tabId={tab.id} />
        </Panel>
        <Separator className="tv-split-handle" />
        <Panel id="example-response" minSize="20%" className="tv-panel-fill">
          <Suspense fallback={null}>
            <ResponseViewer tab={responseTab} bare hideSaveExample />
          </Suspense>
        </Panel>
      </Group>
    </div>
  );
}
