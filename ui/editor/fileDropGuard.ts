// A file dropped anywhere but on a drop area must not make the web view open
// it. Drop areas (marked with data-drop-area) handle their own events first;
// everywhere else the drag shows "not allowed" and the drop is cancelled.

export const DROP_AREA_ATTRIBUTE = 'data-drop-area';

function insideDropArea(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(`[${DROP_AREA_ATTRIBUTE}]`) !== null;
}

function onDragOver(event: DragEvent): void {
  event.preventDefault();
  if (!insideDropArea(event.target) && event.dataTransfer) event.dataTransfer.dropEffect = 'none';
}

function onDrop(event: DragEvent): void {
  event.preventDefault();
}

let installed = false;

/** Installs the window-wide guard once; answers a function that removes it (tests). */
export function installFileDropGuard(win: Window = window): () => void {
  if (installed) return () => {};
  installed = true;
  win.addEventListener('dragover', onDragOver);
  win.addEventListener('drop', onDrop);
  return () => {
    installed = false;
    win.removeEventListener('dragover', onDragOver);
    win.removeEventListener('drop', onDrop);
  };
}
