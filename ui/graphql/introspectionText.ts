// Parsing an introspection answer of many megabytes without holding the
// page's thread for the whole of it: one JSON.parse of a 20,000-type answer
// is a block of hundreds of milliseconds. Nearly all of such a text is the
// schema's `types` array, so its elements are parsed a stretch at a time,
// with a turn of the loop between stretches, and the rest of the text once.

/** Texts shorter than this are parsed at once. */
export const PARSE_IN_PIECES_FROM = 4 * 1024 * 1024;
/** About how much of the array each piece holds. */
export const PIECE_CHARS = 1024 * 1024;

const QUOTE = 34;
const BACKSLASH = 92;
const COMMA = 44;

/** Where the string that opens at `at` closes. */
function stringEnd(text: string, at: number): number {
  let end = at;
  for (;;) {
    end = text.indexOf('"', end + 1);
    if (end < 0) return text.length;
    let slashes = 0;
    while (text.charCodeAt(end - 1 - slashes) === BACKSLASH) slashes++;
    if (slashes % 2 === 0) return end;
  }
}

interface TypesArray {
  /** The `[` and the `]` of the array. */
  open: number;
  close: number;
  /** Commas between its elements where a piece ends. */
  cuts: number[];
}

/**
 * The array that is the value of a "types" key three objects deep (as in
 * {"data":{"__schema":{"types":[...]}}}), with the commas at which to cut it
 * into pieces of about `pieceChars`. Null where there is none.
 */
function findTypesArray(text: string, pieceChars: number): TypesArray | null {
  let depth = 0;
  let lastString = -1;
  let lastStringEnd = -1;
  let array: TypesArray | null = null;
  let pieceStart = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === QUOTE) {
      lastString = i;
      i = lastStringEnd = stringEnd(text, i);
    } else if (c === 123 || c === 91) {
      if (c === 91 && depth === 3 && !array && text.slice(lastString, lastStringEnd + 1) === '"types"') {
        array = { open: i, close: -1, cuts: [] };
        pieceStart = i;
      }
      depth++;
    } else if (c === 125 || c === 93) {
      depth--;
      if (array && array.close < 0 && depth === 3) {
        array.close = i;
        return array;
      }
    } else if (c === COMMA && array && depth === 4 && i - pieceStart >= pieceChars) {
      array.cuts.push(i);
      pieceStart = i;
    }
  }
  return null;
}

/**
 * JSON.parse of an introspection answer, the same value, the big `types`
 * array parsed in pieces with `pause` between them. Anything it does not
 * expect is left to one JSON.parse of the whole text.
 */
export async function parseIntrospectionText(
  text: string,
  pause: () => Promise<void>,
  { from = PARSE_IN_PIECES_FROM, pieceChars = PIECE_CHARS } = {},
): Promise<unknown> {
  if (text.length < from) return JSON.parse(text);
  // The scan is a block of its own, apart from whatever made the text.
  await pause();
  const array = findTypesArray(text, pieceChars);
  if (!array) return JSON.parse(text);
  await pause();
  // The array is replaced by a mark no answer can foresee, so the parsed rest shows
  // whether the array found was the schema's own (not one elsewhere three deep, nor
  // the first of two "types" keys).
  const mark = `\u0000types-${crypto.randomUUID()}`;
  const rest = JSON.parse(`${text.slice(0, array.open)}${JSON.stringify(mark)}${text.slice(array.close + 1)}`) as {
    data?: { __schema?: { types?: unknown } };
  } | null;
  const holder = rest?.data?.__schema;
  if (!holder || holder.types !== mark) return JSON.parse(text);
  const types: unknown[] = [];
  let start = array.open + 1;
  for (const end of [...array.cuts, array.close]) {
    await pause();
    const piece = JSON.parse('[' + text.slice(start, end) + ']') as unknown[];
    for (const type of piece) types.push(type);
    start = end + 1;
  }
  holder.types = types;
  return rest;
}
