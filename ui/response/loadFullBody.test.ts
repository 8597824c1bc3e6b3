import { describe, expect, it, vi } from 'vitest';
import { bytesToBase64 } from './bytes';
import { loadFullBase64, loadFullBody, SliceError, type SliceReader } from './loadFullBody';

/** An artifact store over these bytes answering slices the way the host does. */
function storeOf(bytes: Uint8Array): SliceReader & { calls: Array<{ offset: number; length: number; encoding: string }> } {
  const calls: Array<{ offset: number; length: number; encoding: string }> = [];
  const read = (async ({ offset, length, encoding }) => {
    calls.push({ offset, length, encoding });
    const start = Math.min(offset, bytes.length);
    const end = Math.min(offset + length, bytes.length);
    return { ok: true, data: bytesToBase64(bytes.subarray(start, end)), length: end - start, done: offset + length >= bytes.length };
  }) as SliceReader & { calls: typeof calls };
  read.calls = calls;
  return read;
}

const noPause = () => Promise.resolve();

describe('loadFullBody', () => {
  it('joins a multi-byte character that a slice boundary cuts in two', async () => {
    // "€" is three bytes; slices of 4 bytes cut it after its first and second byte.
    const text = 'ab€cd€€xyz😀!';
    const bytes = new TextEncoder().encode(text);
    const read = storeOf(bytes);
    const progress: number[] = [];
    const loaded = await loadFullBody({ read, artifactId: 'a'.repeat(64), fullSize: bytes.length, sliceBytes: 4, pause: noPause, onProgress: (p) => progress.push(p) });
    expect(loaded).toBe(text);
    expect(loaded).not.toContain('\uFFFD');
    expect(read.calls.every((c) => c.encoding === 'base64' && c.length === 4)).toBe(true);
    expect(read.calls.map((c) => c.offset)).toEqual([0, 4, 8, 12, 16, 20]);
    expect(progress[0]).toBe(0);
    expect(progress[progress.length - 1]).toBe(100);
    expect([...progress].sort((x, y) => x - y)).toEqual(progress);
  });

  it('asks for 2 MiB slices and yields to the event loop between them', async () => {
    const bytes = new Uint8Array(5 * 1024 * 1024).fill(0x61);
    const read = storeOf(bytes);
    const pause = vi.fn(noPause);
    const loaded = await loadFullBody({ read, artifactId: 'b'.repeat(64), fullSize: bytes.length, pause });
    expect(loaded).toHaveLength(bytes.length);
    expect(read.calls.map((c) => [c.offset, c.length])).toEqual([
      [0, 2097152],
      [2097152, 2097152],
      [4194304, 2097152],
    ]);
    expect(pause).toHaveBeenCalledTimes(2);
  });

  it('throws the store error text, stops when cancelled and never loops on an empty slice', async () => {
    const failing: SliceReader = async () => ({ ok: false, error: 'No such file or directory' });
    await expect(loadFullBody({ read: failing, artifactId: 'c', fullSize: 10, pause: noPause })).rejects.toEqual(new SliceError('No such file or directory'));

    let cancelled = false;
    const read = storeOf(new Uint8Array(100));
    const pause = async () => {
      cancelled = true;
    };
    expect(await loadFullBody({ read, artifactId: 'd', fullSize: 100, sliceBytes: 10, pause, isCancelled: () => cancelled })).toBeNull();
    expect(read.calls).toHaveLength(1);

    const stalled: SliceReader = vi.fn(async () => ({ ok: true, data: '', length: 0, done: false }));
    expect(await loadFullBody({ read: stalled, artifactId: 'e', fullSize: 10, pause: noPause })).toBe('');
    expect(stalled).toHaveBeenCalledTimes(1);
  });

  it('loads a stored media body as base64 of exactly its bytes', async () => {
    const bytes = Uint8Array.from({ length: 1000 }, (_, i) => (i * 37) % 256);
    const data = await loadFullBase64({ read: storeOf(bytes), artifactId: 'f', fullSize: bytes.length, sliceBytes: 7, pause: noPause });
    expect(data).toBe(bytesToBase64(bytes));
  });
});
