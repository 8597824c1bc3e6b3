import { afterEach, describe, expect, it, vi } from 'vitest';
import { readEnvelope } from './envelope';

const b64 = (n: number) => 'QUJD'.repeat(Math.ceil(n / 4)).slice(0, n - 2) + '==';
const LONG = b64(40_000);
const keys = ['body', 'data'];

afterEach(() => vi.restoreAllMocks());

describe('readEnvelope', () => {
  it.each([
    ['a slice answer', { ok: true, value: { body: LONG, data: LONG, done: false, length: 30_000 } }],
    ['short values', { ok: true, value: { body: 'QUJD', data: 'QUJD', done: true, length: 3 } }],
    ['only one of the keys', { ok: true, value: { data: LONG, length: 1 } }],
    ['no value', { ok: true }],
    ['a rejection naming a key', { ok: false, error: `bad "data":"${LONG}` }],
    ['a long text value with escapes', { ok: true, value: { body: `line\n"${LONG}"`, data: LONG } }],
    ['the key twice', { ok: true, value: { data: LONG, extra: { data: LONG } } }],
    ['the key elsewhere only', { ok: true, value: { extra: { data: LONG } } }],
    ['a value that is not an object', { ok: true, value: [LONG] }],
    ['other members with escapes around', { ok: true, value: { a: 'x"y\\z', body: LONG, data: LONG, z: '\u00e9\u2028' } }],
  ])('%s reads as JSON.parse reads it', (_name, envelope) => {
    const text = JSON.stringify(envelope);
    expect(readEnvelope(text, keys)).toEqual(JSON.parse(text));
  });

  it('does not hand the long values to JSON.parse', () => {
    const text = JSON.stringify({ ok: true, value: { body: LONG, data: LONG, done: false, length: 30_000 } });
    const parse = vi.spyOn(JSON, 'parse');
    const envelope = readEnvelope(text, keys);
    expect((envelope.value as { data: string }).data).toBe(LONG);
    expect(Math.max(...parse.mock.calls.map(([t]) => String(t).length))).toBeLessThan(200);
  });

  it.each([
    ['cut by position', keys],
    ['all through JSON.parse', []],
  ])('restores a value the host sent once, %s', (_name, cutKeys) => {
    // As the host writes an answer whose data repeats its body.
    const text = `{"ok":true,"same":{"data":"body"},"value":{"body":"${LONG}","done":false,"length":30000}}`;
    expect(readEnvelope(text, cutKeys)).toEqual({ ok: true, value: { body: LONG, data: LONG, done: false, length: 30_000 } });
  });

  it('throws on a broken answer as JSON.parse does', () => {
    const text = JSON.stringify({ ok: true, value: { body: LONG, data: LONG } });
    expect(() => readEnvelope(text.slice(0, -3), keys)).toThrow(SyntaxError);
    expect(() => readEnvelope('{"ok":true,"value":{"data":"' + LONG, keys)).toThrow(SyntaxError);
  });
});
