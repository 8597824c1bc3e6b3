import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatJson } from './bodyFormat';
import {
  BYTES_TRANSFER_MIN_CHARS,
  FORMATTER_WORKER_MIN_CHARS,
  TRANSFER_PIECE,
  formatInWorker,
  formatInWorkerAsPieces,
  isTextPieces,
  piecesText,
  streamBodyToFormatter,
  JSONPATH_WATCHDOG_MS,
  offerBodyBytes,
  pendingFormatterCalls,
  queryJsonPathInWorker,
  streamedFormatterBytes,
  setFormatterWorkerFactory,
  shouldUseFormatterWorker,
  suggestInWorker,
  type FormatterWorkerLike,
} from './formatterClient';
import { createFormatterHandler, FORMATTED_PIECES, type FormatterReply, type FormatterRequest } from './formatterProtocol';
import { SLICE_BYTES as SLICE, SliceError } from './loadFullBody';
import { IndentedText, LineIndex, PieceText } from './hugeText';
import { collectJsonPaths, jsonPathSuggestions } from './jsonPaths';
import { jsonOutline } from './jsonOutline';
import { HUGE_TEXT_MIN_CHARS, isUtf8Pieces, type StoredText } from './textPieces';

type Listener = (event: any) => void;

/** A worker that runs the real handler, answering when told to (or at once). */
class FakeWorker implements FormatterWorkerLike {
  static made: FakeWorker[] = [];
  listeners: Record<string, Listener[]> = {};
  inbox: FormatterRequest[] = [];
  received: FormatterRequest[] = [];
  replied: FormatterReply[] = [];
  terminated = false;
  private handle: ReturnType<typeof createFormatterHandler>;
  constructor(private autoReply: boolean, stripIndentFrom?: number) {
    // Small output pieces, so that formatted answers come in many and cut characters in two.
    this.handle = createFormatterHandler(1 << 16, stripIndentFrom);
    FakeWorker.made.push(this);
  }
  addEventListener(type: string, listener: Listener) {
    (this.listeners[type] ??= []).push(listener);
  }
  postMessage(message: unknown) {
    const request = structuredClone(message) as FormatterRequest;
    this.inbox.push(request);
    this.received.push(request);
    if (this.autoReply) queueMicrotask(() => this.replyNext());
  }
  replyNext() {
    const request = this.inbox.shift();
    if (!request) return;
    const reply = this.handle(request);
    if (reply) this.replied.push(reply);
    this.emit('message', { data: reply });
  }
  emit(type: string, event: unknown) {
    for (const listener of this.listeners[type] ?? []) listener(event);
  }
  terminate() {
    this.terminated = true;
  }
}

/** `stripIndentFrom`: fed bodies from this size on are formatted without indentation. */
function useFakeWorkers(autoReply = true, stripIndentFrom?: number) {
  FakeWorker.made = [];
  setFormatterWorkerFactory(() => new FakeWorker(autoReply, stripIndentFrom));
}

afterEach(() => {
  setFormatterWorkerFactory(null);
  vi.useRealTimers();
});

const jsonHeaders = { 'content-type': 'application/json' };
/** A JSON text of exactly `length` characters. */
const jsonOfLength = (length: number) => `["${'x'.repeat(length - 4)}"]`;
/** A body the page does not hold, read again as `bytes` (or failing with `error`). */
const storedTextOf = (bytes: Uint8Array, error?: Error): StoredText & { readBytes: ReturnType<typeof vi.fn> } => ({
  stored: true,
  length: bytes.length,
  first: String.fromCharCode(bytes[0]),
  readBytes: vi.fn(async () => {
    if (error) throw error;
    return [bytes.slice().buffer];
  }),
});

/** As the engine's strict Uint8Array.fromBase64, for the page's engines that have it (Node has not). */
function withNativeBase64<T>(run: () => T): T {
  const decode = (text: string) => {
    if (!/^[A-Za-z0-9+/]*={0,2}$/.test(text) || text.length % 4 !== 0) throw new SyntaxError('not base64');
    return new Uint8Array(Buffer.from(text, 'base64'));
  };
  Object.defineProperty(Uint8Array, 'fromBase64', { value: decode, configurable: true, writable: true });
  try {
    return run();
  } finally {
    delete (Uint8Array as unknown as { fromBase64?: unknown }).fromBase64;
  }
}

const validFed = new TextEncoder().encode(`{"big":12345678901234567890,"s":"${'€😀'.repeat(360_000)}"}`);
const noUtf8Fed = Uint8Array.from({ length: 200_000 }, (_, i) => (i % 997 === 0 ? 0xff : 0x61));

