import { describe, expect, it } from 'vitest';
import { findMatches } from '../editor/codeSearch';
import { JsonFormatStream } from './jsonStream';
import {
  findInPieces,
  IndentedText,
  PieceSearch,
  LineIndex,
  MAX_SCROLL_HEIGHT_PX,
  PieceText,
  scrollTopForLine,
  SEARCH_CARRY_MAX,
  visibleWindow,
  utf8Length,
  type MatchList,
} from './hugeText';

const encoder = new TextEncoder();
/** The text's UTF-8 cut every `size` bytes, through characters as it falls. */
function utf8Cut(text: string, size: number): Uint8Array[] {
  const bytes = encoder.encode(text);
  const pieces = [];
  for (let at = 0; at < bytes.length; at += size) pieces.push(bytes.subarray(at, at + size));
  return pieces;
}

function indexOf(pieces: string[] | Uint8Array[], budget = Infinity): LineIndex {
  const index = new LineIndex(new PieceText(pieces));
  let guard = 0;
  while (!index.advance(budget)) if (++guard > 1e6) throw new Error('index never finished');
  return index;
}

function lines(index: LineIndex): string[] {
  return Array.from({ length: index.lineCount }, (_, i) => index.lineText(i));
}

/** The lines as the code editor splits them. */
function expectedLines(text: string): string[] {
  return text.split(/\r\n?|\n/);
}

function pairs(list: MatchList): Array<[number, number]> {
  return Array.from({ length: list.length }, (_, i) => [list.fromAt(i), list.toAt(i)]);
}

describe('PieceText', () => {
  const text = new PieceText(['ab', '', 'cde', 'f']);
  it.each([
    [0, 6, 'abcdef'],
    [1, 3, 'bc'],
    [2, 5, 'cde'],
    [4, 99, 'ef'],
    [3, 3, ''],
  ])('slice(%i, %i) is %j across pieces', (from, to, expected) => {
    expect(text.slice(from, to)).toBe(expected);
  });
  it('reads characters across pieces, NaN outside', () => {
    expect([0, 2, 5].map((at) => String.fromCharCode(text.charCodeAt(at)))).toEqual(['a', 'c', 'f']);
    expect(text.charCodeAt(6)).toBeNaN();
  });
});

describe('PieceText over UTF-8', () => {
  // "é" is two bytes and "😀" four (two UTF-16 units); pieces cut inside both.
  const whole = 'aé😀b\nc';
  const text = new PieceText(utf8Cut(whole, 2));
  it.each([
    [0, 10, whole],
    [1, 3, 'é'],
    // An offset inside a character stands for that character's start.
    [2, 4, 'é'],
    [3, 7, '😀'],
    [4, 8, '😀b'],
    [7, 9, 'b\n'],
    [9, 99, 'c'],
  ])('slice(%i, %i) is %j', (from, to, expected) => {
    expect(text.slice(from, to)).toBe(expected);
  });
  it('counts in bytes and maps UTF-16 units to them and back', () => {
    expect(text.length).toBe(encoder.encode(whole).length);
    expect(utf8Length(whole)).toBe(text.length);
    expect(text.unitsOf(whole, 1, 4)).toBe(6);
    expect([0, 1, 3, 7, 8].map((bytes) => text.charsOf(whole, bytes))).toEqual([0, 1, 2, 4, 5]);
  });
});

