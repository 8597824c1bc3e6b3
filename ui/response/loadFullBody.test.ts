import { describe, expect, it, vi } from 'vitest';
import { bytesToBase64 } from './bytes';
import { drawnFigures, JOIN_MAX_CHARS, loadFullBase64, loadFullBody, loadFullBodyThrough, loadFullBodyWithBytes, sliceChannelReader, SLICES_AHEAD, SliceError, type SliceReader, type SliceSink } from './loadFullBody';
import { isStoredText, isTextPieces } from './textPieces';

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

  it('asks for 2 MiB slices, shows each figure first and decodes the slice once it is drawn, a turn before the next figure', async () => {
    const bytes = new Uint8Array(5 * 1024 * 1024).fill(0x61);
    const read = storeOf(bytes);
    const steps: string[] = [];
    const step = (name: string) => () => {
      steps.push(name);
      return noPause();
    };
    const onProgress = (p: number) => steps.push(`${p}%`);
    const loaded = await loadFullBodyWithBytes(
      { read, artifactId: 'b'.repeat(64), fullSize: bytes.length, pause: step('drawn'), turn: step('turn'), onProgress },
      (b) => steps.push(`${b.length} bytes`),
    );
    expect(loaded?.text).toHaveLength(bytes.length);
    expect(read.calls.map((c) => [c.offset, c.length])).toEqual([
      [0, 2097152],
      [2097152, 2097152],
      [4194304, 2097152],
    ]);
    // A redraw for a figure and a decoding never share a stretch of the page's thread.
    expect(steps).toEqual(['0%', '40%', 'drawn', '2097152 bytes', 'turn', '80%', 'drawn', '2097152 bytes', 'turn', '100%', 'drawn', '1048576 bytes']);
  });

  it('asks for slices ahead of the one it decodes, in order and never past the size', async () => {
    const bytes = new Uint8Array(100).fill(0x62);
    const read = storeOf(bytes);
    let inFlight = 0;
    let most = 0;
    const counting: SliceReader = async (request) => {
      most = Math.max(most, ++inFlight);
      await new Promise((r) => setTimeout(r, 1));
      inFlight--;
      return read(request);
    };
    expect(await loadFullBody({ read: counting, artifactId: 'g', fullSize: 100, sliceBytes: 10, pause: noPause })).toBe('b'.repeat(100));
    expect(read.calls.map((c) => c.offset)).toEqual([0, 10, 20, 30, 40, 50, 60, 70, 80, 90]);
    expect(most).toBe(SLICES_AHEAD);
  });

  it('starts again where a short slice ended, dropping what was asked ahead', async () => {
    const bytes = Uint8Array.from({ length: 40 }, (_, i) => 0x61 + (i % 26));
    const read = storeOf(bytes);
    // The store answers the second slice with only half of it, while the next ones are asked for.
    const short: SliceReader = async (request) => {
      const answer = await read(request);
      if (request.offset !== 10) return answer;
      return { ok: true, data: Buffer.from(bytes.subarray(10, 15)).toString('base64'), length: 5, done: false };
    };
    const loaded = await loadFullBody({ read: short, artifactId: 'h', fullSize: 40, sliceBytes: 10, pause: noPause });
    expect(loaded).toBe(new TextDecoder().decode(bytes));
    expect(read.calls.map((c) => c.offset)).toEqual([0, 10, 20, 30, 15, 25, 35]);
  });

  it('keeps a long text in the pieces it was decoded in, and hands the bytes on when asked', async () => {
    const text = `["${'€'.repeat(JOIN_MAX_CHARS)}"]`;
    const bytes = new TextEncoder().encode(text);
    const handed: Uint8Array[] = [];
    const loaded = await loadFullBodyWithBytes({ read: storeOf(bytes), artifactId: 'i', fullSize: bytes.length, pause: noPause }, (b) => handed.push(b));
    expect(isTextPieces(loaded!.text)).toBe(true);
    if (!isTextPieces(loaded!.text)) return;
    expect(loaded!.text.pieces.length).toBeGreaterThan(1);
    expect(loaded!.text.pieces.join('')).toBe(text);
    expect(loaded!.text.length).toBe(text.length);
    expect(loaded!.lossless).toBe(true);
    expect(loaded!.buffers).toEqual([]);
    expect(Buffer.concat(handed).equals(Buffer.from(bytes))).toBe(true);

    // A short text is one string.
    const small = await loadFullBodyWithBytes({ read: storeOf(new TextEncoder().encode('{"a":1}')), artifactId: 'j', fullSize: 7, sliceBytes: 3, pause: noPause });
    expect(small!.text).toBe('{"a":1}');
  });

  it('hands the slices on undecoded to a sink that decodes them, and takes the text it answers', async () => {
    const text = `["${'€'.repeat(JOIN_MAX_CHARS)}"]`;
    const bytes = new TextEncoder().encode(text);
    const fed: string[] = [];
    const sink = (cancelAt = Infinity): SliceSink & { closed: number } => ({
      closed: 0,
      feedBase64(data) {
        fed.push(data);
        if (fed.length >= cancelAt) cancelled = true;
      },
      async close() {
        this.closed++;
        const decoder = new TextDecoder();
        return { parts: fed.map((data) => decoder.decode(Buffer.from(data, 'base64'), { stream: true })), lossless: true };
      },
    });
    let cancelled = false;
    const whole = sink();
    const loaded = await loadFullBodyThrough({ read: storeOf(bytes), artifactId: 'k', fullSize: bytes.length, pause: noPause }, whole);
    expect(Buffer.concat(fed.map((data) => Buffer.from(data, 'base64'))).equals(Buffer.from(bytes))).toBe(true);
    expect(isTextPieces(loaded!.text) && loaded!.text.pieces.join('')).toBe(text);
    expect([loaded!.lossless, loaded!.buffers, whole.closed]).toEqual([true, [], 1]);

    // Cancelled half way: the sink is never closed.
    fed.length = 0;
    const half = sink(1);
    expect(await loadFullBodyThrough({ read: storeOf(bytes), artifactId: 'l', fullSize: bytes.length, pause: noPause, isCancelled: () => cancelled }, half)).toBeNull();
    expect([fed.length, half.closed]).toEqual([1, 0]);
  });

  it('leaves the body to a sink that keeps it, readable again once the load is over, unless it is no UTF-8', async () => {
    const text = '["€😀",' + '1,'.repeat(50) + '2]';
    const bytes = new TextEncoder().encode(text);
    let cancelled = false;
    const options = { read: storeOf(bytes), artifactId: 'm', fullSize: bytes.length, sliceBytes: 7, pause: noPause, isCancelled: () => cancelled };
    const kept = await loadFullBodyThrough(options, { feedBase64: () => undefined, close: async () => ({ parts: [], lossless: true }) }, { first: '[' });
    expect(isStoredText(kept!.text) && [kept!.text.length, kept!.text.first]).toEqual([bytes.length, '[']);
    cancelled = true;
    const again = isStoredText(kept!.text) ? await kept!.text.readBytes() : [];
    expect(Buffer.concat(again.map((buffer) => Buffer.from(buffer))).equals(Buffer.from(bytes))).toBe(true);
    // Bytes that are no UTF-8 are read and decoded on the page after all.
    cancelled = false;
    const lossy = await loadFullBodyThrough(options, { feedBase64: () => undefined, close: async () => ({ parts: [], lossless: false }) }, { first: '[' });
    expect(lossy!.text).toBe(text);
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

describe('sliceChannelReader', () => {
  /** The host's channel of slices over `bytes`: bare base64, clamped to the end; `fail` rejects an ask. */
  function channelOf(bytes: Uint8Array, fail?: (ask: string) => string | null) {
    const asks: string[] = [];
    const postMessage = async (ask: string): Promise<unknown> => {
      asks.push(ask);
      const message = fail?.(ask);
      if (message) throw new Error(message);
      const query = new URLSearchParams(ask.slice(ask.indexOf('?') + 1));
      const start = Math.min(Number(query.get('start')), bytes.length);
      return bytesToBase64(bytes.subarray(start, Math.min(Number(query.get('end')), bytes.length)));
    };
    return { asks, scope: { webkit: { messageHandlers: { tivoroSlices: { postMessage } } } } };
  }
  const id = 'c'.repeat(64);

  it('is there only where the host has the channel', () => {
    expect(sliceChannelReader(10, {})).toBeNull();
    expect(sliceChannelReader(10, { webkit: { messageHandlers: {} } })).toBeNull();
  });

  it.each([
    // [body length, slice bytes]: a short last slice, one that ends on the boundary, an empty body
    [10, 4],
    [8, 4],
    [0, 4],
  ])('loads a body of %i bytes in slices of %i, knowing the last without asking past the end', async (size, sliceBytes) => {
    const text = 'a€b€c'.repeat(4).slice(0, size);
    const bytes = new TextEncoder().encode(text).subarray(0, size);
    const { asks, scope } = channelOf(bytes);
    const read = sliceChannelReader(bytes.length, scope)!;
    const loaded = await loadFullBody({ read, artifactId: id, fullSize: bytes.length, sliceBytes, pause: noPause });
    expect(loaded).toBe(new TextDecoder().decode(bytes));
    expect(asks[0]).toBe(`/artifact/${id}?start=0&end=${sliceBytes}`);
    expect(asks.length).toBe(Math.max(1, Math.ceil(bytes.length / sliceBytes)));
  });

  it('answers the host refusal as the store error, which ends the load with its text', async () => {
    const bytes = new Uint8Array(10);
    const { scope } = channelOf(bytes, (ask) => (ask.includes('start=4') ? 'No such file or directory (os error 2)' : null));
    const read = sliceChannelReader(10, scope)!;
    const load = loadFullBody({ read, artifactId: '../x', fullSize: 10, sliceBytes: 4, pause: noPause });
    await expect(load).rejects.toThrow(new SliceError('No such file or directory (os error 2)'));
    const odd = sliceChannelReader(10, { webkit: { messageHandlers: { tivoroSlices: { postMessage: async () => ({}) } } } })!;
    expect(await odd({ artifactId: id, offset: 0, length: 4, encoding: 'base64' })).toEqual({ error: 'the slice is not valid base64' });
    const { asks, scope: named } = channelOf(bytes);
    await sliceChannelReader(10, named)!({ artifactId: '../x?y', offset: 0, length: 4, encoding: 'base64' });
    expect(asks).toEqual(['/artifact/..%2Fx%3Fy?start=0&end=4']);
  });
});

describe('drawnFigures', () => {
  it.each([
    // [figures as [percent, ms], drawn]
    ['every slice of a small body', [[0, 0], [17, 5], [33, 10], [50, 15], [67, 20], [83, 25], [100, 30]], [0, 17, 33, 50, 67, 83, 100]],
    ['a step of points, then the last', [[0, 0], [2, 10], [4, 20], [10, 30], [12, 40], [20, 50], [22, 60], [100, 70]], [0, 10, 20, 100]],
    ['a figure that grew, once a while has passed', [[0, 0], [1, 100], [2, 260], [2, 600], [3, 700], [4, 900]], [0, 2, 3]],
    ['the same figure only once, the last too', [[0, 0], [0, 10], [100, 20], [100, 30]], [0, 100]],
  ])('draws %s', (_name, figures, drawn) => {
    let clock = 0;
    const seen: number[] = [];
    const figure = drawnFigures((p) => seen.push(p), () => clock);
    for (const [percent, at] of figures as Array<[number, number]>) {
      clock = at;
      figure(percent);
    }
    expect(seen).toEqual(drawn);
  });
});
