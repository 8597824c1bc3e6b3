import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SETTINGS } from '../../store/defaults';
import { useAppSelector } from '../../store/hooks';
import type { RootState } from '../../store/store';
import { coll, kv, req, tab as tabOf, tabsState } from '../../store/testFixtures';
import type { Collection, Environment, Request, Tab } from '../../store/types';
import { editorViewIn, installEditorDomStubs, renderWithStore, typeInEditor } from '../../editor/testSupport';
import { installFakeHost, hostResponse, type FakeHost } from '../testHost';
import { RequestEditor } from './RequestEditor';
import { RequestHeader } from './RequestHeader';
import { installCurlParser } from './curlPaste';
import { textMeasurer } from './textMeasure';
import { UrlBar } from './UrlBar';

const toasts = vi.hoisted(() => {
  const fn = Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() });
  return fn;
});
vi.mock('sonner', () => ({ toast: toasts, Toaster: () => null }));

let host: FakeHost;
beforeAll(() => {
  host = installFakeHost();
  installEditorDomStubs();
});
beforeEach(() => {
  host.reset();
  host.on('send_request', (args) => hostResponse({ requestId: args.payload?.requestId }));
  host.on('cancel_request', () => ({ ok: true, canceled: true }));
  toasts.mockClear();
  toasts.success.mockClear();
  toasts.error.mockClear();
});
afterEach(cleanup);

function TabHarness({ tabId }: { tabId: string }) {
  const tab = useAppSelector((s) => s.tabs.tabsById[tabId]);
  if (!tab) return null;
  return (
    <>
      <RequestHeader tab={tab} />
      <UrlBar tab={tab} />
      <RequestEditor tab={tab} />
    </>
  );
}

interface Setup {
  request?: Request;
  tab?: Partial<Tab>;
  collections?: Collection[];
  environment?: Environment | null;
  settings?: Partial<RootState['settings']>;
}

function setup({ request = req('r1', { url: '' }), tab = {}, collections = [], environment = null, settings = {} }: Setup = {}) {
  const t = tabOf('t1', { request, ...tab });
  const preloaded: Partial<RootState> = {
    collections: { collections },
    environments: {
      environments: environment ? [environment] : [],
      activeEnvironmentId: environment?.id ?? null,
      globalVariables: [],
    },
    settings: { ...DEFAULT_SETTINGS, ...settings },
    tabs: tabsState([t]),
  };
  const utils = renderWithStore(<TabHarness tabId="t1" />, preloaded);
  const current = () => utils.store.getState().tabs.tabsById.t1;
  return { ...utils, current };
}

const env = (variables: Record<string, string>, extra: Partial<Environment> = {}): Environment => ({
  id: 'env1',
  name: 'Dev',
  variables: Object.entries(variables).map(([key, value], i) => ({ id: `v${i}`, key, value, enabled: true })),
  ...extra,
});

const sentPayloads = () => host.callsOf('send_request').map((call) => call.args.payload);

