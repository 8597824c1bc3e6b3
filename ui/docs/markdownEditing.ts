// Text edits of the markdown toolbar. Each returns the new text and selects
// what it inserted, so the next keystroke types over the placeholder text.

type Area = HTMLTextAreaElement;

function replaceRange(area: Area, start: number, end: number, insert: string, selectFrom: number, selectTo: number): string {
  const next = area.value.slice(0, start) + insert + area.value.slice(end);
  area.value = next;
  area.focus();
  area.setSelectionRange(selectFrom, selectTo);
  return next;
}

/** Wraps the selection (or the default text) in prefix and suffix and selects the wrapped text. */
export function wrapSelection(area: Area, prefix: string, suffix: string, defaultText: string): string {
  const { selectionStart: start, selectionEnd: end } = area;
  const inner = area.value.slice(start, end) || defaultText;
  const from = start + prefix.length;
  return replaceRange(area, start, end, prefix + inner + suffix, from, from + inner.length);
}

/** A fenced block around the selection, on a line of its own. */
export function insertCodeBlock(area: Area): string {
  const { selectionStart: start, selectionEnd: end } = area;
  const before = area.value.slice(0, start);
  const lead = before !== '' && !before.endsWith('\n') ? '\n' : '';
  const inner = area.value.slice(start, end) || 'code here';
  const opening = lead + '```\n';
  const from = start + opening.length;
  return replaceRange(area, start, end, opening + inner + '\n```\n', from, from + inner.length);
}

/** Tab types two blanks over the selection. */
export function insertIndent(area: Area): string {
  const { selectionStart: start, selectionEnd: end } = area;
  return replaceRange(area, start, end, '  ', start + 2, start + 2);
}
