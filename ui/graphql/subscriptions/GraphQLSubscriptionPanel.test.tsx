import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { installEditorDomStubs, renderWithStore } from '../../editor/testSupport';
import { deferred, installFakeHost, type FakeHost } from '../../requests/testHost';
import { emitHostEvent } from '../../shell/app/testSupport';
import { DEFAULT_SETTINGS } from '../../store/defaults';
import { req, tab, tabsState } from '../../store/testFixtures';
import type { Environment } from '../../store/types';
import { GraphQLSubscriptionPanel } from './GraphQLSubscriptionPanel';
import { addArrivals, EMPTY_MESSAGES, MAX_SUBSCRIPTION_MESSAGES } from './messageList';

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
const environment: Environment = { id: 'e1', name: 'Local', variables: [{ id: 'v1', key: 'base', value: 'https://127.0.0.1:9', enabled: true }] } as Environment;

function setup(fields: { url?: string; variables?: string } = {}) {
  const url = fields.url ?? '{{base}}/graphql';
  const variables = fields.variables ?? '';
  const request = req('r1', { url, requestType: 'graphql', body: { type: 'graphql', query: QUERY, variables } });
  return renderWithStore(<GraphQLSubscriptionPanel tabId="t1" query={QUERY} variables={variables} endpointUrl={url} />, {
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
});

describe('addArrivals', () => {
  it('keeps the newest entries and counts every data message', () => {
    const batch = Array.from({ length: MAX_SUBSCRIPTION_MESSAGES + 5 }, (_, i) => ({ id: String(i), timestamp: '', type: 'data' as const, payload: i }));
    const state = addArrivals(EMPTY_MESSAGES, batch);
    expect(state.entries).toHaveLength(MAX_SUBSCRIPTION_MESSAGES);
    expect(state.entries[0].id).toBe(String(MAX_SUBSCRIPTION_MESSAGES + 4));
    expect(state.dataCount).toBe(MAX_SUBSCRIPTION_MESSAGES + 5);
    expect([...state.open]).toEqual([String(MAX_SUBSCRIPTION_MESSAGES + 4)]);
  });
});
