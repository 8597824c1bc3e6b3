import { memo, useState } from 'react';
import { IconCheck, IconClose } from '../shell/icons';
import { RenameInput } from './RenameInput';

/**
 * The collection page's name, renamed in place. The typed text lives here, so a
 * keystroke re-renders this field alone and never the page's reference below it.
 */
export const CollectionNameField = memo(function CollectionNameField({ name, onRename }: { name: string; onRename: (name: string) => void }) {
  const [typed, setTyped] = useState<string | null>(null);
  const commit = () => {
    if (typed === null) return;
    const trimmed = typed.trim();
    if (trimmed !== '') onRename(trimmed);
    setTyped(null);
  };
  const cancel = () => setTyped(null);
  if (typed === null)
    return (
      <button type="button" className="tv-collection-name" title="Rename collection" onClick={() => setTyped(name)}>
        {name.trim() === '' ? 'Untitled Collection' : name}
      </button>
    );
  return (
    <span className="tv-collection-rename">
      <RenameInput label="Collection name" placeholder="Untitled Collection" value={typed} onChange={setTyped} onCommit={commit} onCancel={cancel} />
      <button type="button" title="Save" aria-label="Save" onMouseDown={(e) => e.preventDefault()} onClick={commit}>
        <IconCheck size={14} />
      </button>
      <button type="button" title="Cancel" aria-label="Cancel" onMouseDown={(e) => e.preventDefault()} onClick={cancel}>
        <IconClose size={14} />
      </button>
    </span>
  );
});
