// Page zoom: the root element's CSS zoom, 0.5 to 2.0 in tenths; not stored.
const MIN_ZOOM = 0.5;
const MAX_ZOOM = 2;

const round1 = (n: number) => Math.round(n * 10) / 10;

export function readZoom(root: HTMLElement = document.documentElement): number {
  const value = Number.parseFloat(root.style.getPropertyValue('zoom') || (root.style as CSSStyleDeclaration & { zoom?: string }).zoom || '');
  return Number.isFinite(value) && value > 0 ? value : 1;
}

function setZoom(value: number, root: HTMLElement) {
  root.style.setProperty('zoom', String(value));
}

export function zoomIn(root: HTMLElement = document.documentElement): number {
  const next = Math.min(MAX_ZOOM, round1(readZoom(root) + 0.1));
  setZoom(next, root);
  return next;
}

export function zoomOut(root: HTMLElement = document.documentElement): number {
  const next = Math.max(MIN_ZOOM, round1(readZoom(root) - 0.1));
  setZoom(next, root);
  return next;
}

export function resetZoom(root: HTMLElement = document.documentElement): number {
  setZoom(1, root);
  return 1;
}
