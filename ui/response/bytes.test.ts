import { describe, expect, it } from 'vitest';
import { base64ToBytes, bodyToBytes, bytesAsText, bytesToBase64, bytesToHex, isAscii } from './bytes';

const PNG_SIGNATURE = 'iVBORw0KGgo=';

describe('byte views', () => {
  it('writes hex 16 bytes a line; a PNG begins with its signature', () => {
    const bytes = bodyToBytes({ type: 'base64', data: PNG_SIGNATURE + '' })!;
    expect(bytesToHex(bytes)).toBe('89 50 4e 47 0d 0a 1a 0a');
    const long = Uint8Array.from({ length: 40 }, (_, i) => i);
    const lines = bytesToHex(long).split('\n');
    expect(lines).toHaveLength(3);
    expect(lines[1]).toBe('10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f');
    expect(lines[2]).toBe('20 21 22 23 24 25 26 27');
  });

  it.each([
    ['text as UTF-8', 'é', [0xc3, 0xa9]],
    ['a base64 body', { type: 'base64', data: 'AP8=' }, [0, 255]],
    ['a byte array', new Uint8Array([7]), [7]],
  ])('reads %s', (_name, source, expected) => {
    expect([...bodyToBytes(source)!]).toEqual(expected);
  });

  it.each([['invalid base64', { type: 'base64', data: '@@@' }], ['a number', 5], ['null', null]])('has no bytes for %s', (_name, source) => {
    expect(bodyToBytes(source)).toBeNull();
  });

  it('round-trips large inputs through base64 and shows raw bytes as Latin-1', () => {
    const bytes = Uint8Array.from({ length: 100_001 }, (_, i) => (i * 7) % 256);
    const text = bytesToBase64(bytes);
    expect(text).toBe(Buffer.from(bytes).toString('base64'));
    expect([...base64ToBytes(text)!]).toEqual([...bytes]);
    expect(bytesAsText(new Uint8Array([0x41, 0xe9, 0x00]), 'raw')).toBe('A\u00e9\u0000');
    expect(bytesAsText(new Uint8Array([1, 2]), 'base64')).toBe('AQI=');
  });

  it('tells ASCII bytes wherever a view starts and whichever byte is not', () => {
    const buffer = new Uint8Array(64).fill(0x41);
    for (let from = 0; from < 8; from++) {
      for (const length of [0, 1, 3, 4, 5, 13, 40]) {
        const view = buffer.subarray(from, from + length);
        expect(isAscii(view)).toBe(true);
        // A byte past ASCII at each place of the view, in its unaligned head, its words and its tail.
        for (let at = 0; at < length; at++) {
          view[at] = 0x80;
          expect(isAscii(view)).toBe(false);
          view[at] = 0x41;
        }
      }
    }
    // Bytes past the view are not its own.
    buffer[20] = 0xff;
    expect(isAscii(buffer.subarray(0, 20))).toBe(true);
    expect(isAscii(buffer.subarray(21))).toBe(true);
  });
});