describe('LineIndex', () => {
  it.each<[string, string[]]>([
    ['one piece', ['a\nbb\nccc']],
    ['line ends at piece ends', ['a\n', 'b\n', 'c']],
    ['"\\r\\n" split across pieces', ['a\r', '\nb\r\nc']],
    ['"\\r" at a piece end before a non-"\\n"', ['a\r', 'b\rc']],
    ['lone "\\r" ends', ['a\rb\r\rc']],
    ['empty pieces between', ['a', '', '\n', '', 'b']],
    ['"\\r" then empty pieces then "\\n"', ['a\r', '', '', '\nb']],
    ['trailing newline makes an empty last line', ['a\nb\n']],
    ['trailing "\\r"', ['a\r']],
    ['last line without newline', ['{\n  "a": 1\n}']],
    ['empty text', ['']],
    ['no pieces', []],
    ['only newlines', ['\n\n', '\n']],
    ['surrogate pairs stay whole', ['😀\n', '😀😀']],
  ])('%s: the lines are the editor\'s', (_, pieces) => {
    const whole = pieces.join('');
    for (const budget of [Infinity, 1, 2, 3]) {
      const index = indexOf(pieces, budget);
      expect(lines(index)).toEqual(expectedLines(whole));
      expect(index.indexedChars).toBe(whole.length);
      // The same as UTF-8, and cut every three bytes, through characters.
      for (const bytes of [pieces.map((piece) => encoder.encode(piece)), utf8Cut(whole, 3)]) {
        const overBytes = indexOf(bytes, budget);
        expect(lines(overBytes)).toEqual(expectedLines(whole));
        expect(overBytes.indexedChars).toBe(utf8Length(whole));
      }
    }
  });

  it('knows the line of every offset, line ends included', () => {
    const pieces = ['ab\r', '\ncd\n', '\nef'];
    const index = indexOf(pieces);
    const whole = pieces.join('');
    const lineOfOffset = (at: number) => whole.slice(0, at).split(/\r\n|\r(?!$)|\n/).length - 1;
    for (let at = 0; at <= whole.length; at++) {
      // A "\r" of a "\r\n" belongs to the line it ends.
      const expected = whole[at - 1] === '\r' && whole[at] === '\n' ? lineOfOffset(at - 1) : lineOfOffset(at);
      expect([at, index.lineAt(at)]).toEqual([at, expected]);
    }
  });

  it('finds lines between the kept line starts, with line ends of every kind split across pieces', () => {
    // 300 lines (several kept starts apart), pieces cut at 7 characters: inside "\r\n" and surrogate pairs.
    const ends = ['\n', '\r\n', '\r'];
    const whole = Array.from({ length: 300 }, (_, i) => `${i % 5 === 0 ? '😀' : ''}l${i}${ends[i % 3]}`).join('');
    const pieces = whole.match(/[\s\S]{1,7}/g)!;
    const index = indexOf(pieces);
    expect(lines(index)).toEqual(expectedLines(whole));
    const starts = [0, ...[...whole.matchAll(/\r\n|\r|\n/g)].map((m) => m.index! + m[0].length)];
    for (let at = 0; at <= whole.length; at += 1) {
      const expected = starts.filter((start) => start <= at).length - 1;
      if (index.lineAt(at) !== expected) expect([at, index.lineAt(at)]).toEqual([at, expected]);
    }
    expect(starts.map((_, line) => index.lineStart(line))).toEqual(starts);
    // As UTF-8 cut every seven bytes, the line starts in bytes.
    const overBytes = indexOf(utf8Cut(whole, 7));
    expect(lines(overBytes)).toEqual(expectedLines(whole));
    expect(starts.map((_, line) => overBytes.lineStart(line))).toEqual(starts.map((start) => utf8Length(whole, 0, start)));
  });

  it('grows a step at a time and shows what it has so far', () => {
    const index = new LineIndex(new PieceText(['a\nb\nc\n', 'd\ne']));
    expect(index.advance(3)).toBe(false);
    // "a\nb" seen: the second line is known to start, not yet to end.
    expect(index.lineCount).toBe(2);
    expect(index.indexedChars).toBe(3);
    expect(index.lineText(1)).toBe('b');
    while (!index.advance(3));
    expect(lines(index)).toEqual(['a', 'b', 'c', 'd', 'e']);
  });

  it('holds the line starts of many lines beyond one table block', () => {
    const line = 'x'.repeat(7);
    const piece = `${line}\n`.repeat(50_000);
    const index = indexOf([piece, piece, line]);
    expect(index.lineCount).toBe(100_001);
    expect(index.lineStart(70_000)).toBe(70_000 * 8);
    expect(index.lineText(99_999)).toBe(line);
    expect(index.lineAt(100_000 * 8 - 1)).toBe(99_999);
  });

  it('takes line starts noted as the text was written, and refuses notes that do not fit it', () => {
    const whole = Array.from({ length: 1000 }, (_, i) => `${i % 9 ? '' : 'é'}line ${i}`).join('\n');
    const text = new PieceText(utf8Cut(whole, 100));
    const scanned = indexOf(utf8Cut(whole, 100));
    const starts = Array.from({ length: scanned.lineCount }, (_, line) => scanned.lineStart(line));
    const every = starts.filter((_, line) => line > 0 && line % 64 === 0);
    // Notes come in parts, one per formatter message.
    const noted = LineIndex.noted(text, [Float64Array.from(every.slice(0, 5)), Float64Array.from(every.slice(5))], starts.length)!;
    expect(noted.done).toBe(true);
    expect(lines(noted)).toEqual(lines(scanned));
    expect([0, 5000, text.length - 1].map((at) => noted.lineAt(at))).toEqual([0, 5000, text.length - 1].map((at) => scanned.lineAt(at)));
    expect(LineIndex.noted(text, [Float64Array.from(every.slice(1))], starts.length)).toBeNull();
    expect(LineIndex.noted(text, [Float64Array.from(every)], starts.length + 64)).toBeNull();
    expect(LineIndex.noted(text, [Float64Array.from([...every, text.length + 1])], starts.length + 64)).toBeNull();
  });

  it('takes notes for more kept starts than one table block holds, in parts across its end', () => {
    // Only line ends: line k starts at byte k. 70,000 kept starts, past a block of 65,536.
    const lineCount = 70_000 * 64 + 10;
    const text = new PieceText([new Uint8Array(lineCount - 1).fill(0x0a)]);
    const every = Float64Array.from({ length: 70_000 }, (_, i) => (i + 1) * 64);
    const noted = LineIndex.noted(text, [every.subarray(0, 65_000), every.subarray(65_000)], lineCount)!;
    expect([0, 65_535 * 64 + 3, 65_536 * 64, lineCount - 1].map((line) => noted.lineStart(line))).toEqual([0, 65_535 * 64 + 3, 65_536 * 64, lineCount - 1]);
    expect(noted.lineAt(65_600 * 64 + 5)).toBe(65_600 * 64 + 5);
  });

  it('cuts a drawn line at a limit', () => {
    const index = indexOf(['abcdef\n', 'gh']);
    expect(index.lineText(0, 3)).toBe('abc');
  });
});

