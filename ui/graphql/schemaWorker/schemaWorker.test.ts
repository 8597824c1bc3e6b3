import { Text } from '@codemirror/state';
import { buildSchema, graphqlSync, getIntrospectionQuery } from 'graphql';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { toEditorDiagnostics } from '../queryLint';
import { TEST_SDL } from '../testFixtures';
import type { SchemaWorkRequest, WireDiagnostic } from './protocol';
import { createSchemaWork } from './schemaWork';
import { buildBesideWorker, lintQuery, setSchemaWorkerFactory, type SchemaWorkerLike } from './schemaWorkerClient';

const introspectionText = JSON.stringify(graphqlSync({ schema: buildSchema(TEST_SDL), source: getIntrospectionQuery() }));
const load = (schemaId: number, format: 'sdl' | 'introspection', text: string): SchemaWorkRequest => ({ id: schemaId, type: 'load', schemaId, format, text });
const lint = (schemaId: number, query: string): SchemaWorkRequest => ({ id: 100 + schemaId, type: 'lint', schemaId, query });

describe('schema work', () => {
  it.each([
    ['SDL', load(1, 'sdl', TEST_SDL)],
    ['introspection', load(1, 'introspection', introspectionText)],
  ])('checks queries against a schema loaded from %s', (_, request) => {
    const work = createSchemaWork();
    expect(work(request)).toEqual({ id: 1, ok: true });
    expect(work(lint(1, '{ user(id: "1") { name } }'))).toEqual({ id: 101, ok: true, diagnostics: [] });
    const found = work(lint(1, '{\n  nope\n}'));
    expect(found).toMatchObject({ ok: true, diagnostics: [{ startLine: 1, startCharacter: 2, endLine: 1, endCharacter: 7, severity: 'error' }] });
    expect((found as { diagnostics: WireDiagnostic[] }).diagnostics[0].message).toContain('Cannot query field "nope" on type "Query"');
  });

  it.each([
    ['not JSON', load(1, 'introspection', '<html>'), 'JSON'],
    ['JSON without data', load(1, 'introspection', '{"errors":[]}'), 'Introspection response missing data'],
    ['SDL that does not parse', load(1, 'sdl', 'type {'), 'Syntax Error'],
  ])('refuses %s, and holds nothing under its id after', (_, request, message) => {
    const work = createSchemaWork();
    work(load(1, 'sdl', TEST_SDL));
    const reply = work(request);
    expect(reply.ok).toBe(false);
    expect((reply as { error: string }).error).toContain(message);
    expect(work(lint(1, '{ version }'))).toMatchObject({ ok: false, missing: true });
  });

  it('builds a text that came in parts from all of them, and starts afresh after', () => {
    const work = createSchemaWork();
    const cut = TEST_SDL.length / 2;
    expect(work({ id: 1, type: 'part', schemaId: 1, text: TEST_SDL.slice(0, cut) })).toEqual({ id: 1, ok: true });
    expect(work(load(1, 'sdl', TEST_SDL.slice(cut)))).toEqual({ id: 1, ok: true });
    expect(work(lint(1, '{ nope }'))).toMatchObject({ ok: true, diagnostics: [{ severity: 'error' }] });
    // The parts went with their load: the next load of the id is its own text alone.
    expect(work(load(1, 'sdl', TEST_SDL))).toEqual({ id: 1, ok: true });
  });

  it('reports nothing against a schema that is itself invalid', () => {
    const work = createSchemaWork();
    // An interface no object implements is fine; an object that claims one without its field is not.
    work(load(1, 'sdl', 'interface Node { id: ID! } type Query implements Node { name: String }'));
    expect(work(lint(1, '{ nope }'))).toEqual({ id: 101, ok: true, diagnostics: [] });
  });

  it('keeps the most recent schemas only', () => {
    const work = createSchemaWork(2);
    for (const id of [1, 2, 3]) work(load(id, 'sdl', TEST_SDL));
    expect(work(lint(1, '{ version }'))).toMatchObject({ ok: false, missing: true });
    expect(work(lint(3, '{ version }'))).toMatchObject({ ok: true });
  });
});

