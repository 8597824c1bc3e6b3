import { introspectionFromSchema } from 'graphql';
import { describe, expect, it } from 'vitest';
import { parseIntrospectionText } from './introspectionText';
import { testSchema } from './testFixtures';

const compact = JSON.stringify({ data: introspectionFromSchema(testSchema()) });
const noPause = () => Promise.resolve();
// Every text counts as big, and each piece ends after a few characters.
const inPieces = (text: string) => parseIntrospectionText(text, noPause, { from: 0, pieceChars: 10 });
const schemaOf = (types: string, before = '', after = '') => `{"data":{"__schema":{${before}"types":[${types}]${after}}}}`;

describe('parseIntrospectionText', () => {
  it.each([
    ['a compact answer', compact],
    ['a pretty-printed one', JSON.stringify(JSON.parse(compact), null, 2)],
    ['keys before data and after the types', `{"extensions":{"a":[1,{"b":"]"}]},"data":{"__schema":{"queryType":{"name":"Q"},"types":[{"name":"A"},{"name":"B"}],"directives":[]}}}`],
    ['strings holding quotes, brackets, commas and backslashes', schemaOf('{"d":"a \\"],{\\\\"},{"d":"\\\\"},{"d":"x\\\\\\""}, {"d":"types"}')],
    ['an empty types array', schemaOf('')],
    ['a "types" key elsewhere three deep first', `{"extensions":{"x":{"types":[1,2,3]}},"data":{"__schema":{"types":[{"name":"A"}]}}}`],
    ['types that are not an array', '{"data":{"__schema":{"types":{"a":[1]}}}}'],
    ['an array three deep before an empty schema types', `{"data":{"x":{"types":[{"name":"Evil"}]},"__schema":{"types":[]}}}`],
    ['two "types" keys in the schema', schemaOf('{"name":"A"}', '', ',"types":[{"name":"B"}]')],
    ['no schema at all', '{"errors":[{"message":"Not allowed"}]}'],
  ])('gives what JSON.parse gives for %s', async (_, text) => {
    expect(await inPieces(text)).toEqual(JSON.parse(text));
  });

  it.each([
    ['inside the types', schemaOf('{"name":"A"},{"name":}')],
    ['after the types', schemaOf('{"name":"A"}', '', ',]')],
    ['an unclosed text', '{"data":{"__schema":{"types":[{"name":"A"}'],
  ])('throws a syntax error for a fault %s', async (_, text) => {
    await expect(inPieces(text)).rejects.toThrow(SyntaxError);
  });

  it('pauses between pieces of a big text only', async () => {
    let pauses = 0;
    const pause = () => {
      pauses++;
      return Promise.resolve();
    };
    await parseIntrospectionText(compact, pause, { from: 0, pieceChars: 200 });
    expect(pauses).toBeGreaterThan(2);
    pauses = 0;
    await parseIntrospectionText(compact, pause);
    expect(pauses).toBe(0);
  });
});
