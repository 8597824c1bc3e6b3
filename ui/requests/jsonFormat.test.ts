import { describe, expect, it } from 'vitest';
import { formatJsonText } from './jsonText';
import { formatXml } from './xmlText';

describe('formatJsonText', () => {
  it.each([
    ['{"a":1,"b":[1,2,{"c":null}],"d":{},"e":[]}'],
    ['[ true , false,"x" ]'],
    ['{"s":"with \\"quote\\" and \\\\ and \\n , : { ["}'],
    ['  "just a string"  '],
    ['{"nested":{"deeper":{"deepest":[15,-0.25]}}}'],
  ])('lays out %s as JSON.stringify with two spaces would', (text) => {
    expect(formatJsonText(text)).toBe(JSON.stringify(JSON.parse(text), null, 2));
  });

  it('keeps numbers, duplicate keys and key order exactly as written', () => {
    const text = '{"id":12345678901234567890,"z":1.10,"id":-0.0,"big":1E400,"u":"\\u00e9"}';
    expect(formatJsonText(text)).toBe('{\n  "id": 12345678901234567890,\n  "z": 1.10,\n  "id": -0.0,\n  "big": 1E400,\n  "u": "\\u00e9"\n}');
  });

  it('answers null for text that is not JSON', () => {
    expect(formatJsonText('{"a":')).toBeNull();
    expect(formatJsonText('{a:1}')).toBeNull();
  });
});

describe('formatXml', () => {
  it('breaks tags onto lines and indents nested elements', () => {
    expect(formatXml('<?xml version="1.0"?><root><item>value</item><empty/><!-- c --><list><a>1</a></list></root>')).toBe(
      ['<?xml version="1.0"?>', '<root>', '  <item>value</item>', '  <empty/>', '  <!-- c -->', '  <list>', '    <a>1</a>', '  </list>', '</root>'].join('\n'),
    );
  });

  it('never lets the depth go below zero and drops blank lines', () => {
    expect(formatXml('</a>\r\n\r\n<b>x</b>')).toBe('</a>\n<b>x</b>');
  });
});
