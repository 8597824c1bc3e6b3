// One Escape closes one layer: frames, menus and selects register here while open,
// and a single document listener hands each Escape to the most recently opened.
import { useLayoutEffect, useRef } from 'react';

type Handler = () => void;

const layers: { handler: { current: Handler } }[] = [];

function onKeyDown(event: KeyboardEvent) {
  if (event.key !== 'Escape' || event.defaultPrevented) return;
  const top = layers[layers.length - 1];
  if (!top) return;
  event.preventDefault();
  top.handler.current();
}

function push(layer: { handler: { current: Handler } }): () => void {
  if (layers.length === 0) document.addEventListener('keydown', onKeyDown);
  layers.push(layer);
  return () => {
    const at = layers.indexOf(layer);
    if (at >= 0) layers.splice(at, 1);
    if (layers.length === 0) document.removeEventListener('keydown', onKeyDown);
  };
}

/** While `active`, Escape calls `onEscape` if this is the topmost open layer. */
export function useEscapeLayer(active: boolean, onEscape: Handler): void {
  const handler = useRef(onEscape);
  handler.current = onEscape;
  // Registered in the commit that draws the layer: an Escape pressed the moment it shows
  // must reach it, not the layer beneath.
  useLayoutEffect(() => {
    if (!active) return;
    return push({ handler });
  }, [active]);
}

/** Number of open layers; for tests and for code that must know whether a menu is up. */
export function openLayerCount(): number {
  return layers.length;
}
