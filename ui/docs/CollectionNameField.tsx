import { memo, useState } from 'react';
import { RenameInput } from './RenameInput';

/**
 * The collection page's name, renamed in place. Typing touches only the field:
 * nothing on the page re-renders until the rename ends.
 */
export const CollectionNameField = memo(function CollectionNameField({ name, onRename }: { name: string; onRename: (name: string) => void }) {
  const [editing, setEditing] = useState(false);
  if (!editing)
    return (
      <button type="button" className="tv-collection-name" title="Rename collection" onClick={() => setEditing(true)}>
        {name.trim() === '' ? 'Untitled Collection' : name}
      </button>
    );
  const commit = (typed: string) => {
    const trimmed = typed.trim();
    if (trimmed !== '') onRename(trimmed);
    setEditing(false);
  };
  return (
    <RenameInput label="Collection name" placeholder="Untitled Collection" initial={name} buttons onCommit={commit} onCancel={() => setEditing(false)} />
  );
});