describe('findInPieces', () => {
  const cases: Array<[string, string[], string, boolean]> = [
    ['plain text within a piece', ['a foo b foo'], 'foo', false],
    ['plain text across a boundary', ['xxfo', 'oxxf', 'oo'], 'foo', false],
    ['plain text across three pieces', ['f', 'o', 'o'], 'foo', false],
    ['plain text across an empty piece', ['fo', '', 'o'], 'foo', false],
    ['overlapping candidates', ['aaa', 'a'], 'aa', false],
    ['special characters are literal', ['a.b', '*c'], '.b*', false],
    ['regex within pieces', ['"id": 12, "n": ', '345'], '\\d+', true],
    ['regex whose match goes on into the next piece', ['id 12', '34 x'], '\\d+', true],
    ['regex across a "\\r\\n" split', ['a\r', '\nb'], 'a\\r\\nb', true],
    ['regex across lines', ['}\n', '  {'], '}\\s+{', true],
    ['alternation', ['cat d', 'og'], 'cat|dog', true],
    ['empty matches are skipped', ['ab', 'c'], 'x*', true],
    ['nothing found', ['abc', 'def'], 'zzz', false],
  ];
  cases.push(
    ['a match after characters of several bytes', ['é😀 x', 'é foo'], 'foo', false],
    ['a regex over characters of several bytes', ['aé😀b', 'éé'], 'é+', true],
    ['a match after a piece whose carried end would cut a surrogate pair', ['a😀xy', 'z name'], 'name', false],
  );
  it.each(cases)('%s: the matches of the joined text, over strings and over UTF-8', (_, pieces, query, regex) => {
    const joined = pieces.join('');
    const expected = findMatches(joined, { text: query, regex }).map(({ from, to }) => [from, to]);
    expect(pairs(findInPieces(new PieceText(pieces), query, regex))).toEqual(expected);
    // Over UTF-8 the offsets are in bytes, whether the pieces end between characters or inside them.
    const inBytes = expected.map(([from, to]) => [utf8Length(joined, 0, from), utf8Length(joined, 0, to)]);
    expect(pairs(findInPieces(new PieceText(pieces.map((piece) => encoder.encode(piece))), query, regex))).toEqual(inBytes);
    expect(pairs(findInPieces(new PieceText(utf8Cut(joined, 3)), query, regex))).toEqual(inBytes);
  });

  it.each(cases)('%s: searched a piece at a time, the same matches, only ever added to', (_, pieces, query, regex) => {
    const whole = pairs(findInPieces(new PieceText(pieces), query, regex));
    const search = new PieceSearch(new PieceText(pieces), query, regex);
    let seen: Array<[number, number]> = [];
    let steps = 0;
    while (!search.advance(1)) {
      const now = pairs(search.matches);
      expect(now.slice(0, seen.length)).toEqual(seen);
      seen = now;
      steps++;
    }
    expect(pairs(search.matches)).toEqual(whole);
    expect(search.searchedChars).toBe(pieces.join('').length);
    expect(steps).toBeGreaterThanOrEqual(pieces.filter((piece) => piece.length > 0).length - 1);
  });

  it.each([
    ['empty query', ''],
    ['invalid pattern', '('],
  ])('%s finds nothing', (_, query) => {
    expect(findInPieces(new PieceText(['(abc']), query, true).length).toBe(0);
  });

  it('finds a plain match across a boundary inside a line longer than the carry', () => {
    const long = 'x'.repeat(SEARCH_CARRY_MAX + 10);
    const pieces = [`${long}ne`, `edle${long}`];
    expect(pairs(findInPieces(new PieceText(pieces), 'needle'))).toEqual([[long.length, long.length + 6]]);
  });
});

