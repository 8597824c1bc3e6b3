import { memo, type MouseEvent, type Ref } from 'react';
import { IconBox, IconClose, IconExample, IconFolder, IconLocked, IconWorkspace } from '../icons';
import { RequestMethodIcon } from '../primitives/MethodIcon';

export type TabGlyph =
  | { kind: 'vault' | 'manage-workspace' | 'collection' | 'folder' | 'example' }
  | { kind: 'request'; method: string; requestType?: string };

export interface TabEntryProps {
  tabKey: string;
  label: string;
  glyph: TabGlyph;
  active: boolean;
  dirty?: boolean;
  entryRef: Ref<HTMLDivElement>;
  onSelect: (key: string) => void;
  onMenu: (key: string, event: MouseEvent) => void;
  onClose: (key: string) => void;
}

function Glyph({ glyph }: { glyph: TabGlyph }) {
  switch (glyph.kind) {
    case 'vault':
      return <IconLocked size={12} />;
    case 'manage-workspace':
      return <IconWorkspace size={12} />;
    case 'collection':
      return <IconBox size={12} />;
    case 'folder':
      return <IconFolder size={12} />;
    case 'example':
      return <IconExample size={12} />;
    default:
      return <RequestMethodIcon method={glyph.method} requestType={glyph.requestType} compact />;
  }
}

const sameGlyph = (a: TabGlyph, b: TabGlyph) =>
  a.kind === b.kind && (a.kind !== 'request' || b.kind !== 'request' || (a.method === b.method && a.requestType === b.requestType));

/**
 * One entry of the tab strip. Its props are plain values and callbacks that
 * take the key, so an entry draws again only when its own tab changed: closing
 * one of 200 tabs, or opening a dialog, leaves the others alone.
 */
export const TabEntry = memo(
  function TabEntry({ tabKey, label, glyph, active, dirty, entryRef, onSelect, onMenu, onClose }: TabEntryProps) {
    return (
      <div
        ref={entryRef}
        role="tab"
        aria-selected={active}
        className={active ? 'tv-tab tv-tab-active' : 'tv-tab'}
        data-testid="tab-entry"
        data-tab-key={tabKey}
        title={label}
        onClick={() => onSelect(tabKey)}
        onContextMenu={(event) => {
          event.preventDefault();
          onMenu(tabKey, event);
        }}
      >
        <Glyph glyph={glyph} />
        <span className="tv-tab-name">{label}</span>
        {dirty && <span className="tv-tab-dirty" aria-label="Unsaved changes" />}
        <button
          type="button"
          className="tv-tab-close"
          aria-label="Close tab"
          onClick={(event) => {
            event.stopPropagation();
            onClose(tabKey);
          }}
        >
          <IconClose size={10} />
        </button>
      </div>
    );
  },
  (a, b) =>
    a.tabKey === b.tabKey &&
    a.label === b.label &&
    a.active === b.active &&
    a.dirty === b.dirty &&
    a.entryRef === b.entryRef &&
    a.onSelect === b.onSelect &&
    a.onMenu === b.onMenu &&
    a.onClose === b.onClose &&
    sameGlyph(a.glyph, b.glyph),
);