describe('shouldUseFormatterWorker', () => {
  it('keeps a 49,999-character JSON text in the page and sends one of 50,000 to the worker', () => {
    expect(jsonOfLength(49_999)).toHaveLength(FORMATTER_WORKER_MIN_CHARS - 1);
    expect(shouldUseFormatterWorker(jsonHeaders, jsonOfLength(49_999))).toBe(false);
    expect(shouldUseFormatterWorker(jsonHeaders, jsonOfLength(50_000))).toBe(true);
  });

  it.each([
    ['text/plain whose first non-blank character is [', { 'content-type': 'text/plain' }, `  \n${jsonOfLength(50_000)}`, true],
    ['markup by content type', { 'content-type': 'text/html' }, 'x'.repeat(50_000), true],
    ['long plain text', { 'content-type': 'text/plain' }, 'x'.repeat(60_000), false],
    ['a parsed body of any size', {}, { message: 'x' }, true],
    ['a base64 body', {}, { type: 'base64', data: 'x'.repeat(60_000) }, false],
    ['null', jsonHeaders, null, false],
    ['a number', jsonHeaders, 7, false],
    ['JSON text in pieces, by its first character', { 'content-type': 'text/plain' }, { pieces: ['', '  ', `${jsonOfLength(50_000)}`], length: 50_002 }, true],
    ['plain text in pieces', { 'content-type': 'text/plain' }, { pieces: ['x'.repeat(30_000), 'x'.repeat(30_000)], length: 60_000 }, false],
    ['a body left to the worker', { 'content-type': 'text/plain' }, { stored: true, length: 10, first: '{', readBytes: async () => [] }, true],
  ])('%s → %s', (_name, headers, body, expected) => {
    expect(shouldUseFormatterWorker(headers, body)).toBe(expected);
  });
});

describe('formatter worker', () => {
  const euro = [0xe2, 0x82, 0xac];
  const ascii = (text: string) => [...new TextEncoder().encode(text)];
  it.each([
    ['ASCII only', [ascii('["ab",'), ascii('"cd"]')], true],
    ['ASCII, then a character past it', [ascii('["ab",'), [0x22, ...euro, 0x22, 0x5d]], true],
    ['a character cut by two slices', [[...ascii('["a'), 0xe2], [0x82, 0xac, ...ascii('"]')]], true],
    ['a lead byte that an ASCII slice does not go on with', [[...ascii('["a'), 0xe2], ascii('b"]')], false],
    ['a lead byte, an ASCII slice, then the bytes that would have gone on with it', [[...ascii('["a'), 0xe2], ascii('b'), [0x82, 0xac, ...ascii('"]')]], false],
    ['a byte that is no UTF-8 amid ASCII', [ascii('["a'), [0xff, ...ascii('"]')]], false],
    ['an input U+FFFD', [ascii('["a'), [0xef, 0xbf, 0xbd, ...ascii('"]')]], false],
    ['a character the last slice leaves cut', [ascii('["a"]'), [0x20, 0xe2]], false],
  ])('tells whether a body fed without its text is lossless: %s', (_name, slices, lossless) => {
    const handle = createFormatterHandler();
    const total = slices.reduce((n, slice) => n + slice.length, 0);
    for (const slice of slices) handle({ id: 1, type: 'feed', bodyKey: 3, sliceBytes: new Uint8Array(slice).buffer, total, noText: true });
    expect(handle({ id: 2, type: 'feed-close', bodyKey: 3 })).toMatchObject({ payload: { lossless }, rawText: '' });
  });

  it('holds a body fed without its text only as its feeding left it: the first formatting and the suggestions', () => {
    const handle = createFormatterHandler(1 << 16);
    const text = `{"list":[${'{"a":1,"b":[2]},'.repeat(5000)}{"c":3}],"after":{"d":null}}`;
    const bytes = new TextEncoder().encode(text);
    for (let at = 0; at < bytes.length; at += 4099) {
      const ascii = new TextEncoder().encode(Buffer.from(bytes.subarray(at, at + 4099)).toString('base64'));
      handle({ id: 1, type: 'feed', bodyKey: 7, bodyBase64: ascii.buffer, total: bytes.length, noText: true });
    }
    expect(handle({ id: 2, type: 'feed-close', bodyKey: 7 })).toMatchObject({ payload: { lossless: true }, rawText: '' });
    handle({ id: 3, type: 'feed-end', bodyKey: 7, keep: true });
    expect(handle({ id: 4, type: 'suggestions', bodyRef: 7 })!.payload).toEqual(jsonPathSuggestions(text));
    expect(handle({ id: 5, type: 'format', headers: jsonHeaders, bodyRef: 7 })).toMatchObject({ streamed: true, bodyKey: 7 });
    for (const type of ['format', 'jsonpath']) expect(handle({ id: 6, type, headers: jsonHeaders, bodyRef: 7, path: '$.after' })!.error).toMatch('no longer in the formatter');
  });
});