describe('IndentedText', () => {
  // Formatted once with its indentation and once without, in output pieces that cut lines and characters.
  // One line longer than the pieces searched, with a match at its end.
  const json = JSON.stringify({ long: `${'x'.repeat(3000)}name`, items: Array.from({ length: 400 }, (_, i) => ({ id: i, name: `€${i}😀`, tags: i % 5 ? ['{', i] : [], deep: [[{ k: ']' }]] })) });
  const format = (strip: boolean) => {
    const bytes = encoder.encode(json);
    const stream = new JsonFormatStream(bytes.length, 2, 97, strip);
    const marks: Float64Array[] = [];
    const pieces: Uint8Array[] = [];
    for (let at = 0; at < bytes.length; at += 1000) {
      stream.push(bytes.subarray(at, at + 1000));
      pieces.push(...stream.take());
      marks.push(stream.takeLineMarks());
    }
    pieces.push(...stream.finishPieces()!);
    marks.push(stream.takeLineMarks());
    return { pieces, marks, count: stream.lineCount, length: stream.indentedLength };
  };
  const stripped = format(true);
  const full = format(false);
  const indented = IndentedText.noted(new PieceText(stripped.pieces), stripped.marks, stripped.count, stripped.length, 2, 1000)!;
  const plain = LineIndex.noted(new PieceText(full.pieces), full.marks, full.count)!;

  it('reads as the indented text: its lines, their offsets, the line of every offset, character starts', { timeout: 30_000 }, () => {
    expect(indented).not.toBeNull();
    expect([indented.length, indented.lineCount]).toEqual([plain.text.length, plain.lineCount]);
    const lines = Array.from({ length: plain.lineCount }, (_, line) => line);
    expect(lines.map((line) => [indented.lineStart(line), indented.lineEnd(line)])).toEqual(lines.map((line) => [plain.lineStart(line), plain.lineEnd(line)]));
    const offsets = Array.from({ length: plain.text.length + 1 }, (_, at) => at);
    expect(offsets.map((at) => indented.lineAt(at))).toEqual(offsets.map((at) => plain.lineAt(at)));
    expect(offsets.map((at) => indented.boundary(at))).toEqual(offsets.map((at) => plain.text.boundary(at)));
  });

  it('slices the indented text, across lines and through characters', () => {
    const length = plain.text.length;
    const ranges = [[0, length], [0, 1], [3, 40], [length - 50, length], [length - 1, length + 10]];
    for (let from = 0; from < length; from += 997) ranges.push([from, from + 333], [from + 1, from + 5]);
    expect(ranges.map(([from, to]) => indented.slice(from, to))).toEqual(ranges.map(([from, to]) => plain.text.slice(from, to)));
  });

  it.each([
    ['a word', 'name', false],
    ['leading blanks, in the indentation', '      "id"', false],
    ['across a line end', '[\n', false],
    ['a pattern over blanks and line ends', '\\[\\s+\\{', true],
    ['a pattern of the blanks alone', ' {6,}', true],
  ])('finds the matches of the indented text, searched in pieces: %s', (_name, query, regex) => {
    const found = findInPieces(indented, query, regex);
    expect(found.length).toBeGreaterThan(0);
    expect(pairs(found)).toEqual(pairs(findInPieces(plain.text, query, regex)));
  });

  it('refuses marks that do not fit the text', () => {
    const bytes = new PieceText(stripped.pieces);
    const shifted = stripped.marks.map((part) => part.map((n, i) => (i % 3 === 0 ? n + 1e9 : n)));
    expect(IndentedText.noted(bytes, shifted, stripped.count, stripped.length)).toBeNull();
    expect(IndentedText.noted(bytes, stripped.marks, stripped.count + 64, stripped.length)).toBeNull();
    expect(IndentedText.noted(bytes, [new Float64Array(2)], stripped.count, stripped.length)).toBeNull();
  });
});

