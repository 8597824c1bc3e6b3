import { describe, expect, it } from 'vitest';
import { formatJsonUnits } from '../requests/jsonText';
import { JsonFormatStream, LINE_MARK_BITS, STRIPPED_MARK_SIZE } from './jsonStream';
import { withIndentation } from './textPieces';

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/** The input pushed in pieces of `size` bytes (every cut point for size 1). */
function streamed(bytes: Uint8Array, size: number, expected = bytes.length): Uint8Array | null {
  const stream = new JsonFormatStream(expected);
  for (let at = 0; at < bytes.length; at += size) stream.push(bytes.subarray(at, at + size));
  return stream.finish();
}

const show = (out: Uint8Array | null) => (out === null ? null : decoder.decode(out));

describe('JsonFormatStream', () => {
  // Valid and invalid texts whose tokens every piece size cuts somewhere.
  it.each([
    ['an object with every kind of value', '{"a":1,"b":[true,false,null],"c":{"d":"e\\u00e9\\n"},"f":-12.5e+3}'],
    ['digits beyond double precision and odd numbers', '[12345678901234567890,1e400,-0,0.5E-7]'],
    ['duplicate keys and empty containers', ' { "k" : [ ] , "k" : { } , "z" : [ { } , [ ] ] } '],
    ['multi-byte characters', '{"mark":"€","face":"😀","ü":"ñ"}'],
    ['a top-level scalar', '  -123.45  '],
    ['a top-level string', '"just \\"text\\""'],
    ['a top-level literal', 'true'],
    ['deep nesting', '[[[[[[[[[[1]]]]]]]]]]'],
    ['a number cut short', '[1.]'],
    ['a bad escape', '["\\x"]'],
    ['a short unicode escape', '["\\u12g4"]'],
    ['a control character in a string', '["a\u0001"]'],
    ['a trailing comma', '[1,2,]'],
    ['text after the value', '{"a":1} x'],
    ['two values', '1 2'],
    ['an unclosed object', '{"a":1'],
    ['an unclosed container at the very end', '['],
    ['a misspelt literal', '[nul]'],
    ['a truncated literal', '[tru'],
    ['a leading zero', '[01]'],
    ['nothing but space', '   '],
    ['nothing', ''],
    ['a raw newline in a key', '{"a\nb":1}'],
  ])('gives what the one-pass formatter gives for %s, at every cut', (_name, text) => {
    const bytes = encoder.encode(text);
    const whole = show(formatJsonUnits(bytes));
    for (const size of [1, 2, 3, 5, 7, bytes.length || 1]) expect(show(streamed(bytes, size))).toBe(whole);
  });

  it('formats a long body of records cut at slice sizes that split tokens', () => {
    const records = Array.from({ length: 2000 }, (_, id) => `{"id":${id},"name":"item ${id}","tags":["a","b"],"score":${(id * 7) % 101}.5,"ok":${id % 2 === 0}}`);
    const bytes = encoder.encode(`{"items":[${records.join(',')}],"mark":"€"}`);
    const whole = show(formatJsonUnits(bytes));
    expect(whole).not.toBeNull();
    for (const size of [4093, 65536]) expect(show(streamed(bytes, size))).toBe(whole);
    // The size it was told of may be wrong; the output is the same.
    expect(show(streamed(bytes, 4093, 0))).toBe(whole);
  });

  it('hands its output out in pieces as it is written, which with the rest make the one-pass output', () => {
    // Pieces of 5 bytes cut "€" and "😀" in the output; a string longer than a piece gets one of its own.
    for (const text of ['{"mark":"€","face":"😀","ü":["ñ",1,{}]}', `["${'y'.repeat(40)}",2]`]) {
      const bytes = encoder.encode(text);
      const stream = new JsonFormatStream(bytes.length, 2, 5);
      const taken: Uint8Array[] = [];
      for (let at = 0; at < bytes.length; at += 3) {
        stream.push(bytes.subarray(at, at + 3));
        taken.push(...stream.take());
      }
      const rest = stream.finishPieces();
      expect(rest).not.toBeNull();
      expect(taken.length).toBeGreaterThan(1);
      const joined = new Uint8Array([...taken, ...rest!].flatMap((piece) => [...piece]));
      expect(show(joined)).toBe(show(formatJsonUnits(bytes)));
    }
  });

  it('notes where every 2^LINE_MARK_BITS-th line of its output starts, across output pieces', () => {
    const text = JSON.stringify({ items: Array.from({ length: 300 }, (_, i) => ({ id: i, tags: ['é', i % 3 === 0 ? [] : [i]] })) });
    const bytes = encoder.encode(text);
    // Output pieces of 50 bytes: line starts fall in every piece, and at piece starts.
    const stream = new JsonFormatStream(bytes.length, 2, 50);
    const marks: number[] = [];
    for (let at = 0; at < bytes.length; at += 1000) {
      stream.push(bytes.subarray(at, at + 1000));
      marks.push(...stream.takeLineMarks());
    }
    const whole = new Uint8Array([...stream.finishPieces()!].flatMap((piece) => [...piece]));
    marks.push(...stream.takeLineMarks());
    const starts = [0, ...[...whole.keys()].filter((i) => whole[i - 1] === 0x0a)];
    expect(stream.lineCount).toBe(starts.length);
    expect(marks).toEqual(starts.filter((_, line) => line > 0 && line % (1 << LINE_MARK_BITS) === 0));
    expect(marks.length).toBeGreaterThan(10);
  });

  it.each([
    ['records in a list', JSON.stringify({ items: Array.from({ length: 300 }, (_, i) => ({ id: i, tags: ['é', i % 3 === 0 ? [] : [i]], s: '{[' })) })],
    ['strings that end and start like brackets, empty containers', '{"a":"{","b":["[","]",{}],"}":{"]":[[],{"x":"}"}]}}'],
    ['deep nesting', `${'['.repeat(80)}1${']'.repeat(80)}`],
    ['a top-level scalar', '  "text"  '],
  ])('without indentation, writes what puts it back gives: %s', (_name, text) => {
    const bytes = encoder.encode(text);
    const full = streamed(bytes, 7)!;
    const stream = new JsonFormatStream(bytes.length, 2, 50, true);
    const marks: number[] = [];
    for (let at = 0; at < bytes.length; at += 7) {
      stream.push(bytes.subarray(at, at + 7));
      marks.push(...stream.takeLineMarks());
    }
    const pieces = stream.finishPieces()!;
    marks.push(...stream.takeLineMarks());
    const back = [...withIndentation(pieces)].map((piece) => decoder.decode(piece, { stream: true })).join('');
    expect(back).toBe(decoder.decode(full));
    expect(stream.indentedLength).toBe(full.length);
    const stripped = new Uint8Array(pieces.flatMap((piece) => [...piece]));
    expect([...stripped.keys()].some((i) => stripped[i] === 0x20 && stripped[i - 1] === 0x0a)).toBe(false);
    // Each marked line: where it starts, where it starts indented, its depth.
    const starts = [0, ...[...stripped.keys()].filter((i) => stripped[i - 1] === 0x0a)];
    const indentedStarts = [0, ...[...full.keys()].filter((i) => full[i - 1] === 0x0a)];
    const expected = starts.flatMap((start, line) => {
      if (line === 0 || line % (1 << LINE_MARK_BITS) !== 0) return [];
      let spaces = 0;
      while (full[indentedStarts[line] + spaces] === 0x20) spaces++;
      return [start, indentedStarts[line], spaces / 2];
    });
    expect(marks).toEqual(expected);
    expect(marks.length % STRIPPED_MARK_SIZE).toBe(0);
  });

  it('says the pieces handed out were no JSON once a fault comes after them', () => {
    const stream = new JsonFormatStream(0, 2, 4);
    stream.push(encoder.encode('{"a":[1,2,3,4,5],'));
    expect(stream.take().length).toBeGreaterThan(0);
    stream.push(encoder.encode('x}'));
    expect(stream.finishPieces()).toBeNull();
  });

  it('stops formatting at the first fault and answers null', () => {
    const stream = new JsonFormatStream(10);
    expect(stream.push(encoder.encode('[1,'))).toBe(true);
    expect(stream.push(encoder.encode('}'))).toBe(false);
    expect(stream.ok).toBe(false);
    expect(stream.push(encoder.encode('2]'))).toBe(false);
    expect(stream.finish()).toBeNull();
  });

  it('answers null where indentation would outgrow the bound, as the one-pass formatter does', () => {
    const depth = 3000;
    const bytes = encoder.encode('['.repeat(depth) + ']'.repeat(depth));
    expect(formatJsonUnits(bytes)).toBeNull();
    expect(streamed(bytes, 1000)).toBeNull();
    expect(streamed(bytes, 1000, 0)).toBeNull();
  });
});

