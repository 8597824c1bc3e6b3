import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installEditorDomStubs, renderWithStore } from '../../editor/testSupport';
import { deferred, installFakeHost, type FakeHost } from '../../requests/testHost';
import { emitHostEvent } from '../../shell/app/testSupport';
import { DEFAULT_SETTINGS } from '../../store/defaults';
import { req, tab, tabsState } from '../../store/testFixtures';
import type { Environment } from '../../store/types';
import { GraphQLSubscriptionPanel } from './GraphQLSubscriptionPanel';
import { addArrivals, EMPTY_MESSAGES, MAX_SUBSCRIPTION_MESSAGES, PendingArrivals, type SubscriptionMessageEntry } from './messageList';

const EVENT = 'graphql-subscription-message';
let host: FakeHost;
beforeAll(() => {
  host = installFakeHost();
  installEditorDomStubs();
});
beforeEach(() => {
  host.reset();
  host.on('graphql_subscribe', () => ({ ok: true }));
  host.on('graphql_unsubscribe', () => ({ ok: true }));
});
afterEach(cleanup);

const QUERY = 'subscription { countdown(from: 3) }';
const environment: Environment = {
  id: 'e1',
  name: 'Local',
  variables: [
    { id: 'v1', key: 'base', value: 'https://127.0.0.1:9', enabled: true },
    { id: 'v2', key: 'start', value: '7', enabled: true },
  ],
} as Environment;

function setup(fields: { url?: string; variables?: string; onCommit?: () => void; operationName?: string; auth?: Record<string, unknown> } = {}) {
  const url = fields.url ?? '{{base}}/graphql';
  const variables = fields.variables ?? '';
  const body = { type: 'graphql', query: QUERY, variables, ...(fields.operationName ? { operationName: fields.operationName } : {}) };
  const request = req('r1', { url, requestType: 'graphql', body, ...(fields.auth ? { auth: fields.auth } : {}) } as never);
  const panel = <GraphQLSubscriptionPanel tabId="t1" query={QUERY} variables={variables} endpointUrl={url} />;
  return renderWithStore(fields.onCommit ? <Profiler id="panel" onRender={fields.onCommit}>{panel}</Profiler> : panel, {
    settings: { ...DEFAULT_SETTINGS },
    collections: { collections: [] },
    environments: { environments: [environment], activeEnvironmentId: 'e1', globalVariables: [] } as never,
    tabs: tabsState([tab('t1', { request })]),
  });
}

const send = (type: string, payload: unknown = null, requestId = 't1') => act(() => emitHostEvent(EVENT, { requestId, type, payload }));

async function subscribe() {
  fireEvent.click(screen.getByText('Subscribe'));
  await waitFor(() => expect(host.callsOf('graphql_subscribe')).toHaveLength(1), { timeout: 10_000 });
}

const shownTypes = () => screen.queryAllByTestId('subscription-message').map((el) => el.getAttribute('data-type'));

