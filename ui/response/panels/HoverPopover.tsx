import { useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { TOOLTIP_CLOSE_DELAY_MS, useHoverOpen } from '../../editor/Tooltip';

/** Distance a popover keeps from the window's right edge. */
export const EDGE_GAP_PX = 8;

export interface Box {
  left: number;
  right: number;
  bottom: number;
}

/** Below the trigger, left edges aligned; right edges aligned when it would come within 8 px of the window's edge. */
export function popoverPlacement(trigger: Box, width: number, viewportWidth: number): { left: number; top: number } {
  let left = trigger.left;
  if (left + width > viewportWidth - EDGE_GAP_PX) left = trigger.right - width;
  return { left: Math.max(0, left), top: trigger.bottom + 4 };
}

export interface HoverPopoverProps {
  /** The trigger's own content (a button or text). */
  trigger: ReactNode;
  children: ReactNode;
  /** CSS width of the popover; `maxWidth` caps it. */
  width: number;
  maxWidth?: string;
  className?: string;
  triggerClassName?: string;
  testId?: string;
}

/**
 * A popover that opens while the pointer is over its trigger (or the trigger
 * has focus) and closes when it leaves; moving onto the popover keeps it open
 * so its values can be selected.
 */
export function HoverPopover({ trigger, children, width, maxWidth, className, triggerClassName, testId }: HoverPopoverProps) {
  const { open, show, hideSoon } = useHoverOpen(TOOLTIP_CLOSE_DELAY_MS);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const triggerRef = useRef<HTMLSpanElement>(null);
  const id = useId();

  useLayoutEffect(() => {
    if (!open || !triggerRef.current) return;
    const rect = triggerRef.current.getBoundingClientRect();
    const viewport = window.innerWidth || document.documentElement.clientWidth;
    setPosition(popoverPlacement(rect, Math.min(width, Math.max(0, viewport - 16)), viewport));
  }, [open, width]);

  return (
    <>
      <span
        ref={triggerRef}
        className={['tv-resp-popover-trigger', triggerClassName].filter(Boolean).join(' ')}
        aria-describedby={open ? id : undefined}
        onMouseEnter={show}
        onMouseLeave={hideSoon}
        onFocus={show}
        onBlur={hideSoon}
      >
        {trigger}
      </span>
      {open &&
        createPortal(
          <div
            id={id}
            role="tooltip"
            aria-live="polite"
            data-testid={testId}
            className={['tv-resp-popover', className].filter(Boolean).join(' ')}
            style={{ width, maxWidth: maxWidth ?? 'calc(100vw - 1rem)', left: position?.left ?? 0, top: position?.top ?? 0 }}
            onMouseEnter={show}
            onMouseLeave={hideSoon}
          >
            {children}
          </div>,
          document.body,
        )}
    </>
  );
}
