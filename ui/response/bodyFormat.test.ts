import { describe, expect, it } from 'vitest';
import { bodyToText, detectLanguage, formatJson, formatResponseBody, formatXml, getContentType } from './bodyFormat';

const json = { 'Content-Type': 'application/json; charset=utf-8' };

describe('getContentType and detectLanguage', () => {
  it('reads the first text content-type header in any case and passes list values over', () => {
    expect(getContentType({ 'X-A': '1', 'CONTENT-TYPE': 'Application/JSON' })).toBe('application/json');
    expect(getContentType({ 'content-type': ['text/html'] })).toBeUndefined();
    expect(getContentType({ 'content-type': ['text/html'], 'Content-Type': 'text/xml' })).toBe('text/xml');
    expect(getContentType(undefined)).toBeUndefined();
  });

  it.each([
    ['application/problem+json', 'x', 'json'],
    ['text/html; charset=utf-8', 'x', 'html'],
    ['application/xhtml+xml', 'x', 'html'],
    ['application/atom+xml', 'x', 'xml'],
    ['application/javascript', 'x', 'js'],
    ['text/plain', 'x', 'text'],
    ['text/plain', { message: 'failed' }, 'json'],
    ['application/json', { type: 'base64', data: '' }, 'json'],
    ['image/png', { type: 'base64', data: '' }, 'text'],
  ])('%s with %j is %s', (type, body, language) => {
    expect(detectLanguage(type, body)).toBe(language);
  });
});

describe('formatResponseBody keeps the data exactly as received', () => {
  it('keeps every digit of integers above 2^53, 1e400, -0 and duplicate keys', () => {
    expect(formatResponseBody(json, '{"id":12345678901234567890}')).toBe('{\n  "id": 12345678901234567890\n}');
    expect(formatResponseBody(json, '{"a":1e400,"b":-0,"a":2,"c":1.50,"d":"\\u00e9"}')).toBe(
      '{\n  "a": 1e400,\n  "b": -0,\n  "a": 2,\n  "c": 1.50,\n  "d": "\\u00e9"\n}',
    );
  });

  it.each([
    ['text/plain with a leading [ is formatted as JSON', { 'content-type': 'text/plain' }, ' \n[1,{"a":[]}]', '[\n  1,\n  {\n    "a": []\n  }\n]'],
    ['no content type and a leading < is formatted as XML', {}, '<a><b>1</b></a>', '<a>\n  <b>1</b>\n</a>'],
    ['HTML goes through the markup formatter', { 'content-type': 'text/html' }, '<div><p>x</p></div>', '<div>\n  <p>x</p>\n</div>'],
    ['invalid JSON comes back unchanged', json, '{"a":', '{"a":'],
    ['plain text stays as it is', { 'content-type': 'text/plain' }, '  hello  ', '  hello  '],
    ['a parsed body is written as indented JSON', {}, { message: 'boom' }, '{\n  "message": "boom"\n}'],
  ])('%s', (_name, headers, body, expected) => {
    expect(formatResponseBody(headers, body)).toBe(expected);
  });

  it('answers nothing for a null or absent body', () => {
    expect(formatResponseBody(json, null)).toBeUndefined();
    expect(formatResponseBody(json, undefined)).toBeUndefined();
  });

  it('formats a large body in one pass with the same layout as JSON.stringify', () => {
    const value = { items: Array.from({ length: 3000 }, (_, i) => ({ id: i, name: `n${i}`, tags: ['a', 'é'], ok: i % 2 === 0, none: null })) };
    const text = JSON.stringify(value);
    expect(formatJson(text)).toBe(JSON.stringify(value, null, 2));
  });
});

describe('bodyToText', () => {
  it.each([
    ['text', 'abc', 'abc'],
    ['object', { a: [1] }, '{\n  "a": [\n    1\n  ]\n}'],
    ['number', 42, '42'],
    ['null', null, ''],
    ['absent', undefined, ''],
    // A base64 body has no text form: never "[object Object]".
    ['base64 body', { type: 'base64', data: 'AAE=' }, ''],
  ])('%s', (_name, body, expected) => {
    expect(bodyToText(body)).toBe(expected);
  });

  it('formatXml leaves broken input usable and never indents below zero', () => {
    expect(formatXml('</x><y/>')).toBe('</x>\n<y/>');
  });
});
