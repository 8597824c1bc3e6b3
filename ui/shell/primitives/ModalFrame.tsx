import './primitives.css';
import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { afterNextPaint } from '../../store/nextFrame';
import { useEscapeLayer } from './escapeStack';

export interface ModalFrameProps {
  onClose: () => void;
  className?: string;
  ariaLabel?: string;
  children?: ReactNode;
}

/** The open frames, oldest first: a click on the backdrop closes the last. */
const openFrames: { close: { current: () => void } }[] = [];
let layer: HTMLElement | null = null;
let backdrop: HTMLElement | null = null;

/**
 * Where dialogs are drawn: one element at the top level holding one backdrop,
 * both made on first use and kept; each dialog's panel is placed on its own.
 * Where the view paints without compositing, any element added to or taken
 * from the body, and any element the size of the window added anywhere,
 * repainted the whole window on the page's thread (20-30 ms) in the frame that
 * showed the dialog. Now a dialog adds only its panel, and the backdrop that
 * stays only changes its colour, a frame later.
 */
function dialogLayer(): HTMLElement {
  if (!layer?.isConnected) {
    layer = document.createElement('div');
    layer.className = 'tv-dialog-layer';
    backdrop = document.createElement('div');
    backdrop.className = 'tv-modal-backdrop';
    backdrop.dataset.testid = 'modal-backdrop';
    backdrop.addEventListener('click', () => openFrames[openFrames.length - 1]?.close.current());
    layer.appendChild(backdrop);
    document.body.appendChild(layer);
  }
  return layer;
}

let dimLater: (() => void) | null = null;

/**
 * The backdrop takes clicks at once; it dims (or clears) only once the frame that shows (or hides)
 * the dialog has painted. Where the view paints without compositing, a dim is a repaint of the
 * whole window, which held the dialog's first frame back by 20-30 ms.
 */
function showBackdrop() {
  const shade = backdrop;
  if (!shade) return;
  shade.toggleAttribute('data-open', openFrames.length > 0);
  dimLater?.();
  dimLater = afterNextPaint(() => {
    dimLater = null;
    shade.toggleAttribute('data-dim', openFrames.length > 0);
  });
}

/**
 * The frame of every dialog. Drawn at the top level so that a transformed or
 * clipped ancestor never confines it. Escape closes only the topmost frame,
 * and so does a click on the backdrop.
 */
export function ModalFrame({ onClose, className, ariaLabel, children }: ModalFrameProps) {
  useEscapeLayer(true, onClose);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const frame = { close };
    dialogLayer();
    openFrames.push(frame);
    showBackdrop();
    return () => {
      openFrames.splice(openFrames.indexOf(frame), 1);
      showBackdrop();
    };
  }, []);

  return createPortal(
    <div
      role="dialog"
      aria-modal="true"
      aria-label={ariaLabel}
      className={['tv-modal-panel', className].filter(Boolean).join(' ')}
      // Clicks inside a dialog stay in it, also for the React tree that opened it.
      onClick={(event) => event.stopPropagation()}
    >
      {children}
    </div>,
    dialogLayer(),
  );
}
