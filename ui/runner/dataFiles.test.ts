import { describe, expect, it } from 'vitest';
import { parseCsvData, parseCsvLine, parseDataFile, parseJsonData } from './dataFiles';

describe('CSV', () => {
  it.each([
    ['a BOM and CRLF', '\uFEFFa,b\r\n1,2\r\n3,4\r\n', ['a', 'b'], [{ a: '1', b: '2' }, { a: '3', b: '4' }], []],
    ['a row with a column too many', 'a,b\n1,2,3', ['a', 'b'], [{ a: '1', b: '2' }], [{ rowIndex: 1, message: 'Expected 2 columns, got 3' }]],
    ['quotes, commas and doubled quotes', 'a\n"x, ""y"""', ['a'], [{ a: 'x, "y"' }], []],
    [
      'a quoted field spanning lines; rowIndex is where its record starts',
      'a,b\n"line1\r\nline2",2\n3\n',
      ['a', 'b'],
      [{ a: 'line1\r\nline2', b: '2' }, { a: '3', b: '' }],
      [{ rowIndex: 3, message: 'Expected 2 columns, got 1' }],
    ],
    ['blank lines skipped, headers trimmed', '\n  \n a , b \n\n1,2\n', ['a', 'b'], [{ a: '1', b: '2' }], []],
    ['an empty file', '', [], [], [{ rowIndex: 0, message: 'Empty CSV file' }]],
    ['headers all empty', '\n , ,\n1,2,3', [], [], [{ rowIndex: 1, message: 'No headers found' }]],
  ])('%s', (_name, text, headers, rows, errors) => {
    const { rowLines, ...parsed } = parseCsvData(text);
    expect(parsed).toEqual({ headers, rows, errors, format: 'csv' });
    expect(rowLines ?? []).toHaveLength(rows.length);
  });

  it('reads a line: trailing comma, text after a closing quote', () => {
    expect(parseCsvLine('a,')).toEqual(['a', '']);
    expect(parseCsvLine('"a"b,c')).toEqual(['a', 'b', 'c']);
  });
});

describe('JSON', () => {
  it.each([
    ['a non-object element is skipped', '[1, {"a": 2}]', ['a'], [{ a: '2' }], [{ rowIndex: 0, message: 'Row 0 is not an object — skipped' }]],
    ['a root that is not an array', '{"a": 1}', [], [], [{ rowIndex: 0, message: 'JSON root must be an array' }]],
    ['numbers keep their written digits', '[{"id":12345678901234567890,"f":1.50,"o":{"n":1e3,"s":"2"}}]', ['id', 'f', 'o'], [{ id: '12345678901234567890', f: '1.50', o: '{"n":1e3,"s":"2"}' }], []],
    ['headers in order first seen, null and missing empty', '[{"a":null},{"b":"x","a":true}]', ['a', 'b'], [{ a: '', b: '' }, { a: 'true', b: 'x' }], []],
    ['an empty array', '[]', [], [], []],
  ])('%s', (_name, text, headers, rows, errors) => {
    expect(parseJsonData(text)).toEqual({ headers, rows, errors, format: 'json' });
  });

  it('reports invalid JSON, and picks the parser by extension', () => {
    expect(parseJsonData('[').errors[0]!.message).toMatch(/^Invalid JSON: /);
    expect(parseDataFile('data.JSON', '[{"a":1}]').format).toBe('json');
    expect(parseDataFile('data.txt', 'a\n1').format).toBe('csv');
  });
});