describe('formatter worker: the outline read while the worker is idle', () => {
  const records = (n: number, item: (i: number) => string) => Array.from({ length: n }, (_, i) => item(i)).join(',');
  // What the outline read as the body came gave: the same builder over the whole text at once.
  const expectedPaths = (bytes: Uint8Array) => {
    try {
      return collectJsonPaths(jsonOutline([bytes]));
    } catch {
      return [];
    }
  };
  const fixtures: Array<[string, string]> = [
    ['deep nesting', `${'{"k":['.repeat(90)}{"leaf":{"x":1}}${']}'.repeat(90)}`],
    ['arrays of objects past the items looked into', `{"list":[${records(40, (i) => `{"id":${i},"k${i}":{"n":[${i}]}}`)}],"after":{"y":[{"z":0}]}}`],
    ['keys with escapes and characters past ASCII', '{"\u00e9t\u00e9":{"ключ":[{"€":1}]},"a\"b":{"c\\\\":2},"\ud83d\ude00":{"😀":3}}'],
    // The formatter refuses these; the outline, which checks no scalars, keeps the valid part's paths.
    ['a scalar the formatter refuses, in a kept object', '{"a":{"b":nul},"c":{"d":1}}'],
    ['a scalar the formatter refuses, in a skipped item', `{"list":[${records(8, (i) => `{"i":${i}}`)},{"x":tru}],"end":{"e":1}}`],
    ['an invalid tail', '{"a":{"b":1}} x'],
    ['a body cut short', '{"a":{"b":[1,'],
  ];
  // When the worker gets its idle turns: never before the end, after each slice, or until nothing is left after every other one.
  const schedules: Array<[string, (handle: ReturnType<typeof createFormatterHandler>, slice: number) => void]> = [
    ['never', () => {}],
    ['a step after each slice', (handle) => void handle.idle()],
    ['all after every other slice', (handle, slice) => {
      if (slice % 2 === 1) while (handle.idle());
    }],
  ];
  const cases = fixtures.flatMap(([name, text]) =>
    schedules.flatMap(([when, idle]) => [1 << 30, 5].map((backlog) => [`${name}; idle turns ${when}; backlog ${backlog}`, text, idle, backlog] as const)),
  );

  it.each(cases)('suggests the paths of the outline read at once: %s', (_name, text, idle, backlog) => {
    const bytes = new TextEncoder().encode(text);
    for (const size of [1, 3, 7, 64]) {
      const handle = createFormatterHandler(1 << 16, 1 << 30, backlog);
      let slice = 0;
      for (let at = 0; at < bytes.length; at += size, slice++) {
        handle({ id: 1, type: 'feed', bodyKey: 5, sliceBytes: bytes.slice(at, at + size).buffer, total: bytes.length, noText: true });
        idle(handle, slice);
      }
      handle({ id: 2, type: 'feed-close', bodyKey: 5 });
      handle({ id: 3, type: 'feed-end', bodyKey: 5, keep: true });
      // Formatting answers first (a body it refuses has nothing to answer with: it was fed without its bytes);
      // the outline is read after it, or when suggestions ask for it.
      handle({ id: 4, type: 'format', headers: jsonHeaders, bodyRef: 5 });
      handle.idle();
      expect(handle({ id: 5, type: 'suggestions', bodyRef: 5 })!.payload).toEqual(expectedPaths(bytes));
      expect(handle.idle()).toBe(false);
    }
  });

  it('reads the outline of the body being fed before the one kept, and keeps both to answer', () => {
    const handle = createFormatterHandler(1 << 16, 1 << 30, 1 << 30);
    const feed = (key: number, text: string) => {
      const bytes = new TextEncoder().encode(text);
      for (let at = 0; at < bytes.length; at += 4) handle({ id: 1, type: 'feed', bodyKey: key, sliceBytes: bytes.slice(at, at + 4).buffer, total: bytes.length, noText: true });
    };
    feed(1, '{"first":{"a":1}}');
    handle({ id: 2, type: 'feed-end', bodyKey: 1, keep: true });
    feed(2, '{"second":[{"b":2}]}');
    while (handle.idle());
    expect(handle({ id: 3, type: 'suggestions', bodyRef: 1 })!.payload).toEqual(jsonPathSuggestions('{"first":{"a":1}}'));
    handle({ id: 4, type: 'feed-end', bodyKey: 2, keep: true });
    expect(handle({ id: 5, type: 'suggestions', bodyRef: 2 })!.payload).toEqual(jsonPathSuggestions('{"second":[{"b":2}]}'));
  });
});

