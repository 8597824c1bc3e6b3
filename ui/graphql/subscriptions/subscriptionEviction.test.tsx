import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installEditorDomStubs, renderWithStore } from '../../editor/testSupport';
import { installFakeHost, type FakeHost } from '../../requests/testHost';
import { emitHostEvent } from '../../shell/app/testSupport';
import { TabContentHost } from '../../shell/app/TabContentHost';
import { DEFAULT_SETTINGS } from '../../store/defaults';
import { setActiveTab } from '../../store/slices/tabsSlice';
import { req, tab, tabsState } from '../../store/testFixtures';
import type { Tab } from '../../store/types';
import { GraphQLSubscriptionPanel } from './GraphQLSubscriptionPanel';

const QUERY = 'subscription { countdown(from: 3) }';
const URL = 'http://127.0.0.1:9/graphql';

// The subscription tab's content is its panel alone; the other tabs' are placeholders.
vi.mock('../../shell/app/TabContent', () => ({
  TabContent: ({ tab: t }: { tab: Tab }) =>
    t.id === 'sub' ? <GraphQLSubscriptionPanel tabId="sub" query={QUERY} variables="" endpointUrl={URL} /> : <div>{t.name}</div>,
}));

let host: FakeHost;
beforeAll(() => {
  host = installFakeHost();
  installEditorDomStubs();
});
afterEach(cleanup);

describe('a subscription tab leaving the mounted tab views', () => {
  it('unsubscribes and stops listening; coming back starts idle', async () => {
    host.reset();
    host.on('graphql_subscribe', () => ({ ok: true }));
    host.on('graphql_unsubscribe', () => ({ ok: true }));
    const others = ['t2', 't3', 't4', 't5', 't6'];
    const request = req('r1', { url: URL, requestType: 'graphql', body: { type: 'graphql', query: QUERY, variables: '' } });
    const { store } = renderWithStore(<TabContentHost isConsoleOpen={false} onCloseConsole={() => {}} responseLayout="vertical" />, {
      settings: { ...DEFAULT_SETTINGS },
      collections: { collections: [] },
      tabs: tabsState([tab('sub', { request }), ...others.map((id) => tab(id))]),
    });
    act(() => void store.dispatch(setActiveTab('sub')));
    fireEvent.click(screen.getByText('Subscribe'));
    await waitFor(() => expect(host.callsOf('graphql_subscribe')).toHaveLength(1), { timeout: 10_000 });
    act(() => emitHostEvent('graphql-subscription-message', { requestId: 'sub', type: 'connected' }));
    await waitFor(() => expect(screen.getByText('Connected')).toBeTruthy());

    // Four other tabs keep it mounted (hidden, still subscribed); the fifth pushes it out.
    const before = host.callsOf('graphql_unsubscribe').length;
    for (const id of others.slice(0, 4)) act(() => void store.dispatch(setActiveTab(id)));
    expect(host.callsOf('graphql_unsubscribe')).toHaveLength(before);
    act(() => void store.dispatch(setActiveTab('t6')));
    await waitFor(() => expect(host.callsOf('graphql_unsubscribe')).toHaveLength(before + 1));
    expect(JSON.stringify(host.callsOf('graphql_unsubscribe').at(-1)!.args)).toContain('"sub"');

    // An event for it now reaches no panel, and the rebuilt panel starts afresh.
    act(() => emitHostEvent('graphql-subscription-message', { requestId: 'sub', type: 'data', payload: { data: { countdown: 1 } } }));
    act(() => void store.dispatch(setActiveTab('sub')));
    const view = within(screen.getAllByTestId('tab-view').find((el) => el.dataset.tabId === 'sub')!);
    expect(view.getByTestId('subscription-count').textContent).toBe('0 messages');
    expect(view.getByText('Subscribe')).toBeTruthy();
    expect(view.queryByTestId('subscription-status')).toBeNull();
  });
});
