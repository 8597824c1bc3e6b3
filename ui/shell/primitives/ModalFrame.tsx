import './primitives.css';
import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { afterNextPaint, nextFrame } from '../../store/nextFrame';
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
let shades: HTMLElement[] = [];

/** How many strips the backdrop's dim is painted in where the view paints without compositing. */
export const SHADE_BANDS = 4;

/**
 * Where dialogs are drawn: one element at the top level holding one backdrop,
 * both made on first use and kept; each dialog's panel is placed on its own.
 * Where the view paints without compositing, any element added to or taken
 * from the body, and any element the size of the window added anywhere,
 * repainted the whole window on the page's thread (20-30 ms) in the frame that
 * showed the dialog. Now a dialog adds only its panel, and the backdrop that
 * stays only changes the colour of its strips.
 */
function dialogLayer(): HTMLElement {
  if (!layer?.isConnected) {
    layer = document.createElement('div');
    layer.className = 'tv-dialog-layer';
    backdrop = document.createElement('div');
    backdrop.className = 'tv-modal-backdrop';
    backdrop.dataset.testid = 'modal-backdrop';
    backdrop.addEventListener('click', () => openFrames[openFrames.length - 1]?.close.current());
    shades = Array.from({ length: SHADE_BANDS }, () => {
      const shade = document.createElement('div');
      shade.className = 'tv-modal-shade';
      return shade;
    });
    backdrop.append(...shades);
    layer.appendChild(backdrop);
    document.body.appendChild(layer);
  }
  return layer;
}

let shading: (() => void) | null = null;
/** What the strips are heading to: dimmed while any dialog is open. */
let dimming = false;
/** A key came since the last frame: the coming one paints only what the key changed. */
let held = false;

/** Changes one strip in each coming frame (none in a frame a key came before) until all show `dimming`. */
function shadeStep() {
  shading = nextFrame(() => {
    const shade = shades.find((s) => s.hasAttribute('data-dim') !== dimming);
    if (!shade) {
      shading = null;
      window.removeEventListener('keydown', holdShade, true);
      return;
    }
    if (held) held = false;
    else shade.toggleAttribute('data-dim', dimming);
    shadeStep();
  });
}

function holdShade() {
  held = true;
}

/**
 * The backdrop takes clicks in the commit that shows the first dialog and lets them through in the
 * one that hides the last. Where a GPU composites, its dim changes there too. Where the view paints
 * without compositing, any change across the whole window repaints all of it on the page's thread
 * (about 11 ms at 1400x900 even over an empty page, whatever the change): in the dialog's own frame
 * that doubled the frame, and one frame later it held a key typed then behind it. There the dim
 * changes one strip a frame once the dialog's frame has painted, so no frame repaints the window,
 * and a frame that shows a key typed meanwhile changes none.
 */
function showBackdrop() {
  dimming = openFrames.length > 0;
  backdrop?.toggleAttribute('data-open', dimming);
  shading?.();
  shading = null;
  if (document.documentElement.dataset.painting !== 'software') {
    for (const shade of shades) shade.toggleAttribute('data-dim', dimming);
    return;
  }
  held = false;
  window.addEventListener('keydown', holdShade, true);
  shading = afterNextPaint(shadeStep);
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
