// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { detectImportFormat } from './detectFormat';
import { importOpenApi } from './openapi/importOpenApi';
import { LosslessNumber, YAML_ALIAS_EXPANSION_LIMIT, parseJsonOrYaml, parseYamlText } from './parseDocument';

describe('detectImportFormat', () => {
  it.each([
    ['blank', '  \n', undefined, null],
    ['Postman with an openapi key', JSON.stringify({ openapi: '3.0.0', info: { schema: 'https://schema.getpostman.com/x' } }), undefined, 'postman'],
    ['Postman by info and item', JSON.stringify({ info: {}, item: [] }), undefined, 'postman'],
    ['OpenAPI JSON', JSON.stringify({ swagger: '2.0' }), undefined, 'openapi'],
    ['OpenAPI YAML', 'openapi: 3.1.0\ninfo:\n  title: x\n', undefined, 'openapi'],
    ['any JSON by an openapi file name', '{"a":1}', 'my-openapi.json', 'openapi'],
    ['the same JSON pasted', '{"a":1}', undefined, null],
    ['capital CURL', 'CURL https://x', undefined, null],
    ['curl on a later line', '# saved\ncurl https://x', undefined, 'curl'],
    ['curl.se is no command', 'curl.se/docs', undefined, null],
    ['own export', JSON.stringify({ version: 1, type: 'request', request: { name: 'r' } }), undefined, 'tivoro'],
    ['own export with a text version', JSON.stringify({ version: '1', type: 'request', request: { name: 'r' } }), undefined, null],
  ])('%s', (_name, text, fileName, expected) => {
    expect(detectImportFormat(text, fileName)).toBe(expected);
  });

  it('a JSON file named as OpenAPI fails as no OpenAPI document', () => {
    const text = '{"a":1}';
    expect(detectImportFormat(text, 'my-openapi.json')).toBe('openapi');
    expect(() => importOpenApi(text)).toThrow('Not a valid openapi/Swagger document');
  });
});

describe('parseJsonOrYaml', () => {
  it('keeps the digits of numbers a double cannot hold, in JSON and YAML', () => {
    const json = parseJsonOrYaml('{"big": 12345678901234567890, "small": 1.5}') as Record<string, unknown>;
    expect(json.big).toBeInstanceOf(LosslessNumber);
    expect(String(json.big)).toBe('12345678901234567890');
    expect(json.small).toBe(1.5);
    const yaml = parseJsonOrYaml('big: 12345678901234567890\nsmall: 7\n') as Record<string, unknown>;
    expect(String(yaml.big)).toBe('12345678901234567890');
    expect(yaml.small).toBe(7);
  });

  // YAML value text, then what it reads as: a number, or the digits a LosslessNumber keeps.
  it.each([
    ['12345678901234567890', '12345678901234567890'],
    ['-12345678901234567890', '-12345678901234567890'],
    ['+12345678901234567890', '12345678901234567890'],
    ['0012345678901234567890', '12345678901234567890'],
    ['9007199254740993', '9007199254740993'],
    ['0xFFFFFFFFFFFFFFFFF', '295147905179352825855'],
    ['0o7777777777777777777', '144115188075855871'],
    ['1.2345678901234567890', '1.2345678901234567890'],
    ['1e400', '1e400'],
    ['9007199254740991', 9007199254740991],
    ['0x1F', 31],
    ['-0', -0],
    ['1.5', 1.5],
    ['"12345678901234567890"', '"12345678901234567890"'],
  ])('YAML %s keeps its value', (literal, expected) => {
    const value = (parseYamlText(`n: ${literal}\nlist: [${literal}]\n`) as { n: unknown; list: unknown[] });
    for (const read of [value.n, value.list[0]]) {
      if (typeof expected === 'number') expect(read).toBe(expected);
      else if (expected.startsWith('"')) expect(read).toBe(JSON.parse(expected));
      else {
        expect(read).toBeInstanceOf(LosslessNumber);
        expect(String(read)).toBe(expected);
      }
    }
  });

  it('reads a big integer the same from JSON and YAML, as a key too', () => {
    const json = parseJsonOrYaml('{"id": 98765432109876543210}') as { id: unknown };
    const yaml = parseJsonOrYaml('id: 98765432109876543210\n98765432109876543210: key\n') as Record<string, unknown>;
    expect(String(yaml.id)).toBe(String(json.id));
    expect(yaml['98765432109876543210']).toBe('key');
  });

  it('refuses an alias bomb instead of expanding it, and keeps anchors that expand little', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const lines = ['a: &a ["x","x","x","x","x","x","x","x","x"]'];
    for (let i = 1; i < 9; i++) {
      const prev = String.fromCharCode(96 + i);
      const name = String.fromCharCode(97 + i);
      lines.push(`${name}: &${name} [${Array(9).fill('*' + prev).join(',')}]`);
    }
    expect(() => parseJsonOrYaml(lines.join('\n'))).toThrow('Failed to parse content as JSON or YAML');
    expect(String(error.mock.calls[0]?.[1])).toContain(`Aliases expand to more than ${YAML_ALIAS_EXPANSION_LIMIT.toLocaleString('en-US')} nodes`);
    error.mockRestore();

    const schema = 'schemas:\n  id: &id {type: integer, example: 1}\npaths:\n' +
      Array.from({ length: 500 }, (_, i) => `  p${i}: *id`).join('\n');
    const read = parseYamlText(schema) as { paths: Record<string, unknown> };
    expect(read.paths.p499).toEqual({ type: 'integer', example: 1 });
  });
});