describe('JsonFormatStream with small output pieces', () => {
  /** Output in pieces of `pieceBytes` (tokens cut by a full piece), input in slices of `size`; indented again when `strip`. */
  function formatted(bytes: Uint8Array, size: number, pieceBytes: number, strip: boolean): string | null {
    const stream = new JsonFormatStream(bytes.length, 2, pieceBytes, strip);
    const pieces: Uint8Array[] = [];
    for (let at = 0; at < bytes.length; at += size) {
      stream.push(bytes.subarray(at, at + size));
      pieces.push(...stream.take());
    }
    const rest = stream.finishPieces();
    if (!rest) return null;
    pieces.push(...rest);
    const text = strip ? [...withIndentation(pieces)] : pieces;
    return text.map((piece) => decoder.decode(piece, { stream: true })).join('') + decoder.decode();
  }

  it.each([
    ['surrogate pairs raw and escaped', '{"face":"😀😀","esc":"\\ud83d\\ude00","mix":["a😀b","\\u00e9€"]}'],
    ['escapes of every kind in a row', '["\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\uABCD"]'],
    ['CRLF and tabs between tokens', '{\r\n\t"a" :\r\n [ 1 ,\t2 ] ,\r\n"b" : { }\r\n}\r\n'],
    ['numbers of every shape', '[0,-0,1.5,-12.75e+10,3E-2,12345678901234567890123,0.000001]'],
    ['deep nesting with empty containers', `${'[{"k":'.repeat(12)}[]${'}]'.repeat(12)}`],
    ['long strings and numbers across pieces', `{"${'k'.repeat(40)}":"${'v'.repeat(50)}\\n${'w'.repeat(30)}","n":${'7'.repeat(45)}.${'1'.repeat(20)}}`],
    ['literals cut anywhere', '[true,false,null,{"t":true,"f":false,"n":null}]'],
    ['an invalid tail after valid records', '{"a":[1,2,{"b":"c"}],"d":tru}'],
    ['a bad escape late in a long string', `["${'x'.repeat(30)}\\q"]`],
    ['a control character after an escape', '["\\n\u0002"]'],
    ['a number cut before its exponent digits', '[1e]'],
    ['a unicode escape a digit short', '["\\u004"]'],
  ])('gives what the one-pass formatter gives for %s, whatever the slices and pieces', (_name, text) => {
    const bytes = encoder.encode(text);
    const whole = show(formatJsonUnits(bytes));
    for (const size of [1, 2, 3, 7, bytes.length])
      for (const pieceBytes of [5, 9, 64, 1 << 20])
        for (const strip of [false, true]) expect([size, pieceBytes, strip, formatted(bytes, size, pieceBytes, strip)]).toEqual([size, pieceBytes, strip, whole]);
  });
});

