// Text width in a field's font, measured with one hidden element that is
// reused while the font stays the same.

let probe: HTMLSpanElement | null = null;
let probeFont = '';

function measureWithProbe(text: string, font: string): number {
  if (!probe || !probe.isConnected) {
    probe = document.createElement('span');
    probe.setAttribute('aria-hidden', 'true');
    Object.assign(probe.style, { position: 'absolute', visibility: 'hidden', whiteSpace: 'pre', left: '-9999px', top: '0' });
    document.body.appendChild(probe);
    probeFont = '';
  }
  if (probeFont !== font) {
    probe.style.font = font;
    probeFont = font;
  }
  probe.textContent = text;
  return probe.getBoundingClientRect().width;
}

/** Replaceable in tests, where nothing has a size. */
export const textMeasurer = {
  measure: measureWithProbe,
};

export function fontOf(element: Element): string {
  const style = getComputedStyle(element);
  return style.font || `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
}

/** The index of the character under an x offset (from the text's start), or -1 past the end. */
export function characterIndexAt(text: string, x: number, font: string): number {
  if (x < 0) return -1;
  let lo = 0;
  let hi = text.length;
  // Smallest prefix length whose width reaches past x.
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (textMeasurer.measure(text.slice(0, mid + 1), font) > x) hi = mid;
    else lo = mid + 1;
  }
  return lo < text.length ? lo : -1;
}