describe('formatter worker client', () => {
  it('answers through the worker: format, suggestions, and JSONPath for any other type', async () => {
    useFakeWorkers();
    expect(await formatInWorker(jsonHeaders, '{"id":12345678901234567890}')).toBe('{\n  "id": 12345678901234567890\n}');
    expect(await suggestInWorker('{"a":{"b":1}}')).toEqual(['$.a', '$.a.b']);
    expect(JSON.parse(await queryJsonPathInWorker({ a: 1 }, ''))).toEqual([{ a: 1 }]);
    expect(FakeWorker.made).toHaveLength(1);
    const handle = createFormatterHandler();
    expect(handle({ id: 9, type: 'whatever', body: '[1,2]', path: '$[1]' })).toEqual({ id: 9, type: 'whatever', payload: '[\n  2\n]' });
  });

  it('numbers calls one after another and rejects a call whose reply carries an error', async () => {
    useFakeWorkers(false);
    const first = queryJsonPathInWorker('{"a":', '$');
    const second = suggestInWorker({ type: 'base64', data: 'e30=' });
    const worker = FakeWorker.made[0];
    const [a, b] = worker.inbox.map((r) => r.id);
    expect(b).toBe(a + 1);
    worker.replyNext();
    worker.replyNext();
    await expect(first).rejects.toThrow();
    expect(await second).toEqual([]);
  });

  it('a worker error rejects every pending call, and the next call makes a new worker', async () => {
    useFakeWorkers(false);
    const calls = [formatInWorker(jsonHeaders, '{}'), suggestInWorker('{}'), queryJsonPathInWorker('{}', '$')];
    const broken = FakeWorker.made[0];
    broken.emit('error', { message: 'worker crashed' });
    for (const call of calls) await expect(call).rejects.toThrow('worker crashed');
    expect(pendingFormatterCalls()).toBe(0);
    expect(broken.terminated).toBe(true);

    const next = formatInWorker(jsonHeaders, '[1]');
    expect(FakeWorker.made).toHaveLength(2);
    FakeWorker.made[1].replyNext();
    expect(await next).toBe('[\n  1\n]');
    // A late reply of the dropped worker is ignored.
    broken.emit('message', { data: { id: 1, type: 'format', payload: 'late' } });
  });

  it('ends a runaway JSONPath query with a watchdog; queued calls reject and formatting works again', async () => {
    vi.useFakeTimers();
    useFakeWorkers(false);
    const runaway = queryJsonPathInWorker('{"a":[1]}', '$..*..*..*');
    const queued = formatInWorker(jsonHeaders, '{}');
    const stuck = FakeWorker.made[0];
    vi.advanceTimersByTime(JSONPATH_WATCHDOG_MS - 1);
    expect(stuck.terminated).toBe(false);
    vi.advanceTimersByTime(1);
    await expect(runaway).rejects.toThrow(/ran longer/);
    await expect(queued).rejects.toThrow(/ran longer/);
    expect(stuck.terminated).toBe(true);

    const again = formatInWorker(jsonHeaders, '{"b":2}');
    FakeWorker.made[1].replyNext();
    expect(await again).toBe('{\n  "b": 2\n}');
  });

  it('the watchdog clock of a call starts when the calls before it are answered', async () => {
    vi.useFakeTimers();
    useFakeWorkers(false);
    const first = queryJsonPathInWorker('[1]', '$');
    const second = queryJsonPathInWorker('[2]', '$');
    const worker = FakeWorker.made[0];
    vi.advanceTimersByTime(JSONPATH_WATCHDOG_MS - 100);
    worker.replyNext();
    await first;
    vi.advanceTimersByTime(JSONPATH_WATCHDOG_MS - 100);
    expect(worker.terminated).toBe(false);
    worker.replyNext();
    expect(JSON.parse(await second)).toEqual([[2]]);
  });

  it('sends a large body once as UTF-8 bytes and names it afterwards; long answers come back as bytes', async () => {
    useFakeWorkers();
    const items = Array.from({ length: 40_000 }, (_, i) => `{"id":${i},"big":12345678901234567890,"name":"né ${i}"}`);
    const text = `[${items.join(',')}]`;
    expect(text.length).toBeGreaterThan(BYTES_TRANSFER_MIN_CHARS);
    const formatted = await formatInWorker(jsonHeaders, text);
    expect(formatted).toBe(formatJson(text));
    const [sent] = FakeWorker.made[0].received;
    expect(sent.body).toBeUndefined();
    expect(sent.bodyBytes!.length).toBeGreaterThan(1);
    expect(new TextDecoder().decode(Buffer.concat(sent.bodyBytes!.map((b) => new Uint8Array(b))))).toBe(text);

    expect((await suggestInWorker(text)).slice(0, 3)).toEqual(['$[]', '$[0].id', '$[0].big']);
    expect(JSON.parse(await queryJsonPathInWorker(text, '$[2].name'))).toEqual(['né 2']);
    const later = FakeWorker.made[0].received.slice(1);
    expect(later.map((r) => [r.bodyBytes, r.bodyRef])).toEqual([
      [undefined, sent.bodyKey],
      [undefined, sent.bodyKey],
    ]);
  });

  it('sends offered bytes as read instead of encoding again, and answers a long text as pieces', async () => {
    useFakeWorkers();
    // A "€" cut by the boundary of the two offered buffers.
    const text = `["${'a'.repeat(TRANSFER_PIECE)}€${'b'.repeat(TRANSFER_PIECE)}"]`;
    const bytes = new TextEncoder().encode(text);
    const cut = TRANSFER_PIECE + 3;
    const buffers = [bytes.slice(0, cut).buffer, bytes.slice(cut).buffer];
    offerBodyBytes(text, buffers);
    const formatted = await formatInWorkerAsPieces(jsonHeaders, text);
    const [sent] = FakeWorker.made[0].received;
    expect(sent.bodyBytes!.map((b) => b.byteLength)).toEqual([cut, bytes.length - cut]);
    expect(isTextPieces(formatted)).toBe(true);
    if (!isTextPieces(formatted)) return;
    expect(formatted.pieces.length).toBeGreaterThan(1);
    expect(formatted.pieces.join('')).toBe(formatJson(text));
    expect(formatted.length).toBe(formatJson(text).length);

    // The offer is used once; another text is encoded as before.
    const other = `["${'c'.repeat(TRANSFER_PIECE)}"]`;
    expect(await formatInWorker(jsonHeaders, other)).toBe(formatJson(other));
    expect(FakeWorker.made[0].received[1].bodyBytes!.map((b) => b.byteLength)).toEqual([TRANSFER_PIECE, 4]);
  });

  it('never cuts a surrogate pair between two pieces of a large body', async () => {
    useFakeWorkers();
    const text = `["${'a'.repeat(TRANSFER_PIECE - 3)}😀${'b'.repeat(10)}"]`;
    expect(text.charCodeAt(TRANSFER_PIECE - 1)).toBe(0xd83d);
    expect(await formatInWorker(jsonHeaders, text)).toBe(`[\n  "${'a'.repeat(TRANSFER_PIECE - 3)}😀${'b'.repeat(10)}"\n]`);
    expect(FakeWorker.made[0].received[0].bodyBytes).toHaveLength(2);
  });

  it('formats a body fed slice by slice as it is read, then names it instead of sending it again', async () => {
    useFakeWorkers();
    const items = Array.from({ length: 30_000 }, (_, i) => `{"id":${i},"big":12345678901234567890,"mark":"€${i}"}`);
    const text = `{"items":[${items.join(',')}]}`;
    const bytes = new TextEncoder().encode(text);
    expect(text.length).toBeGreaterThan(BYTES_TRANSFER_MIN_CHARS);
    // Slices of a size that cuts numbers, strings and "€" in two.
    const stream = streamBodyToFormatter(bytes.length)!;
    for (let at = 0; at < bytes.length; at += 65_537) stream.feed(bytes.slice(at, at + 65_537));
    await vi.waitFor(() => expect(FakeWorker.made[0].inbox).toHaveLength(0));
    // The worker handed out what it formatted while it was fed; it keeps only the rest.
    const early = FakeWorker.made[0].replied.filter((r) => r.type === FORMATTED_PIECES);
    expect(early.length).toBeGreaterThan(10);
    const pieces = { pieces: [text.slice(0, 1000), text.slice(1000)], length: text.length };
    stream.finish(pieces);

    const formatted = await formatInWorkerAsPieces(jsonHeaders, pieces);
    expect(isTextPieces(formatted) ? formatted.pieces.join('') : formatted).toBe(formatJson(text));
    expect(JSON.parse(await queryJsonPathInWorker(pieces, '$.items[2].mark'))).toEqual(['€2']);
    const received = FakeWorker.made[0].received;
    const feeds = received.filter((r) => r.type === 'feed');
    expect(feeds.map((r) => r.total)).toEqual(feeds.map(() => bytes.length));
    const calls = received.filter((r) => r.type !== 'feed');
    expect(calls.map((r) => [r.type, r.bodyBytes, r.bodyRef, r.body])).toEqual([
      ['feed-end', undefined, undefined, undefined],
      ['format', undefined, feeds[0].bodyKey, undefined],
      ['jsonpath', undefined, feeds[0].bodyKey, undefined],
    ]);
  });

  // Tens of megabytes through the real formatter: seconds on a busy machine.
  it('answers a huge formatted body fed slice by slice as its UTF-8 bytes, what was streamed first', { timeout: 60_000 }, async () => {
    useFakeWorkers();
    // Formatted, each "0," of the list takes five bytes: past the light view's threshold.
    const count = Math.ceil(HUGE_TEXT_MIN_CHARS / 5);
    const text = `["€😀",${'0,'.repeat(count)}0]`;
    const bytes = new TextEncoder().encode(text);
    const stream = streamBodyToFormatter(bytes.length)!;
    for (let at = 0; at < bytes.length; at += SLICE) stream.feed(bytes.slice(at, at + SLICE));
    await vi.waitFor(() => expect(FakeWorker.made[0].inbox).toHaveLength(0), { timeout: 30_000 });
    expect(FakeWorker.made[0].replied.some((r) => r.type === FORMATTED_PIECES)).toBe(true);
    stream.finish(text);

    const formatted = await formatInWorkerAsPieces(jsonHeaders, text);
    expect(isUtf8Pieces(formatted)).toBe(true);
    if (!isUtf8Pieces(formatted)) return;
    const expected = `[\n  "€😀",\n${'  0,\n'.repeat(count)}  0\n]`;
    expect(formatted.length).toBe(new TextEncoder().encode(expected).length);
    expect(formatted.bytes.reduce((n, piece) => n + piece.length, 0)).toBe(formatted.length);
    expect(piecesText(formatted) === expected).toBe(true);
    // With the line starts noted while formatting, streamed and last: the page need not look for them.
    expect(formatted.lines?.count).toBe(count + 4);
    const noted = LineIndex.noted(new PieceText(formatted.bytes), formatted.lines!.marks, formatted.lines!.count)!;
    expect(noted).not.toBeNull();
    expect([1, 64, count + 2].map((line) => noted.lineText(line))).toEqual(['  "€😀",', '  0,', '  0']);
  });

  // Tens of megabytes through the real formatter: seconds on a busy machine.
  it('formats a fed body without its indentation, and answers the indented text: a huge one as bytes for the light view, any other decoded', { timeout: 60_000 }, async () => {
    useFakeWorkers(true, 1 << 20);
    const count = Math.ceil(HUGE_TEXT_MIN_CHARS / 5);
    const cases = [
      { text: `["€😀",${'0,'.repeat(count)}0]`, expected: `[\n  "€😀",\n${'  0,\n'.repeat(count)}  0\n]` },
      { text: `{"a":[{"b":"{"}],"c":[${'[1],'.repeat(300_000)}[]]}`, expected: formatJson(`{"a":[{"b":"{"}],"c":[${'[1],'.repeat(300_000)}[]]}`) },
    ];
    for (const { text, expected } of cases) {
      const bytes = new TextEncoder().encode(text);
      const stream = streamBodyToFormatter(bytes.length)!;
      for (let at = 0; at < bytes.length; at += SLICE) stream.feed(bytes.slice(at, at + SLICE));
      stream.finish(text);
      const formatted = await formatInWorkerAsPieces(jsonHeaders, text);
      const length = new TextEncoder().encode(expected).length;
      if (length < HUGE_TEXT_MIN_CHARS) {
        expect(isTextPieces(formatted) ? formatted.pieces.join('') === expected : formatted === expected).toBe(true);
        continue;
      }
      if (!isUtf8Pieces(formatted)) throw new Error('a huge answer comes as bytes');
      // The bytes held are the text less its indentation; length and lines are the indented text's.
      expect(formatted.length).toBe(length);
      expect(formatted.bytes.reduce((n, piece) => n + piece.length, 0)).toBe(length - 2 * (count + 2));
      expect(piecesText(formatted) === expected).toBe(true);
      const lines = formatted.lines!;
      const shown = IndentedText.noted(new PieceText(formatted.bytes), lines.marks, lines.count, lines.indentedLength!)!;
      expect(shown.lineCount).toBe(count + 4);
      expect([1, 64, count + 2, count + 3].map((line) => shown.slice(shown.lineStart(line), shown.lineEnd(line)))).toEqual(['  "€😀",', '  0,', '  0', ']']);
    }
    // Formatted again (the Format button) from the body the worker keeps: without its indentation too.
    const { text, expected } = cases[1];
    expect((await formatInWorker(jsonHeaders, text)) === expected).toBe(true);
    const last = FakeWorker.made[0].replied.at(-1)!;
    expect([last.streamed, last.indentedLength]).toEqual([undefined, new TextEncoder().encode(expected).length]);
  });

  it.each([
    ['valid UTF-8, characters cut by slices, posted as ASCII bytes', validFed, true, false],
    ['bytes that are no UTF-8, posted as ASCII bytes', noUtf8Fed, false, false],
    ['valid UTF-8, characters cut by slices, decoded on the page', validFed, true, true],
    ['bytes that are no UTF-8, decoded on the page', noUtf8Fed, false, true],
  ])('decodes a body fed as base64 and hands back its text from the worker: %s', async (_name, bytes, lossless, native) => {
    useFakeWorkers();
    const stream = streamBodyToFormatter(bytes.length)!;
    // Slices of a size that cuts "€" and "😀" in two (and base64 of a length not a multiple of 3).
    const feed = () => {
      for (let at = 0; at < bytes.length; at += 65_537) stream.feedBase64(Buffer.from(bytes.subarray(at, at + 65_537)).toString('base64'));
    };
    if (native) withNativeBase64(feed);
    else feed();
    const { parts, lossless: wasLossless } = await stream.close();
    expect(parts.join('')).toBe(new TextDecoder().decode(bytes));
    expect(wasLossless).toBe(lossless);
    const received = FakeWorker.made[0].received.filter((r) => r.type === 'feed');
    // One form of the slice a message, never the text's bytes.
    const carried = native ? received.map((r) => r.sliceBytes?.byteLength ?? 0) : received.map((r) => r.bodyBase64?.byteLength ?? 0);
    expect(carried.every((n) => n > 0) && received.every((r) => r.bodyBytes === undefined && (native ? r.bodyBase64 : r.sliceBytes) === undefined)).toBe(true);
    if (!lossless) return;
    const text = { pieces: parts, length: parts.reduce((n, part) => n + part.length, 0) };
    stream.finish(text);
    const formatted = await formatInWorkerAsPieces(jsonHeaders, text);
    expect(isTextPieces(formatted) ? formatted.pieces.join('') : formatted).toBe(formatJson(new TextDecoder().decode(bytes)));
    expect(FakeWorker.made[0].received.at(-1)).toMatchObject({ type: 'format', bodyRef: received[0].bodyKey });
  });

  it('a body fed as base64 that cannot be had whole rejects its close: a slice no base64, the worker gone', async () => {
    useFakeWorkers();
    const broken = streamBodyToFormatter(10)!;
    broken.feedBase64(Buffer.from('{"a":').toString('base64'));
    broken.feedBase64('%%%');
    await expect(broken.close()).rejects.toThrow('not valid base64');
    // A character past ASCII is no base64 either, and is turned down before it is posted.
    expect(() => streamBodyToFormatter(10)!.feedBase64('QUJD€=')).toThrow(SliceError);
    // Decoded on the page, any slice that is no base64 is turned down there.
    withNativeBase64(() => {
      for (const bad of ['%%%', 'QUJD€=']) expect(() => streamBodyToFormatter(10)!.feedBase64(bad)).toThrow(SliceError);
    });

    const lost = streamBodyToFormatter(10)!;
    lost.feedBase64(Buffer.from('{"a":').toString('base64'));
    setFormatterWorkerFactory(() => new FakeWorker(true));
    await expect(lost.close()).rejects.toThrow('Formatter worker stopped');
    expect(pendingFormatterCalls()).toBe(0);
  });

  it('leaves a body fed without its text to the store: its first formatting and suggestions come of the feeding, Format again and filters read it again', async () => {
    useFakeWorkers();
    const text = `{"big":12345678901234567890,"id":"x7","s":"${'€'.repeat(BYTES_TRANSFER_MIN_CHARS)}"}`;
    const bytes = new TextEncoder().encode(text);
    const stream = streamBodyToFormatter(bytes.length, false)!;
    for (let at = 0; at < bytes.length; at += 65_537) stream.feedBase64(Buffer.from(bytes.subarray(at, at + 65_537)).toString('base64'));
    expect(await stream.close()).toEqual({ parts: [], lossless: true });
    expect(FakeWorker.made[0].replied.some((r) => r.rawText)).toBe(false);
    const stored = storedTextOf(bytes);
    stream.finish(stored);
    expect(await formatInWorker(jsonHeaders, stored)).toBe(formatJson(text));
    expect(await suggestInWorker(stored)).toEqual(['$.big', '$.id', '$.s']);
    expect(stored.readBytes).not.toHaveBeenCalled();
    // The worker kept no bytes of it: formatting again reads them, and the filter after finds them held.
    expect(await formatInWorker(jsonHeaders, stored)).toBe(formatJson(text));
    expect(JSON.parse(await queryJsonPathInWorker(stored, '$.id'))).toEqual(['x7']);
    expect(stored.readBytes).toHaveBeenCalledTimes(1);
    const calls = FakeWorker.made[0].received.filter((r) => !r.type.startsWith('feed'));
    expect(calls.map((r) => [r.type, r.bodyRef !== undefined, r.bodyBytes !== undefined])).toEqual([
      ['format', true, false],
      ['suggestions', true, false],
      ['format', false, true],
      ['jsonpath', true, false],
    ]);

    // A new worker holds nothing: the body is read again, never sent as the object that stands for it.
    setFormatterWorkerFactory(() => new FakeWorker(true));
    expect(await formatInWorker(jsonHeaders, stored)).toBe(formatJson(text));
    expect(stored.readBytes).toHaveBeenCalledTimes(2);
    const fresh = FakeWorker.made.at(-1)!.received;
    expect([fresh[0].type, fresh[0].body, fresh[0].bodyBytes!.length, fresh[0].rawBack]).toEqual(['format', undefined, 1, true]);
    const unreadable = storedTextOf(bytes, new Error('No such file or directory'));
    await expect(formatInWorker(jsonHeaders, unreadable)).rejects.toThrow('No such file or directory');
    expect(pendingFormatterCalls()).toBe(0);
  });

  it('sends a fed body whole again when the stream ended without its text, or the worker went away', async () => {
    useFakeWorkers();
    const text = jsonOfLength(BYTES_TRANSFER_MIN_CHARS + 10);
    const dropped = streamBodyToFormatter(text.length)!;
    dropped.feed(new TextEncoder().encode(text));
    await vi.waitFor(() => expect(streamedFormatterBytes()).toBeGreaterThan(0));
    // Not lossless, say: the worker drops what it was fed, and the page what was formatted of it.
    dropped.finish();
    expect(streamedFormatterBytes()).toBe(0);
    expect(await formatInWorker(jsonHeaders, text)).toBe(formatJson(text));
    const received = FakeWorker.made[0].received;
    expect(received.find((r) => r.type === 'feed-end')!.keep).toBe(false);
    const last = received.at(-1)!;
    expect([last.type, last.bodyRef, last.bodyBytes!.length > 0]).toEqual(['format', undefined, true]);

    const other = jsonOfLength(BYTES_TRANSFER_MIN_CHARS + 20);
    const lost = streamBodyToFormatter(other.length)!;
    lost.feed(new TextEncoder().encode(other));
    setFormatterWorkerFactory(() => new FakeWorker(true));
    lost.finish(other);
    expect(await formatInWorker(jsonHeaders, other)).toBe(formatJson(other));
    const fresh = FakeWorker.made.at(-1)!.received;
    expect(fresh.map((r) => r.type)).toEqual(['format']);
    expect(fresh[0].bodyBytes!.length).toBeGreaterThan(0);
  });

  it('encodes a large body in pieces, keeping a surrogate pair cut between two pieces whole', async () => {
    useFakeWorkers();
    const pieces = { pieces: [`["${'a'.repeat(BYTES_TRANSFER_MIN_CHARS)}\ud83d`, '\ude00b"]'], length: BYTES_TRANSFER_MIN_CHARS + 7 };
    const joined = pieces.pieces.join('');
    expect(joined).toHaveLength(pieces.length);
    expect(await formatInWorker(jsonHeaders, pieces)).toBe(formatJson(joined));
    expect(FakeWorker.made[0].received[0].body).toBeUndefined();
  });

  it('answers a large body that formatting leaves alone with the text itself', async () => {
    useFakeWorkers();
    const text = '<' + 'x'.repeat(BYTES_TRANSFER_MIN_CHARS);
    expect(await formatInWorker({ 'content-type': 'text/plain' }, ' {not json' + text)).toBe(' {not json' + text);
    // A body the page does not hold comes back as its bytes, and stays with the worker.
    const stored = storedTextOf(new TextEncoder().encode(`{not json €${text}`));
    for (let round = 0; round < 2; round++) expect(await formatInWorker(jsonHeaders, stored)).toBe(`{not json €${text}`);
    expect(stored.readBytes).toHaveBeenCalledTimes(1);
  });

  it('falls back to the page where no worker can be made', async () => {
    setFormatterWorkerFactory(() => {
      throw new Error('no workers here');
    });
    expect(await formatInWorker(jsonHeaders, '{"a":1}')).toBe('{\n  "a": 1\n}');
    expect(await suggestInWorker('[{"k":1}]')).toEqual(['$[]', '$[0].k']);
    await expect(queryJsonPathInWorker('nope', '$')).rejects.toThrow();
  });
});
