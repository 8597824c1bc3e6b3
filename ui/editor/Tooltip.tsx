import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

export type TooltipPlacement = 'right' | 'top';
export type TooltipVariant = 'default' | 'label';

export interface TooltipProps {
  content: ReactNode;
  placement?: TooltipPlacement;
  variant?: TooltipVariant;
  children: ReactNode;
  className?: string;
}

export const TOOLTIP_GAP_PX = 10;
export const TOOLTIP_CLOSE_DELAY_MS = 120;
export const TOOLTIP_FADE_MS = 150;

interface Position {
  left: number;
  top: number;
}

/** Where the tip goes for a trigger box and the tip's own size. */
export function tooltipPosition(
  trigger: { left: number; top: number; width: number; height: number },
  tip: { width: number; height: number },
  placement: TooltipPlacement,
): Position {
  if (placement === 'top') {
    return { left: trigger.left + trigger.width / 2 - tip.width / 2, top: trigger.top - TOOLTIP_GAP_PX - tip.height };
  }
  return { left: trigger.left + trigger.width + TOOLTIP_GAP_PX, top: trigger.top + trigger.height / 2 - tip.height / 2 };
}

export interface HoverOpen {
  open: boolean;
  show: () => void;
  hide: () => void;
  /** Closes after the delay unless `show` or `cancelClose` comes first (the pointer moved onto the tip). */
  hideSoon: () => void;
  cancelClose: () => void;
}

/**
 * Open state of a hover tip or popover: opens at once, closes a moment after
 * the pointer leaves so that it can cross the gap between trigger and tip.
 * `onHide` runs on every close.
 */
export function useHoverOpen(closeDelayMs = TOOLTIP_CLOSE_DELAY_MS, onHide?: () => void): HoverOpen {
  const [open, setOpen] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hideHook = useRef(onHide);
  hideHook.current = onHide;

  const cancelClose = useCallback(() => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  }, []);
  const show = useCallback(() => {
    cancelClose();
    setOpen(true);
  }, [cancelClose]);
  const hide = useCallback(() => {
    cancelClose();
    hideHook.current?.();
    setOpen(false);
  }, [cancelClose]);
  const hideSoon = useCallback(() => {
    cancelClose();
    closeTimer.current = setTimeout(hide, closeDelayMs);
  }, [cancelClose, hide, closeDelayMs]);
  useEffect(() => cancelClose, [cancelClose]);

  return { open, show, hide, hideSoon, cancelClose };
}

/** A tool tip that opens on pointer entry, focus or click and closes on leaving, blur, Escape or an outside click. */
export function Tooltip({ content, placement = 'right', variant = 'default', children, className }: TooltipProps) {
  const [visible, setVisible] = useState(false);
  const { open, show, hide, hideSoon, cancelClose } = useHoverOpen(TOOLTIP_CLOSE_DELAY_MS, () => setVisible(false));
  const [position, setPosition] = useState<Position | null>(null);
  const triggerRef = useRef<HTMLSpanElement>(null);
  const tipRef = useRef<HTMLDivElement>(null);
  const id = useId();

  useLayoutEffect(() => {
    if (!open) return;
    const trigger = triggerRef.current?.getBoundingClientRect();
    const tip = tipRef.current?.getBoundingClientRect();
    if (trigger && tip) setPosition(tooltipPosition(trigger, tip, placement));
    const frame = requestAnimationFrame(() => setVisible(true));
    return () => cancelAnimationFrame(frame);
  }, [open, placement]);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') hide();
    };
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node;
      if (triggerRef.current?.contains(target) || tipRef.current?.contains(target)) return;
      hide();
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('mousedown', onDown);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('mousedown', onDown);
    };
  }, [open, hide]);

  return (
    <span
      ref={triggerRef}
      className={['tv-tooltip-trigger', className].filter(Boolean).join(' ')}
      aria-describedby={open ? id : undefined}
      onPointerEnter={show}
      onPointerLeave={hideSoon}
      onFocus={show}
      onBlur={hide}
      onClick={() => (open ? hide() : show())}
    >
      {children}
      {open &&
        createPortal(
          <div
            ref={tipRef}
            id={id}
            role="tooltip"
            className={`tv-tooltip tv-tooltip-${variant} tv-tooltip-${placement}${visible ? ' tv-tooltip-visible' : ''}`}
            style={{ left: position?.left ?? -9999, top: position?.top ?? -9999, transitionDuration: `${TOOLTIP_FADE_MS}ms` }}
            onPointerEnter={cancelClose}
            onPointerLeave={hideSoon}
          >
            {variant === 'default' && <span className="tv-tooltip-arrow" aria-hidden="true" />}
            <div className="tv-tooltip-body">{content}</div>
          </div>,
          document.body,
        )}
    </span>
  );
}

export interface LabelWithTooltipProps {
  label: string;
  tooltip: ReactNode;
  htmlFor?: string;
}

/** A field label followed by an info button carrying the tool tip. */
export function LabelWithTooltip({ label, tooltip, htmlFor }: LabelWithTooltipProps) {
  return (
    <span className="tv-label-with-tooltip">
      <label className="tv-field-label tv-inline-label" htmlFor={htmlFor}>
        {label}
      </label>
      <Tooltip content={tooltip} placement="right">
        <button type="button" className="tv-info-button" aria-label={`Info about ${label}`}>
          i
        </button>
      </Tooltip>
    </span>
  );
}
