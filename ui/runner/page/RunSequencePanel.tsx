import { MethodIcon } from '../../shell/primitives';
import { DragHandle, SortableList } from '../../sidebar/SortableList';
import type { Collection } from '../../store/types';
import { moveSequenceItem, resetSequenceOrder } from '../sequenceState';
import type { RunSequenceItem } from '../types';

export interface RunSequencePanelProps {
  collection: Collection | null;
  items: RunSequenceItem[];
  onItemsChange: (items: RunSequenceItem[]) => void;
  disabled: boolean;
}

export function RunSequencePanel({ collection, items, onItemsChange, disabled }: RunSequencePanelProps) {
  if (!collection) return <div className="tv-runner-empty">Select a collection to configure the run sequence</div>;
  if (items.length === 0) return <div className="tv-runner-empty">No requests found in this collection</div>;
  const enabled = items.filter((item) => item.enabled).length;
  const setAll = (on: boolean) => onItemsChange(items.map((item) => ({ ...item, enabled: on })));
  return (
    <div className="tv-runner-sequence" data-testid="run-sequence-panel-body">
      <div className="tv-runner-panel-head">
        <span>
          Run Sequence ({enabled}/{items.length})
        </span>
        <span className="tv-runner-head-actions">
          <button type="button" title="Select all" disabled={disabled} onClick={() => setAll(true)}>
            ☑
          </button>
          <button type="button" title="Deselect all" disabled={disabled} onClick={() => setAll(false)}>
            ☐
          </button>
          <button type="button" title="Reset order" disabled={disabled} onClick={() => onItemsChange(resetSequenceOrder(items))}>
            ↺
          </button>
        </span>
      </div>
      <fieldset disabled={disabled} className="tv-runner-sequence-list">
        <SortableList
          items={items}
          onReorder={(moved, target) => onItemsChange(moveSequenceItem(items, moved, target))}
          rowClassName="tv-runner-sequence-row"
          overlay
          renderItem={(item) => {
            const label = item.request.name || item.request.url;
            return (
              <>
                <span className="tv-runner-position">{items.indexOf(item) + 1}</span>
                <DragHandle />
                <input
                  type="checkbox"
                  checked={item.enabled}
                  aria-label={`${item.enabled ? 'Disable' : 'Enable'} ${label}`}
                  onChange={() => onItemsChange(items.map((other) => (other.id === item.id ? { ...other, enabled: !other.enabled } : other)))}
                />
                {item.folderPath.map((name, index) => (
                  <span key={index} className="tv-runner-folder" title={name} aria-hidden="true">
                    📁
                  </span>
                ))}
                <MethodIcon method={item.request.method} />
                <span className={item.enabled ? 'tv-runner-name' : 'tv-runner-name tv-runner-struck'}>{label}</span>
              </>
            );
          }}
        />
      </fieldset>
    </div>
  );
}
