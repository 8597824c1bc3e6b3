import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installEditorDomStubs, renderWithStore, typeInEditor } from '../editor/testSupport';
import { hostResponse, installFakeHost } from '../requests/testHost';
import { DEFAULT_SETTINGS } from '../store/defaults';
import { req, tab, tabsState } from '../store/testFixtures';
import type { Environment } from '../store/types';
import { schemaCache } from './schemaCache';
import { SchemaSourcePanel } from './SchemaSourcePanel';
import { TEST_SDL } from './testFixtures';

vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }), Toaster: () => null }));

const ENDPOINT = 'http://127.0.0.1:9/graphql';
const environment = { id: 'e1', name: 'Local', variables: [{ id: 'v1', key: 'base', value: 'http://127.0.0.1:9', enabled: true }] } as Environment;
const host = installFakeHost();
beforeAll(installEditorDomStubs);
beforeEach(() => {
  host.reset();
  schemaCache.clearAll();
});
afterEach(cleanup);

function setup() {
  const url = '{{base}}/graphql';
  const request = req('r1', { url, requestType: 'graphql', auth: { type: 'bearer', bearer: { token: 'tab-token' } }, body: { type: 'graphql', query: '', variables: '' } } as never);
  renderWithStore(<SchemaSourcePanel tabId="t1" endpointUrl={url} />, {
    settings: { ...DEFAULT_SETTINGS },
    collections: { collections: [] },
    environments: { environments: [environment], activeEnvironmentId: 'e1', globalVariables: [] } as never,
    tabs: tabsState([tab('t1', { request })]),
  });
}

async function load() {
  const button = screen.getByText('Load Schema');
  await waitFor(() => expect(button.hasAttribute('disabled')).toBe(false));
  fireEvent.click(button);
  await waitFor(() => expect(screen.getByTestId('schema-load-status').textContent).toContain('Schema loaded successfully. Docs and autocomplete are now active.'));
}

// "Docs and autocomplete are now active" holds only if the SDL schema becomes
// the endpoint's, under the key the editor and the docs look up.
describe('SchemaSourcePanel', { timeout: 20_000 }, () => {
  it('a pasted SDL schema becomes the resolved endpoint\'s', async () => {
    setup();
    fireEvent.click(screen.getByText('SDL Paste'));
    act(() => typeInEditor(screen.getByTestId('sdl-text'), TEST_SDL));
    await load();
    expect(schemaCache.getFromCache(ENDPOINT)?.getType('PostInput')).toBeDefined();
  });

  // The tab's credentials go only to its own origin.
  it.each([
    ['on the endpoint\'s origin, with the tab\'s auth', '{{base}}/schema.graphql', 'http://127.0.0.1:9/schema.graphql', 'Bearer tab-token'],
    ['elsewhere, without it', 'http://schemas.test/schema.graphql', 'http://schemas.test/schema.graphql', undefined],
  ])('an SDL file %s, becomes the endpoint\'s', async (_, typed, fetched, authorization) => {
    host.on('send_request', () => hostResponse({ headers: { 'content-type': 'application/octet-stream' }, body: { type: 'base64', data: Buffer.from(TEST_SDL).toString('base64') } }));
    setup();
    fireEvent.click(screen.getByText('SDL URL'));
    fireEvent.change(screen.getByTestId('sdl-url'), { target: { value: typed } });
    await load();
    const payload = host.callsOf('send_request')[0].args.payload as { url: string; headers: Record<string, string> };
    expect([payload.url, payload.headers.Authorization]).toEqual([fetched, authorization]);
    expect(schemaCache.getFromCache(ENDPOINT)?.getType('PostInput')).toBeDefined();
  });
});