describe('URL field', () => {
  it('"{{ba" with "}}" after the caret, accepted, gives exactly "{{baseUrl}}"', () => {
    const { current } = setup({ environment: env({ baseUrl: 'http://127.0.0.1:1', other: 'x' }) });
    const input = screen.getByTestId('url-input') as HTMLInputElement;
    fireEvent.change(input, { target: { value: '{{ba}}' } });
    input.setSelectionRange(4, 4);
    fireEvent.select(input);
    const list = screen.getByTestId('url-autocomplete');
    expect(within(list).getAllByRole('option').map((o) => o.textContent)).toEqual(['baseUrlhttp://127.0.0.1:1']);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(current().request.url).toBe('{{baseUrl}}');
    expect(screen.queryByTestId('url-autocomplete')).toBeNull();
  });

  it('Tab accepts too, and arrows move cyclically', () => {
    const { current } = setup({ environment: env({ aa: '1', ab: '2' }) });
    const input = screen.getByTestId('url-input') as HTMLInputElement;
    fireEvent.change(input, { target: { value: 'x/{{a' } });
    input.setSelectionRange(5, 5);
    fireEvent.select(input);
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    fireEvent.keyDown(input, { key: 'Tab' });
    expect(current().request.url).toBe('x/{{ab}}');
  });

  it('highlights placeholders with elements, never markup from values', () => {
    setup({
      request: req('r1', { url: '{{evil}}/{{missing}}' }),
      environment: env({ evil: '"><img src=x onerror="window.__pwned=1">' }),
    });
    const layer = screen.getAllByTestId('highlight-layer')[0];
    expect(layer.querySelector('img')).toBeNull();
    expect([...layer.querySelectorAll('[data-var-kind]')].map((el) => el.getAttribute('data-var-kind'))).toEqual(['environment', 'unresolved']);
  });

  it('Send applies a query typed just before it: the host gets the query the field shows', async () => {
    const { current } = setup();
    const input = screen.getByTestId('url-input');
    fireEvent.change(input, { target: { value: 'http://127.0.0.1:9/echo?q=1&b=two' } });
    // No time passes: the 300 ms parameter sync is still waiting.
    fireEvent.click(screen.getByTestId('send-button'));
    await waitFor(() => expect(sentPayloads()).toHaveLength(1));
    expect(sentPayloads()[0].url).toBe('http://127.0.0.1:9/echo?q=1&b=two');
    expect(current().request.params.map((p) => [p.key, p.value])).toEqual([
      ['q', '1'],
      ['b', 'two'],
    ]);
  });

  it('Ctrl+Enter in the URL field sends once, with the waiting edits applied', async () => {
    setup();
    const input = screen.getByTestId('url-input');
    fireEvent.change(input, { target: { value: 'http://127.0.0.1:9/p?x=y' } });
    const windowHandler = vi.fn();
    document.addEventListener('keydown', windowHandler);
    fireEvent.keyDown(input, { key: 'Enter', ctrlKey: true });
    document.removeEventListener('keydown', windowHandler);
    await waitFor(() => expect(sentPayloads()).toHaveLength(1));
    expect(sentPayloads()[0].url).toBe('http://127.0.0.1:9/p?x=y');
    // The window's own shortcut never sees it, so nothing is sent twice.
    expect(windowHandler).not.toHaveBeenCalled();
  });

  it.each([
    [false, 'Vault locked', 0],
    [true, 'Click eye to reveal', 1],
  ])('hovering a vault reference (unlocked: %s) shows %j; credential store read: %d', async (unlocked, placeholder, reads) => {
    host.on('keychain_get', () => ({ ok: true, data: 'the-secret' }));
    const measure = textMeasurer.measure;
    textMeasurer.measure = (text) => text.length * 7;
    try {
      const { store } = setup({ request: req('r1', { url: '{{vault:k}}/x' }) });
      store.dispatch({ type: 'vault/replaceVaultSecrets', payload: [{ id: 's', key: 'k', enabled: true, allowedDomains: '', createdAt: '' }] });
      if (unlocked) store.dispatch({ type: 'vault/unlockVault' });
      fireEvent.pointerMove(screen.getByTestId('url-input'), { clientX: 20, clientY: 5 });
      const card = await screen.findByTestId('variable-card');
      expect(card.textContent).toContain('Vault');
      expect(card.textContent).toContain('vault:k');
      const field = within(card).getByLabelText('Vault secret k') as HTMLInputElement;
      await waitFor(() => expect(field.placeholder).toBe(placeholder));
      expect(field.value).toBe(unlocked ? 'the-secret' : '');
      // StrictMode runs the reading effect twice; what matters is read or not read.
      expect(Math.min(host.callsOf('keychain_get').length, 1)).toBe(reads);
      if (unlocked) expect(host.callsOf('keychain_get')[0].args.key).toBe('tivoro-vault-secret:k');
      fireEvent.keyDown(document, { key: 'Escape' });
      expect(screen.queryByTestId('variable-card')).toBeNull();
    } finally {
      textMeasurer.measure = measure;
    }
  });

  it('a pasted cURL command replaces the request through the installed reader; other text is pasted as is', () => {
    installCurlParser({
      isCurlCommand: (text) => text.trimStart().startsWith('curl '),
      parseCurlCommand: () => ({ method: 'PUT', url: 'http://h/from-curl', headers: [kv('X-A', '1')] }),
    });
    try {
      const { current } = setup();
      const input = screen.getByTestId('url-input');
      const plain = fireEvent.paste(input, { clipboardData: { getData: () => 'http://plain/' } });
      expect(plain).toBe(true);
      const curl = fireEvent.paste(input, { clipboardData: { getData: () => 'curl -X PUT http://h/from-curl' } });
      expect(curl).toBe(false);
      expect(current().request).toMatchObject({ method: 'PUT', url: 'http://h/from-curl' });
      expect(current().request.headers.map((h) => h.key)).toEqual(['X-A']);
      expect(toasts.success).toHaveBeenCalledWith('cURL imported successfully');
    } finally {
      installCurlParser(null);
    }
  });

  it('a click on a dynamic token shows its card', () => {
    setup({ request: req('r1', { url: 'x/{{$guid}}' }) });
    const input = screen.getByTestId('url-input') as HTMLInputElement;
    input.setSelectionRange(4, 4);
    fireEvent.click(input);
    const card = screen.getByTestId('variable-card');
    expect(card.textContent).toBe('Dynamic$guidA randomly generated UUID v4Computed at request execution');
  });

  it('the method picker opens on the current method and picks with the keyboard', () => {
    const { current } = setup({ request: req('r1', { method: 'POST' }) });
    const button = screen.getByTestId('method-picker');
    expect(button.getAttribute('aria-label')).toBe('HTTP method: POST');
    fireEvent.click(button);
    expect(screen.getByTestId('method-option-POST').className).toContain('active');
    fireEvent.keyDown(document, { key: 'ArrowUp' });
    fireEvent.keyDown(document, { key: 'ArrowUp' });
    fireEvent.keyDown(document, { key: 'Enter' });
    expect(current().request.method).toBe('OPTIONS');
  });

  it('reads Cancel while loading and cancels the tab', async () => {
    setup({ tab: { loading: true } });
    const button = screen.getByTestId('send-button');
    expect(button.textContent).toBe('Cancel');
    fireEvent.click(button);
    await waitFor(() => expect(host.callsOf('cancel_request')).toHaveLength(1));
    expect(host.callsOf('cancel_request')[0].args.requestId).toBe('t1');
  });
});

