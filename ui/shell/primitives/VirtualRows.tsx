// A windowed list: only the rows near the visible part are mounted, each
// measured as it renders, so rows of any height scroll smoothly by thousands.
import { useVirtualizer } from '@tanstack/react-virtual';
import { useRef, type ReactNode } from 'react';

/** What a row knows of where it is: `visible` while any of it is inside the viewport. */
export interface RowPlace {
  visible: boolean;
}

export interface VirtualRowsProps {
  count: number;
  estimateSize: number;
  rowKey: (index: number) => string;
  renderRow: (index: number, place: RowPlace) => ReactNode;
  /** Rows mounted beyond each edge of the viewport; tall rows want few. */
  overscan?: number;
  className?: string;
  testId?: string;
}

/** Rows shown before the first measurement, or where nothing is laid out at all. */
const UNMEASURED_ROWS = 30;

// Until the list is laid out, the window's size stands in for its own, so the
// first render mounts about a screenful rather than the unmeasured fallback.
const windowRect = () =>
  typeof window === 'undefined' ? { width: 0, height: 0 } : { width: window.innerWidth, height: window.innerHeight };

export function VirtualRows({ count, estimateSize, rowKey, renderRow, overscan = 8, className, testId }: VirtualRowsProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => estimateSize,
    overscan,
    getItemKey: rowKey,
    initialRect: windowRect(),
  });
  const measured = virtualizer.getVirtualItems();
  const range = virtualizer.range;
  const items =
    measured.length > 0 || count === 0
      ? measured
      : Array.from({ length: Math.min(count, UNMEASURED_ROWS) }, (_, index) => ({ index, start: index * estimateSize, key: rowKey(index) }));
  // Without a measured range nothing is known to be off screen.
  const visible = (index: number) => !range || measured.length === 0 || (index >= range.startIndex && index <= range.endIndex);
  return (
    <div className={['tv-virtual-rows', className].filter(Boolean).join(' ')} ref={scrollRef} data-testid={testId}>
      <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
        {items.map((item) => (
          <div
            key={item.key}
            data-index={item.index}
            ref={virtualizer.measureElement}
            style={{ position: 'absolute', top: 0, left: 0, right: 0, transform: `translateY(${item.start}px)` }}
          >
            {renderRow(item.index, { visible: visible(item.index) })}
          </div>
        ))}
      </div>
    </div>
  );
}
