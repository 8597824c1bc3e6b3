// Marks of the bulk text: comment lines, keys, the separator and values.
import { RangeSetBuilder, type Extension } from '@codemirror/state';
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view';

const comment = Decoration.mark({ class: 'tv-bulk-comment' });
const key = Decoration.mark({ class: 'tv-bulk-key' });
const separator = Decoration.mark({ class: 'tv-bulk-separator' });
const value = Decoration.mark({ class: 'tv-bulk-value' });

export interface BulkLineParts {
  comment?: [number, number];
  key?: [number, number];
  separator?: [number, number];
  value?: [number, number];
}

/** Offsets within one line of the parts the bulk parser reads. */
export function bulkLineParts(line: string): BulkLineParts {
  const lead = line.length - line.trimStart().length;
  const body = line.trim();
  if (body === '') return {};
  if (body.startsWith('//')) return { comment: [lead, lead + body.length] };
  let at = body.indexOf('=');
  if (at < 0) at = body.indexOf(':');
  if (at < 0) return { key: [lead, lead + body.length] };
  const parts: BulkLineParts = { separator: [lead + at, lead + at + 1] };
  if (at > 0) parts.key = [lead, lead + at];
  if (at + 1 < body.length) parts.value = [lead + at + 1, lead + body.length];
  return parts;
}

function build(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = view.state.doc.lineAt(pos);
      const parts = bulkLineParts(line.text);
      for (const [range, mark] of [
        [parts.comment, comment],
        [parts.key, key],
        [parts.separator, separator],
        [parts.value, value],
      ] as const) {
        if (range) builder.add(line.from + range[0], line.from + range[1], mark);
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

export function bulkHighlighting(): Extension {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(update: ViewUpdate) {
        if (update.docChanged || update.viewportChanged) this.decorations = build(update.view);
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}