describe('key-value tables', () => {
  it('with both automatic-header settings on and a stored "pragma" row, two automatic rows show', () => {
    setup({
      request: req('r1', { headers: [kv('pragma', 'x')] }),
      tab: { requestActiveSubTab: 'headers' },
      settings: { sendNoCacheHeader: true, sendUuidTokenHeader: true },
    });
    const auto = screen.getAllByTestId('kv-auto-row');
    expect(auto.map((row) => row.getAttribute('data-header'))).toEqual(['Cache-Control', 'Tivoro-Correlation-ID']);
    expect(within(auto[1]).getByLabelText('Auto-generated value for Tivoro-Correlation-ID')).toHaveProperty(
      'value',
      '<calculated when request is sent>',
    );
    fireEvent.click(screen.getByTestId('kv-auto-toggle'));
    expect(screen.queryAllByTestId('kv-auto-row')).toHaveLength(0);
    expect(screen.getByTestId('kv-auto-toggle').textContent).toBe('2 hidden');
  });

  it('without automatic-header settings the button is off and no automatic rows show', () => {
    setup({ tab: { requestActiveSubTab: 'headers' } });
    const toggle = screen.getByTestId('kv-auto-toggle') as HTMLButtonElement;
    expect(toggle.textContent).toBe('Auto headers off');
    expect(toggle.disabled).toBe(true);
    expect(screen.queryAllByTestId('kv-auto-row')).toHaveLength(0);
  });

  it('bulk line "//k: v" gives a disabled row with value " v", and descriptions of kept keys survive', () => {
    const { current } = setup({
      request: req('r1', { headers: [kv('a', '1', true, { description: 'kept' })] }),
      tab: { requestActiveSubTab: 'headers' },
    });
    fireEvent.click(screen.getByTestId('kv-bulk-toggle'));
    const bulk = screen.getByTestId('kv-bulk-editor');
    expect(editorViewIn(bulk).state.doc.toString()).toBe('a=1');
    act(() => typeInEditor(bulk, 'a=2\n//k: v\n'));
    expect(current().request.headers.map(({ key, value, enabled, description }) => ({ key, value, enabled, description }))).toEqual([
      { key: 'a', value: '2', enabled: true, description: 'kept' },
      { key: 'k', value: ' v', enabled: false, description: undefined },
      { key: '', value: '', enabled: true, description: undefined },
    ]);
    // The text stays as typed, trailing line included.
    expect(editorViewIn(bulk).state.doc.toString()).toBe('a=2\n//k: v\n');
  });

  it('query parameter edits rebuild the URL; value fields pass their text on after a short delay', async () => {
    const { current } = setup({ request: req('r1', { url: 'http://h/p', params: [kv('a', '1')] }) });
    const row = screen.getAllByTestId('kv-row')[0];
    fireEvent.change(within(row).getByTestId('kv-key'), { target: { value: 'ab' } });
    expect(current().request.url).toBe('http://h/p?ab=1');
    fireEvent.change(within(row).getByTestId('kv-value'), { target: { value: 'x&y' } });
    expect(current().request.params[0].value).toBe('1');
    await waitFor(() => expect(current().request.params[0].value).toBe('x&y'));
    expect(current().request.url).toBe('http://h/p?ab=x%26y');
    fireEvent.click(screen.getByTestId('kv-add'));
    expect(current().request.params).toHaveLength(2);
    fireEvent.click(screen.getByLabelText('Remove row ab'));
    expect(current().request.params.map((p) => p.key)).toEqual(['']);
  });

  it.each(['headers', 'params', 'body'] as const)(
    '"Add" in %s puts the focus in the new row\'s Key, and the row\'s buttons come after its fields in Tab order',
    (subTab) => {
      setup({
        request: req('r1', { body: { type: 'form-data', pairs: [] } }),
        tab: { requestActiveSubTab: subTab },
      });
      fireEvent.click(screen.getByTestId('kv-add'));
      const rows = screen.getAllByTestId('kv-row');
      const row = rows[rows.length - 1];
      expect(document.activeElement).toBe(within(row).getByTestId('kv-key'));
      const order = Array.from(row.querySelectorAll<HTMLElement>('input, button, [contenteditable="true"]'))
        .filter((el) => el.tabIndex >= 0)
        .map((el) => el.dataset.testid ?? el.getAttribute('aria-label'));
      const key = order.indexOf('kv-key');
      expect(order[key + 1]).toBe('kv-value');
      expect(order[order.length - 1]).toBe('kv-remove');
    },
  );

  it('path variables show read-only keys with required marks and offer no add or bulk', () => {
    setup({ request: req('r1', { url: 'http://h/:id', pathParams: [kv('id', '7', true, { required: true })] }) });
    const table = screen.getByTestId('kv-editor-pathParams');
    expect(within(table).getByTestId('kv-key').textContent).toBe('id*');
    expect(within(table).queryByTestId('kv-add')).toBeNull();
    expect(within(table).queryByTestId('kv-bulk-toggle')).toBeNull();
    expect(within(table).queryByTestId('kv-drag-handle')).toBeNull();
    expect(screen.getByTestId('subtab-params-badge').textContent).toBe('1');
  });

  it('type metadata: a type, then Required, then the type cleared', () => {
    const { current } = setup({ request: req('r1', { params: [kv('q', '')] }) });
    fireEvent.click(screen.getByTestId('kv-metadata'));
    const popover = screen.getByTestId('kv-metadata-popover');
    fireEvent.click(within(popover).getByRole('button', { name: 'Select type' }));
    fireEvent.click(within(popover).getByRole('option', { name: 'integer' }));
    expect(current().request.params[0].type).toBe('integer');
    const required = within(popover).getByRole('switch', { name: 'Required' });
    expect(required.getAttribute('title')).toBe('Required: off');
    fireEvent.click(required);
    expect(current().request.params[0].required).toBe(true);
    fireEvent.click(within(popover).getByRole('button', { name: 'integer' }));
    fireEvent.click(within(popover).getByRole('option', { name: 'Clear type' }));
    expect('type' in current().request.params[0]).toBe(false);
  });

  it('columns: Description can be shown, Value hidden', () => {
    setup({ request: req('r1', { params: [kv('q', '1', true, { description: 'd' })] }) });
    expect(screen.queryByTestId('kv-description')).toBeNull();
    fireEvent.click(screen.getByTestId('kv-columns'));
    const popover = screen.getByTestId('kv-columns-popover');
    fireEvent.click(within(popover).getByLabelText('Description'));
    fireEvent.click(within(popover).getByLabelText('Value'));
    expect(screen.getByTestId('kv-description')).toHaveProperty('value', 'd');
    expect(screen.queryByTestId('kv-value')).toBeNull();
  });

  it('header keys suggest standard names', () => {
    const { current } = setup({ request: req('r1', { headers: [kv('', '')] }), tab: { requestActiveSubTab: 'headers' } });
    const key = screen.getByTestId('kv-key');
    fireEvent.focus(key);
    fireEvent.change(key, { target: { value: 'content-t' } });
    const list = screen.getByTestId('header-suggestions');
    expect(within(list).getAllByRole('option').map((o) => o.querySelector('.tv-suggest-name')?.textContent)).toEqual([
      'Content-Type',
      'X-Content-Type-Options',
    ]);
    fireEvent.keyDown(key, { key: 'End' });
    fireEvent.keyDown(key, { key: 'Enter' });
    expect(current().request.headers[0].key).toBe('X-Content-Type-Options');
  });
});

