// Line-based re-indentation of XML and HTML bodies. A leaf module: the request
// body editor, the response viewer and its formatter worker share it.

const SINGLE_TAG = /^<\/?[A-Za-z!][^>]*>$/;

/** Breaks tags onto their own lines and indents them two spaces per level; any failure answers the input. */
export function formatXml(text: string): string {
  try {
    const spaced = text.replace(/\r\n/g, '\n').replace(/></g, '>\n<');
    const lines = spaced
      .split('\n')
      .map((line) => line.trim())
      .filter((line) => line !== '');
    let depth = 0;
    const out: string[] = [];
    for (const line of lines) {
      const single = SINGLE_TAG.test(line) && line.indexOf('>') === line.length - 1;
      if (single && line.startsWith('</')) {
        depth = Math.max(0, depth - 1);
        out.push('  '.repeat(depth) + line);
      } else if (single && (line.endsWith('/>') || line.startsWith('<!'))) {
        out.push('  '.repeat(depth) + line);
      } else if (single) {
        out.push('  '.repeat(depth) + line);
        depth++;
      } else {
        out.push('  '.repeat(depth) + line);
      }
    }
    return out.join('\n');
  } catch {
    return text;
  }
}
