import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { CustomSelect } from '../../shell/primitives/CustomSelect';
import { useEscapeLayer } from '../../shell/primitives/escapeStack';
import type { KeyValue } from '../../store/types';

export const PARAM_TYPES = ['string', 'integer', 'number', 'boolean'] as const;
export const METADATA_WIDTH = 250;
const METADATA_GAP = 4;
const WINDOW_MARGIN = 8;

/** Closes on Escape and on a press outside both the popover and its button. */
function useDismiss(open: boolean, onClose: () => void, refs: RefObject<HTMLElement | null>[]) {
  useEscapeLayer(open, onClose);
  const latest = useRef(onClose);
  latest.current = onClose;
  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node;
      if (refs.some((ref) => ref.current?.contains(target))) return;
      // A press inside an open select menu of the popover belongs to it.
      if ((target as Element).closest?.('.tv-select-menu')) return;
      latest.current();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
}

export interface ColumnChoice {
  value: boolean;
  description: boolean;
}

export function ColumnTogglePopover({
  columns,
  onChange,
  onClose,
  anchorRef,
}: {
  columns: ColumnChoice;
  onChange: (next: ColumnChoice) => void;
  onClose: () => void;
  anchorRef: RefObject<HTMLElement | null>;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(true, onClose, [ref, anchorRef]);
  return (
    <div ref={ref} className="tv-popover tv-columns-popover" role="dialog" aria-label="Show columns" data-testid="kv-columns-popover">
      <div className="tv-popover-title">Show columns</div>
      <label className="tv-check">
        <input type="checkbox" checked={columns.value} onChange={(e) => onChange({ ...columns, value: e.target.checked })} />
        Value
      </label>
      <label className="tv-check">
        <input
          type="checkbox"
          checked={columns.description}
          onChange={(e) => onChange({ ...columns, description: e.target.checked })}
        />
        Description
      </label>
    </div>
  );
}

/** Where the metadata popover sits: under its button, kept inside the window. */
export function metadataPosition(anchor: { left: number; bottom: number }, viewportWidth: number): { left: number; top: number } {
  const maxLeft = viewportWidth - METADATA_WIDTH - WINDOW_MARGIN;
  return { left: Math.max(WINDOW_MARGIN, Math.min(anchor.left, maxLeft)), top: anchor.bottom + METADATA_GAP };
}

function Switch({ label, on, onToggle }: { label: string; on: boolean; onToggle: () => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      title={`${label}: ${on ? 'on' : 'off'}`}
      className={`tv-switch${on ? ' tv-switch-on' : ''}`}
      onClick={onToggle}
    >
      <span className="tv-switch-label">{label}</span>
      <span className="tv-switch-track" aria-hidden="true">
        <span className="tv-switch-thumb" />
      </span>
    </button>
  );
}

export function TypeMetadataPopover({
  row,
  anchorRef,
  onChange,
  onClose,
}: {
  row: KeyValue;
  anchorRef: RefObject<HTMLElement | null>;
  onChange: (changes: Partial<KeyValue>) => void;
  onClose: () => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  useDismiss(true, onClose, [ref, anchorRef]);
  useLayoutEffect(() => {
    const rect = anchorRef.current?.getBoundingClientRect();
    if (rect) setPosition(metadataPosition(rect, window.innerWidth));
  }, [anchorRef]);

  const content: ReactNode = (
    <div
      ref={ref}
      className="tv-popover tv-metadata-popover"
      role="dialog"
      aria-label="Type and metadata"
      data-testid="kv-metadata-popover"
      style={{ width: METADATA_WIDTH, left: position?.left ?? WINDOW_MARGIN, top: position?.top ?? 0 }}
    >
      <CustomSelect
        items={PARAM_TYPES.map((t) => ({ id: t, label: t }))}
        value={row.type ?? null}
        placeholder="Select type"
        includeNullOptionLabel={row.type ? 'Clear type' : undefined}
        align="start"
        showCheckmark
        onChange={(id) => onChange({ type: PARAM_TYPES.find((t) => t === id) })}
      />
      <Switch label="Required" on={!!row.required} onToggle={() => onChange({ required: !row.required })} />
      <Switch label="Deprecated" on={!!row.deprecated} onToggle={() => onChange({ deprecated: !row.deprecated })} />
    </div>
  );
  return createPortal(content, document.body);
}