describe('value fields', () => {
  it('complete scoped variables from an unclosed "{{" and add unresolved ones to the environment', async () => {
    const { current, store } = setup({ request: req('r1', { params: [kv('q', '')] }), environment: env({ token: 'abc' }) });
    const value = screen.getByTestId('kv-value') as HTMLInputElement;
    fireEvent.change(value, { target: { value: 'Bearer {{tok' } });
    const list = screen.getByTestId('variable-autocomplete');
    expect(within(list).getByRole('option').textContent).toBe('Etokenabc');
    fireEvent.keyDown(value, { key: 'Enter' });
    expect(current().request.params[0].value).toBe('Bearer {{token}}');

    fireEvent.change(value, { target: { value: '{{newVar}}' } });
    value.setSelectionRange(3, 3);
    fireEvent.doubleClick(value);
    const popover = screen.getByTestId('quick-add-popover');
    fireEvent.change(within(popover).getByLabelText('Value'), { target: { value: 'v1' } });
    fireEvent.click(within(popover).getByRole('button', { name: 'Add' }));
    expect(store.getState().environments.environments[0].variables.find((v) => v.key === 'newVar')?.value).toBe('v1');
    expect(toasts.success).toHaveBeenCalledWith('Added "newVar" to active environment.', { duration: 2500 });
  });
});