// The first code editor of a file is slow to build on a busy machine.
describe('GraphQLSubscriptionPanel', { timeout: 20_000 }, () => {
  it('resolves the endpoint as a send does, lists data newest first and ignores other tabs', async () => {
    setup({ variables: '{"from": 3}' });
    await subscribe();
    expect(host.callsOf('graphql_subscribe')[0].args.args).toMatchObject({
      requestId: 't1',
      url: 'wss://127.0.0.1:9/graphql',
      query: QUERY,
      variables: { from: 3 },
    });
    send('connected');
    send('data', { data: { countdown: 1 } });
    send('data', { data: { countdown: 2 } });
    send('data', { data: { countdown: 9 } }, 'other-tab');
    await waitFor(() => expect(screen.getByTestId('subscription-count').textContent).toBe('2 messages'));
    expect(shownTypes()).toEqual(['data', 'data', 'connected']);
    expect(screen.getByText('Connected')).toBeTruthy();
  });

  // A server that wants the tab's auth refuses a connection without it.
  it("sends the tab's auth headers, the operation's name and its variables resolved", async () => {
    setup({ variables: '{"from": {{start}}}', operationName: 'Count', auth: { type: 'bearer', bearer: { token: 'tok-1' } } });
    await subscribe();
    const sent = host.callsOf('graphql_subscribe')[0].args.args;
    expect(sent).toMatchObject({ variables: { from: 7 }, operationName: 'Count' });
    expect(sent.headers).toMatchObject({ Authorization: 'Bearer tok-1' });
  });

  it('Clear empties the list and the count and keeps the subscription', async () => {
    setup();
    await subscribe();
    send('connected');
    send('data', { data: { countdown: 1 } });
    await waitFor(() => expect(screen.getByTestId('subscription-count').textContent).toBe('1 messages'));
    fireEvent.click(screen.getByTitle('Clear messages'));
    expect(screen.getByTestId('subscription-count').textContent).toBe('0 messages');
    expect(shownTypes()).toEqual([]);
    expect(screen.getByText('Stop')).toBeTruthy();
    send('data', { data: { countdown: 2 } });
    await waitFor(() => expect(screen.getByTestId('subscription-count').textContent).toBe('1 messages'));
  });

  it('refuses invalid variables without subscribing', async () => {
    setup({ variables: '{ from: 3' });
    fireEvent.click(screen.getByText('Subscribe'));
    await waitFor(() => expect(document.body.textContent).toContain('Invalid JSON in variables'));
    expect(screen.getByText('Error')).toBeTruthy();
    expect(host.callsOf('graphql_subscribe')).toHaveLength(0);
  });

  it('Stop while connecting unsubscribes and adds no entry', async () => {
    const answer = deferred();
    host.on('graphql_subscribe', () => answer.promise);
    setup();
    fireEvent.click(screen.getByText('Subscribe'));
    await waitFor(() => expect(screen.getByText('Stop')).toBeTruthy());
    fireEvent.click(screen.getByText('Stop'));
    await waitFor(() => expect(screen.getByText('Disconnected')).toBeTruthy());
    expect(host.callsOf('graphql_unsubscribe').length).toBeGreaterThan(0);
    answer.resolve({ ok: true });
    expect(shownTypes()).toEqual([]);
  });

  it('unsubscribes after a server error, and a second subscribe hears each event once', async () => {
    setup();
    await subscribe();
    const before = host.callsOf('graphql_unsubscribe').length;
    send('error', [{ message: 'boom' }]);
    await waitFor(() => expect(screen.getByText('Error')).toBeTruthy());
    await waitFor(() => expect(host.callsOf('graphql_unsubscribe')).toHaveLength(before + 1));
    fireEvent.click(screen.getByText('Subscribe'));
    await waitFor(() => expect(host.callsOf('graphql_subscribe')).toHaveLength(2));
    send('data', { data: { countdown: 1 } });
    await waitFor(() => expect(screen.getByTestId('subscription-count').textContent).toBe('1 messages'));
    expect(shownTypes()).toEqual(['data']);
  });

  it('shows the arrivals of one frame in one commit', async () => {
    const counts: string[] = [];
    setup({ onCommit: () => counts.push(screen.queryByTestId('subscription-count')?.textContent ?? '') });
    await subscribe();
    send('connected');
    await waitFor(() => expect(shownTypes()).toEqual(['connected']));
    // Frames under the test's hand; each event in a task of its own, as the host delivers them,
    // and React left to commit whenever it would outside a test.
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
    const actEnvironment = (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT;
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
    try {
      counts.length = 0;
      for (let i = 0; i < 20; i++) {
        emitHostEvent(EVENT, { requestId: 't1', type: 'data', payload: { data: { countdown: i } } });
        // A check-phase turn: React's own scheduled render, if any, runs first.
        await new Promise((r) => setImmediate(r));
      }
      expect(counts).toEqual([]);
      frames.splice(0).forEach((cb) => cb(performance.now()));
      await waitFor(() => expect(screen.getByTestId('subscription-count').textContent).toBe('20 messages'));
      expect(counts.filter((text) => text !== '20 messages')).toEqual([]);
    } finally {
      (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = actEnvironment;
      vi.unstubAllGlobals();
    }
  });

  // Thousands of entries may be listed: an editor each would hold the page.
  it('mounts a payload editor for the open entries only', async () => {
    setup();
    await subscribe();
    send('connected');
    for (const countdown of [1, 2, 3]) send('data', { data: { countdown } });
    await waitFor(() => expect(shownTypes()).toEqual(['data', 'data', 'data', 'connected']));
    const list = screen.getByTestId('subscription-list');
    const open = () => [...list.querySelectorAll('[data-testid="subscription-message"]')].filter((row) => row.querySelector('[aria-expanded="true"]') && row.getAttribute('data-type') === 'data');
    // Once the stream pauses, the newest entry (open) shows its editor.
    const editors = () => list.querySelectorAll('.cm-editor').length;
    // Editors are granted one a frame: counted once a few frames have passed.
    const settled = () => act(() => new Promise((resolve) => setTimeout(resolve, 150)));
    await waitFor(() => expect(open().every((row) => row.querySelector('.cm-editor'))).toBe(true));
    await settled();
    expect([editors(), open().length]).toEqual([1, 1]);
    fireEvent.click(list.querySelector<HTMLElement>('[data-testid="subscription-message"][data-type="data"] [aria-expanded="false"]')!);
    await waitFor(() => expect(open().every((row) => row.querySelector('.cm-editor'))).toBe(true));
    await settled();
    expect([editors(), open().length]).toEqual([2, 2]);
  });

  it('later arrivals rewrite the rows on screen rather than build new ones', async () => {
    setup();
    await subscribe();
    send('connected');
    send('data', { data: { countdown: 1 } });
    await waitFor(() => expect(shownTypes()).toEqual(['data', 'connected']));
    const rowsBefore = screen.getAllByTestId('subscription-message');
    send('error', [{ message: 'late' }]);
    await waitFor(() => expect(shownTypes()).toEqual(['error', 'data', 'connected']));
    expect(screen.getAllByTestId('subscription-message').slice(0, 2)).toEqual(rowsBefore);
  });

  it('keeps the list from scrolling natively while a subscription runs, until a wheel over it (which moves it) or the end', async () => {
    setup();
    await subscribe();
    send('connected');
    send('data', { data: { countdown: 1 } });
    await waitFor(() => expect(shownTypes()).toEqual(['data', 'connected']));
    const held = () => screen.getByTestId('subscription-list').classList.contains('tv-gql-sub-list-held');
    expect(held()).toBe(true);
    // A wheel elsewhere in the panel leaves it held.
    fireEvent.wheel(screen.getByTestId('subscription-count'), { deltaY: 3, deltaMode: 1 });
    expect(held()).toBe(true);
    const list = screen.getByTestId('subscription-list');
    fireEvent.wheel(list, { deltaY: 3, deltaMode: 1 });
    expect(held()).toBe(false);
    expect(list.scrollTop).toBe(48);
    // Each subscription starts held again; its end lets the list go.
    fireEvent.click(screen.getByText('Stop'));
    await waitFor(() => expect(screen.getByText('Subscribe')).toBeTruthy());
    await subscribe();
    send('connected');
    await waitFor(() => expect(shownTypes()).toEqual(['connected']));
    expect(held()).toBe(true);
    send('complete');
    await waitFor(() => expect(screen.getByTestId('subscription-status').textContent).toBe('Disconnected'));
    expect(held()).toBe(false);
  });
});

const entry = (id: number, type: SubscriptionMessageEntry['type'] = 'data'): SubscriptionMessageEntry => ({ id: String(id), timestamp: '', type, payload: id });
const batchOf = (from: number, length: number) => Array.from({ length }, (_, i) => entry(from + i));

describe('addArrivals', () => {
  it.each([
    { name: 'many small batches', batches: 400, size: 25 },
    { name: 'batches larger than the list', batches: 3, size: MAX_SUBSCRIPTION_MESSAGES + 7 },
    { name: 'one batch per message', batches: 1500, size: 1 },
  ])('$name: the list stays at the newest kept while the count counts all', ({ batches, size }) => {
    let state = EMPTY_MESSAGES;
    for (let b = 0; b < batches; b++) state = addArrivals(state, batchOf(b * size, size));
    const total = batches * size;
    expect(state.dataCount).toBe(total);
    expect(state.entries).toHaveLength(Math.min(total, MAX_SUBSCRIPTION_MESSAGES));
    expect(state.entries.map((e) => Number(e.id))).toEqual(Array.from({ length: state.entries.length }, (_, i) => total - 1 - i));
    // Each batch's newest started open; only those still kept stay so.
    const kept = new Set(state.entries.map((e) => e.id));
    expect([...state.open].every((id) => kept.has(id))).toBe(true);
    expect(state.open.size).toBe(Math.min(batches, Math.ceil(MAX_SUBSCRIPTION_MESSAGES / size)));
  });

  it('counts data dropped before the batch, and only data', () => {
    const state = addArrivals(EMPTY_MESSAGES, [entry(0, 'connected'), entry(1), entry(2, 'complete')], 40);
    expect(state.dataCount).toBe(41);
    expect(addArrivals(state, [], 2).dataCount).toBe(43);
    expect(addArrivals(state, [])).toBe(state);
  });

  it('keeps an open entry open until it is evicted', () => {
    let state = addArrivals(EMPTY_MESSAGES, batchOf(0, 10));
    state = { ...state, open: new Set(['0', '5', '9']) };
    state = addArrivals(state, batchOf(10, MAX_SUBSCRIPTION_MESSAGES - 6));
    expect([...state.open].sort()).toEqual(['1003', '5', '9']);
  });
});

describe('PendingArrivals', () => {
  it('holds at most twice the kept list between frames and counts the data it let go', () => {
    const pending = new PendingArrivals();
    const total = 5 * MAX_SUBSCRIPTION_MESSAGES + 3;
    for (let i = 0; i < total; i++) pending.push(entry(i, i % 2 ? 'data' : 'error'));
    const batch = pending.take();
    expect(batch.entries.length).toBeLessThan(2 * MAX_SUBSCRIPTION_MESSAGES);
    expect(batch.entries.at(-1)!.id).toBe(String(total - 1));
    const state = addArrivals(EMPTY_MESSAGES, batch.entries, batch.droppedData);
    expect(state.dataCount).toBe(Math.floor(total / 2));
    expect(state.entries[0].id).toBe(String(total - 1));
    expect(pending.take()).toEqual({ entries: [], droppedData: 0 });
  });
});

describe('addArrivals, one batch', () => {
  it('keeps the newest entries and counts every data message', () => {
    const batch = Array.from({ length: MAX_SUBSCRIPTION_MESSAGES + 5 }, (_, i) => ({ id: String(i), timestamp: '', type: 'data' as const, payload: i }));
    const state = addArrivals(EMPTY_MESSAGES, batch);
    expect(state.entries).toHaveLength(MAX_SUBSCRIPTION_MESSAGES);
    expect(state.entries[0].id).toBe(String(MAX_SUBSCRIPTION_MESSAGES + 4));
    expect(state.dataCount).toBe(MAX_SUBSCRIPTION_MESSAGES + 5);
    expect([...state.open]).toEqual([String(MAX_SUBSCRIPTION_MESSAGES + 4)]);
  });
});