describe('JsonFormatStream across many slices', () => {
  it('formats a 32 MiB one-string body in 2 MiB slices as the one-pass formatter does, reading each byte once', () => {
    const size = 32 << 20;
    const bytes = new Uint8Array(size);
    bytes.fill(0x61);
    bytes[0] = 0x22;
    bytes[size - 1] = 0x22;
    // Escapes cut by slice boundaries, mid-way through their hex digits too.
    const slice = 2 << 20;
    bytes.set(encoder.encode('\\u00e9'), slice - 3);
    bytes.set(encoder.encode('\\n'), 2 * slice - 1);
    const stream = new JsonFormatStream(size);
    for (let at = 0; at < size; at += slice) expect(stream.push(bytes.subarray(at, at + slice))).toBe(true);
    expect(stream.scanned).toBeLessThanOrEqual(size + 16);
    const out = stream.finish();
    const whole = formatJsonUnits(bytes);
    expect(out).not.toBeNull();
    expect(out!.length).toBe(whole!.length);
    expect(Buffer.compare(Buffer.from(out!), Buffer.from(whole!))).toBe(0);
  }, 60_000);

  it.each([
    ['a long number', `[${'9'.repeat(100000)}.5e-${'1'.repeat(1000)}]`],
    ['a long key', `{"${'k'.repeat(100000)}":1}`],
    ['space after an opening bracket', `[${' '.repeat(100000)}1]`],
    ['space inside an empty object', `{${' '.repeat(100000)}}`],
  ])('reads %s cut into small slices once', (_name, text) => {
    const bytes = encoder.encode(text);
    const stream = new JsonFormatStream(bytes.length);
    for (let at = 0; at < bytes.length; at += 1000) stream.push(bytes.subarray(at, at + 1000));
    expect(stream.scanned).toBeLessThanOrEqual(bytes.length + 16);
    expect(show(stream.finish())).toBe(show(formatJsonUnits(bytes)));
  });
});