describe('header and saving', () => {
  it('saving "New Request" with an empty name keeps the name', () => {
    const { current, store } = setup({
      request: req('r1', { name: 'New Request', url: 'http://h/' }),
      tab: { isDirty: true },
      collections: [coll('c1', [], [], { name: 'Mine' })],
    });
    fireEvent.click(screen.getByTestId('save-button'));
    const name = screen.getByTestId('save-request-name') as HTMLInputElement;
    expect(name.value).toBe('');
    expect(name.placeholder).toBe('New Request');
    fireEvent.click(screen.getByRole('button', { name: /Mine/ }));
    fireEvent.click(screen.getByTestId('picker-submit'));
    const saved = store.getState().collections.collections[0].requests;
    expect(saved.map((r) => [r.id, r.name, r.url])).toEqual([['r1', 'New Request', 'http://h/']]);
    expect(current().isDirty).toBe(false);
    expect(current().name).toBe('New Request');
  });

  it('a typed name is trimmed; a duplicated tab is tied to the request it was saved as', () => {
    const { current, store } = setup({
      request: req('copy', { name: 'Thing' }),
      tab: { isDirty: true, requestId: undefined },
      collections: [coll('c1', [], [], { name: 'Mine' })],
    });
    fireEvent.click(screen.getByTestId('save-button'));
    fireEvent.change(screen.getByTestId('save-request-name'), { target: { value: '  Renamed  ' } });
    fireEvent.click(screen.getByRole('button', { name: /Mine/ }));
    fireEvent.click(screen.getByTestId('picker-submit'));
    expect(store.getState().collections.collections[0].requests.map((r) => r.name)).toEqual(['Renamed']);
    expect(current().requestId).toBe('copy');
    expect(current().name).toBe('Renamed');
  });

  it('a request in a collection is written back; the breadcrumb names its place', () => {
    const stored = req('r1', { name: 'Get user' });
    const { store, current } = setup({
      request: { ...stored, url: 'http://changed/' },
      tab: { isDirty: true },
      collections: [coll('c1', [], [{ id: 'f1', name: 'Users', folders: [], requests: [stored] }], { name: 'API' })],
    });
    expect(screen.getByRole('navigation', { name: 'Request location' }).textContent).toBe('API›Users›Get user');
    fireEvent.click(screen.getByTestId('save-button'));
    expect(store.getState().collections.collections[0].folders[0].requests[0].url).toBe('http://changed/');
    expect(current().isDirty).toBe(false);
  });

  it('renames inline: Enter commits a trimmed changed name, Escape cancels', () => {
    const stored = req('r1', { name: 'Old' });
    const { store } = setup({ request: stored, collections: [coll('c1', [stored])] });
    fireEvent.click(screen.getByTestId('request-name'));
    const field = screen.getByTestId('request-name-input');
    fireEvent.change(field, { target: { value: '  New  ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(store.getState().collections.collections[0].requests[0].name).toBe('New');
    fireEvent.click(screen.getByTestId('request-name'));
    fireEvent.change(screen.getByTestId('request-name-input'), { target: { value: 'Other' } });
    fireEvent.keyDown(screen.getByTestId('request-name-input'), { key: 'Escape' });
    expect(store.getState().collections.collections[0].requests[0].name).toBe('New');
  });
});

describe('viewing', () => {
  it('never changes the stored record or dirties the tab, on any sub-tab', () => {
    const stored = req('r1', { auth: {} as Request['auth'], body: { type: 'raw', content: '{"a":1}' } as Request['body'] });
    const collection = coll('c1', [stored], [], { auth: { type: 'basic', basic: { username: 'alice', password: 'pw' } } });
    const { store, current } = setup({ request: JSON.parse(JSON.stringify(stored)), collections: [collection] });
    const before = JSON.stringify(store.getState().collections);
    for (const id of ['auth', 'headers', 'body', 'scripts', 'docs', 'params']) fireEvent.click(screen.getByTestId(`subtab-${id}`));
    fireEvent.click(screen.getByTestId('subtab-auth'));
    // Shown as inheriting the collection's auth, without writing that anywhere.
    expect(screen.getByRole('button', { name: 'Inherit auth from parent' })).toBeTruthy();
    expect(screen.getByTestId('auth-inherit-note').textContent).toContain('Username: alice');
    expect(JSON.stringify(store.getState().collections)).toBe(before);
    expect(current().isDirty).toBe(false);
    expect(current().request.auth?.type).toBeUndefined();
  });
});