describe('visibleWindow', () => {
  it('draws the lines on screen plus the overscan, placed at their own height', () => {
    const shown = visibleWindow({ lineCount: 1000, lineHeight: 20, scrollTop: 2010, viewportHeight: 200, overscan: 5 });
    // Lines 100.5 to 110.5 are on screen.
    expect(shown).toEqual({ first: 95, end: 116, top: 95 * 20, scrollHeight: 20_000 });
  });

  it.each([
    ['at the top', 0, 0, 0],
    ['past the end', 1e9, 990, 0],
  ])('clamps the ends: %s', (_, scrollTop, first, overscan) => {
    const shown = visibleWindow({ lineCount: 1000, lineHeight: 20, scrollTop, viewportHeight: 200, overscan });
    expect(shown.first).toBe(first);
    expect(shown.end).toBe(Math.min(1000, first + 10));
  });

  it('scales the scroll height past the cap and maps the position proportionally', () => {
    const lineCount = 14_000_000;
    const lineHeight = 20;
    const viewportHeight = 500;
    const scrollHeight = MAX_SCROLL_HEIGHT_PX;
    const range = scrollHeight - viewportHeight;
    const at = (scrollTop: number) => visibleWindow({ lineCount, lineHeight, scrollTop, viewportHeight, overscan: 0 });
    expect(at(0).scrollHeight).toBe(scrollHeight);
    expect(at(0).first).toBe(0);
    // Halfway down the scroll range is halfway down the lines.
    const half = at(range / 2);
    const halfLine = ((lineCount * lineHeight - viewportHeight) / 2) / lineHeight;
    expect(half.first).toBe(Math.floor(halfLine));
    // The drawn block sits on the viewport: its first line starts no lower than the viewport's top.
    expect(half.top).toBeLessThanOrEqual(range / 2);
    expect(half.top).toBeGreaterThan(range / 2 - lineHeight);
    // The very bottom shows the last lines.
    const bottom = at(range);
    expect(bottom.end).toBe(lineCount);
    expect(bottom.first).toBe(lineCount - viewportHeight / lineHeight);
  });

  it.each([
    ['unscaled', 1000],
    ['scaled', 14_000_000],
  ])('scrollTopForLine brings the line to the top (%s)', (_, lineCount) => {
    for (const line of [0, 1, Math.floor(lineCount / 3), lineCount - 100]) {
      const top = scrollTopForLine(line, lineCount, 20, 500);
      const shown = visibleWindow({ lineCount, lineHeight: 20, scrollTop: top, viewportHeight: 500, overscan: 0 });
      expect(Math.abs(shown.first - line)).toBeLessThanOrEqual(1);
    }
  });
});
