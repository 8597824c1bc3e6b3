import { describe, expect, it } from 'vitest';
import { formatBytes, formatHostPort } from './format';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10_485_760, '10.00 MB'],
    [12 * 1024 * 1024, '12.00 MB'],
    [3 * 1024 ** 3, '3.00 GB'],
    [Number.NaN, '0 B'],
  ])('%d → %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe('formatHostPort', () => {
  it.each([
    ['::1', 443, '[::1]:443'],
    ['127.0.0.1', 8080, '127.0.0.1:8080'],
    ['example.com', undefined, 'example.com'],
    ['', 0, ':0'],
    [undefined, undefined, ''],
    ['', null, ''],
  ])('%j and %j → %j', (address, port, text) => {
    expect(formatHostPort(address, port)).toBe(text);
  });
});