/** A worker running the same work in this thread, answering a turn later. */
function fakeWorker(log: SchemaWorkRequest[]): SchemaWorkerLike & { fail(): void } {
  const work = createSchemaWork();
  const listeners: Record<string, Array<(event: unknown) => void>> = {};
  return {
    postMessage(message) {
      log.push(message as SchemaWorkRequest);
      const reply = work(message as SchemaWorkRequest);
      setTimeout(() => listeners.message?.forEach((listener) => listener({ data: reply })), 0);
    },
    terminate() {},
    addEventListener(type, listener) {
      (listeners[type] ??= []).push(listener);
    },
    fail() {
      listeners.error?.forEach((listener) => listener({ message: 'boom', preventDefault() {} }));
    },
  };
}

describe('schema worker client', () => {
  afterEach(() => setSchemaWorkerFactory(null));

  it('lints in the worker that built the schema beside the page, and in the page once the worker is gone', async () => {
    const log: SchemaWorkRequest[] = [];
    const workers: Array<ReturnType<typeof fakeWorker>> = [];
    setSchemaWorkerFactory(() => {
      workers.push(fakeWorker(log));
      return workers.at(-1)!;
    });
    const schema = buildBesideWorker('sdl', TEST_SDL, () => buildSchema(TEST_SDL));
    // Posted after the next frame, once.
    expect(log).toEqual([]);
    await vi.waitFor(() => expect(log.map((request) => request.type)).toEqual(['load']));
    expect(await lintQuery(schema, '{ nope }')).toHaveLength(1);
    expect(log.map((request) => request.type)).toEqual(['load', 'lint']);

    // A crash mid-call answers in the page; the new worker does not hold the schema, so later checks stay in the page.
    const pending = lintQuery(schema, '{ nope }');
    workers[0].fail();
    expect(await pending).toHaveLength(1);
    expect(await lintQuery(schema, '{ version }')).toEqual([]);
    expect(log.filter((request) => request.type === 'lint')).toHaveLength(2);
  });

  it('posts the schema ahead of a check that comes before the next frame, and only then', async () => {
    const log: SchemaWorkRequest[] = [];
    setSchemaWorkerFactory(() => fakeWorker(log));
    const schema = buildBesideWorker('sdl', TEST_SDL, () => buildSchema(TEST_SDL));
    expect(await lintQuery(schema, '{ nope }')).toHaveLength(1);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(log.map((request) => request.type)).toEqual(['load', 'lint']);
  });

  it.each([
    ['after the next frame, a piece a turn', false],
    ['all at once ahead of a check that comes first', true],
  ])('posts a text longer than a piece in order, %s', async (_, checkFirst) => {
    const log: SchemaWorkRequest[] = [];
    setSchemaWorkerFactory(() => fakeWorker(log));
    const schema = buildBesideWorker('sdl', TEST_SDL, () => buildSchema(TEST_SDL), 40);
    if (!checkFirst) await vi.waitFor(() => expect(log.at(-1)?.type).toBe('load'));
    expect(await lintQuery(schema, '{ nope }')).toHaveLength(1);
    await new Promise((resolve) => setTimeout(resolve, 50));
    const pieces = Math.ceil(TEST_SDL.length / 40);
    expect(log.map((request) => request.type)).toEqual([...Array(pieces - 1).fill('part'), 'load', 'lint']);
    expect(log.slice(0, pieces).map((request) => (request as { text: string }).text).join('')).toBe(TEST_SDL);
  });

  it('lints in the page where no worker can be made', async () => {
    setSchemaWorkerFactory(() => null);
    const schema = buildBesideWorker('sdl', TEST_SDL, () => buildSchema(TEST_SDL));
    expect((await lintQuery(schema, '{ users { nope } }'))[0].message).toContain('"nope" on type "User"');
  });
});

describe('toEditorDiagnostics', () => {
  const doc = Text.of(['{', '  nope', '}']);
  const at = (startLine: number, startCharacter: number, endLine: number, endCharacter: number): WireDiagnostic => ({
    startLine,
    startCharacter,
    endLine,
    endCharacter,
    severity: 'error',
    message: 'm',
  });
  it.each([
    ['a word on the second line', at(1, 2, 1, 7), { from: 4, to: 8 }],
    ['an empty range: one character', at(1, 2, 1, 2), { from: 4, to: 5 }],
    ['past the last line: clamped to the end', at(7, 0, 9, 3), { from: 10, to: 10 }],
    ['past the end of its line: clamped to the line', at(0, 40, 0, 50), { from: 1, to: 2 }],
  ])('%s', (_, found, range) => {
    expect(toEditorDiagnostics(doc, [found])[0]).toMatchObject(range);
  });
});
