import { describe, expect, it } from 'vitest';
import { collectJsonPaths } from './jsonPaths';
import { jsonOutline } from './jsonOutline';

const encoder = new TextEncoder();

/** The text's UTF-8 bytes in pieces of `size`: cuts inside keys, escapes and multi-byte characters. */
function piecesOf(text: string, size: number): Uint8Array[] {
  const bytes = encoder.encode(text);
  const pieces: Uint8Array[] = [];
  for (let at = 0; at < bytes.length; at += size) pieces.push(bytes.subarray(at, at + size));
  return pieces;
}

describe('jsonOutline', () => {
  it.each([
    ['records beyond the walked items add no paths', `{"items":[${Array.from({ length: 9 }, (_, i) => `{"id":${i},"k${i}":[1,2]}`).join(',')}],"after":{"x":1}}`],
    ['keys in the order JSON.parse gives them', '{"b":1,"2":{"z":1},"a":[],"1":null}'],
    ['duplicate keys, the last value kept', '{"k":{"old":1},"k":{"new":[{"deep":true}]}}'],
    ['a "__proto__" key is a key', '{"__proto__":{"p":1},"q":2}'],
    ['escaped and multi-byte keys', '{"\\u00e9t\\u00e9":1,"ключ":{"€":2},"a\\"b":3}'],
    ['strings holding brackets, quotes and escapes', '[{"s":"]}\\"{[","t":"\\\\"},{"u":"x"}]'],
    ['empty containers and white space', ' { "e" : { } , "f" : [ ] , "g" : [ [ ] , { } ] } '],
    ['nested arrays', '[[[{"a":1}],[{"b":2}]],[{"c":3}]]'],
    ['a top-level scalar', ' -12.5e3 '],
    ['skipped items holding brackets, quotes and escapes in strings', `{"l":[${'{"a":[1,{"b":"]}\\\\\\"{"}],"c":"\\\\"},'.repeat(7)}[[]]],"after":{"y":[{}]}}`],
  ])('gives the paths of the parsed text: %s', (_, text) => {
    const expected = collectJsonPaths(JSON.parse(text));
    for (const size of [1, 2, 3, 7, 1000]) expect(collectJsonPaths(jsonOutline(piecesOf(text, size)))).toEqual(expected);
  });

  it.each([
    ['truncated', '{"a":[1,2'],
    ['an unterminated string', '{"a":"b'],
    ['a missing colon', '{"a" 1}'],
    ['a closer of the wrong kind', '[1}'],
    ['text after the value', '{} []'],
    ['nothing', ''],
    ['a closer of the wrong kind in a skipped item', '[1,2,3,4,5,[{]}]'],
    ['a skipped item left open', '[1,2,3,4,5,{"a":"}"'],
  ])('refuses what is not JSON in its structure: %s', (_, text) => {
    expect(() => jsonOutline(piecesOf(text, 2))).toThrow(SyntaxError);
  });
});
