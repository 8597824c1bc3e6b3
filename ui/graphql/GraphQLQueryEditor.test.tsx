import { undoDepth } from '@codemirror/commands';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorViewIn, installEditorDomStubs, renderWithStore, typeInEditor } from '../editor/testSupport';
import { flushPendingEdits } from '../requests/editor/pendingEdits';
import { deferred, hostResponse, installFakeHost, type FakeHost } from '../requests/testHost';
import { updateGraphQLQuery, updateRequestUrl } from '../store/slices/tabsSlice';
import { introspectionFromSchema } from 'graphql';
import { DEFAULT_SETTINGS } from '../store/defaults';
import { useAppSelector } from '../store/hooks';
import { req, tab, tabsState } from '../store/testFixtures';
import { clampExplorerWidth, GraphQLQueryEditor } from './GraphQLQueryEditor';
import { schemaCache } from './schemaCache';
import { testSchema } from './testFixtures';

const toasts = vi.hoisted(() => Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts, Toaster: () => null }));

const URL = 'http://127.0.0.1:9/graphql';
let host: FakeHost;
beforeAll(() => {
  host = installFakeHost();
  installEditorDomStubs();
});
beforeEach(() => {
  schemaCache.clearAll();
  toasts.success.mockClear();
  toasts.error.mockClear();
});
afterEach(cleanup);

function Harness() {
  const t = useAppSelector((s) => s.tabs.tabsById.t1);
  const body = t.request.body.type === 'graphql' ? t.request.body : { query: '', variables: '' };
  return <GraphQLQueryEditor tabId="t1" query={body.query} variables={body.variables ?? ''} endpointUrl={t.request.url} />;
}

function setup(query = '', variables = '') {
  const request = req('r1', { url: URL, requestType: 'graphql', body: { type: 'graphql', query, variables } });
  const utils = renderWithStore(<Harness />, {
    settings: { ...DEFAULT_SETTINGS },
    collections: { collections: [] },
    tabs: tabsState([tab('t1', { request })]),
  });
  const body = () => utils.store.getState().tabs.tabsById.t1.request.body as { query: string; variables: string };
  return { ...utils, body };
}

// The first editor of a file builds CodeMirror and the GraphQL language: slow on a busy machine.
describe('GraphQLQueryEditor', { timeout: 20_000 }, () => {
  it('takes the cached schema, writes the builder selection as one undoable edit', async () => {
    schemaCache.store(URL, testSchema(), 'introspection', 1);
    const { body } = setup();
    await waitFor(() => expect(screen.getByTestId('graphql-schema-status').textContent).toContain('Schema loaded — autocomplete active'), { timeout: 10_000 });
    fireEvent.click(screen.getByText('Explorer'));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Select field version' }));
    expect(body().query).toBe('query {\n  version\n}');
    // The key itself, as the user presses it, through the editor's keymap.
    fireEvent.keyDown(screen.getByTestId('graphql-query').querySelector('.cm-content')!, { key: 'z', code: 'KeyZ', keyCode: 90, ctrlKey: true });
    expect(body().query).toBe('');
  });

  it('formats variables keeping every digit, and leaves invalid JSON alone', () => {
    const { body, unmount } = setup('', '{"id":12345678901234567890}');
    fireEvent.click(screen.getByTitle('Format variables JSON'));
    expect(body().variables).toBe('{\n  "id": 12345678901234567890\n}');
    unmount();
    const second = setup('', '{');
    fireEvent.click(screen.getByTitle('Format variables JSON'));
    expect(second.body().variables).toBe('{');
    expect(toasts.error).toHaveBeenCalledWith('Invalid JSON in variables', { duration: 5000 });
  });

  it('prettify keeps comments', async () => {
    const { body } = setup('query {  # the user\n user { id } }');
    fireEvent.click(screen.getByTitle('Prettify query'));
    await waitFor(() => expect(body().query).toBe('query {\n  # the user\n  user {\n    id\n  }\n}'), { timeout: 10_000 });
  });

  it('prettify leaves invalid GraphQL as it is and says why', async () => {
    const { body } = setup('query { user(');
    fireEvent.click(screen.getByTitle('Prettify query'));
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith(expect.stringMatching(/^Invalid GraphQL: Syntax Error/), { duration: 5000 }));
    expect(body().query).toBe('query { user(');
  });

  it('a schema fetched for a URL the tab has left is cached, not shown', async () => {
    const answer = deferred();
    host.on('send_request', () => answer.promise);
    const { store } = setup();
    await waitFor(() => expect(screen.getByText('Fetch Schema')).toBeTruthy());
    fireEvent.click(screen.getByText('Fetch Schema'));
    await waitFor(() => expect([host.callsOf('send_request').length, toasts.error.mock.calls]).toEqual([1, []]));
    act(() => {
      store.dispatch(updateRequestUrl({ tabId: 't1', url: 'http://127.0.0.1:9/other' }));
    });
    answer.resolve(hostResponse({ body: JSON.stringify({ data: introspectionFromSchema(testSchema()) }) }));
    await waitFor(() => expect(schemaCache.getFromCache(URL)).not.toBeNull());
    await waitFor(() => expect(screen.getByTestId('graphql-schema-status').textContent).toBe('No schema — autocomplete unavailable'));
    expect(screen.queryByText('Explorer')).toBeNull();
  });

  it.each([
    { name: 'stays', leave: false, explorer: true, toasts: 1 },
    { name: 'is closed before the status has painted', leave: true, explorer: false, toasts: 0 },
  ])('a fetched schema opens the explorer and tells once after its status, when the view $name', async ({ leave, explorer, toasts: told }) => {
    host.on('send_request', () => hostResponse({ body: JSON.stringify({ data: introspectionFromSchema(testSchema()) }) }));
    const { unmount } = setup();
    await waitFor(() => expect(screen.getByText('Fetch Schema')).toBeTruthy());
    fireEvent.click(screen.getByText('Fetch Schema'));
    await waitFor(() => expect(screen.getByTestId('graphql-schema-status').textContent).toContain('Schema loaded — autocomplete active'), { timeout: 10_000 });
    if (leave) unmount();
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect([!!screen.queryByTestId('query-builder'), toasts.success.mock.calls.length]).toEqual([explorer, told]);
  });

  it('dragging the divider resizes the explorer within its bounds, until the button is let go', async () => {
    schemaCache.store(URL, testSchema(), 'introspection', 1);
    setup();
    await waitFor(() => expect(screen.getByText('Explorer')).toBeTruthy(), { timeout: 10_000 });
    fireEvent.click(screen.getByText('Explorer'));
    const pane = screen.getByTestId('explorer-pane');
    const move = (clientX: number) => act(() => void window.dispatchEvent(new MouseEvent('pointermove', { clientX })));
    expect(pane.style.width).toBe('220px');
    fireEvent.pointerDown(screen.getByTestId('explorer-divider'), { clientX: 300 });
    for (const [clientX, width] of [[380, '300px'], [900, '420px'], [0, '160px'], [310.4, '230px']] as const) {
      move(clientX);
      expect(pane.style.width).toBe(width);
    }
    act(() => void window.dispatchEvent(new MouseEvent('pointerup')));
    move(400);
    expect(pane.style.width).toBe('230px');
  });

  it('Fetch Schema with an empty URL only tells the user', () => {
    const request = req('r1', { url: '', requestType: 'graphql', body: { type: 'graphql', query: '', variables: '' } });
    renderWithStore(<Harness />, { settings: { ...DEFAULT_SETTINGS }, collections: { collections: [] }, tabs: tabsState([tab('t1', { request })]) });
    fireEvent.click(screen.getByText('Fetch Schema'));
    expect(toasts.error).toHaveBeenCalledWith('Enter a URL first to fetch the schema', { duration: 5000 });
    expect(screen.getByTestId('graphql-schema-status').textContent).toBe('No schema — autocomplete unavailable');
  });
});

describe('typing in the query editor', { timeout: 20_000 }, () => {
  // A key as the user presses it: the edit lands between its press and its release.
  function typeKey(text: string, init: KeyboardEventInit = {}) {
    const editor = screen.getByTestId('graphql-query');
    const content = editor.querySelector('.cm-content')!;
    fireEvent.keyDown(content, { key: 'a', ...init });
    act(() => typeInEditor(editor, text));
    fireEvent.keyUp(content, { key: 'a', ...init });
  }

  it('reaches the store once the keys stop, not within each key', async () => {
    const { body } = setup('{ a }');
    typeKey('{ ab }');
    typeKey('{ abc }');
    expect(body().query).toBe('{ a }');
    await waitFor(() => expect(body().query).toBe('{ abc }'));
  });

  it.each([
    { name: 'a send', apply: () => flushPendingEdits('t1') },
    { name: 'a shortcut key', apply: () => fireEvent.keyDown(screen.getByTestId('graphql-query').querySelector('.cm-content')!, { key: 's', ctrlKey: true }) },
    { name: 'leaving the view', apply: (unmount: () => void) => unmount() },
  ])('$name takes what is held at once', ({ apply }) => {
    const { body, unmount } = setup('{ a }');
    typeKey('{ ab }');
    apply(unmount);
    expect(body().query).toBe('{ ab }');
  });

  // Its first keys would run the editor's input path cold: warmed once it has
  // painted, through the page's key handlers, with nothing of it kept.
  it('opening the variables warms their editor after a frame, which leaves text, history and store as they were', async () => {
    const { body } = setup('', '');
    const warmKeys: Element[] = [];
    const onKey = (event: KeyboardEvent) => event.key === 'Unidentified' && warmKeys.push(event.target as Element);
    window.addEventListener('keydown', onKey, true);
    try {
      fireEvent.click(screen.getByText('Variables'));
      const editor = screen.getByTestId('graphql-variables');
      await waitFor(() => expect(warmKeys.filter((target) => editor.contains(target))).toHaveLength(1));
      const view = editorViewIn(editor);
      expect([view.state.doc.toString(), undoDepth(view.state), body().variables]).toEqual(['', 0, '']);
      act(() => typeInEditor(editor, '{"id": 1}'));
      expect(body().variables).toBe('{"id": 1}');
    } finally {
      window.removeEventListener('keydown', onKey, true);
    }
  });

  it('passes an edit no key made at once, and lets a change from elsewhere win over held typing', async () => {
    const { body, store } = setup('{ a }');
    typeKey('{ ab }', { ctrlKey: true });
    expect(body().query).toBe('{ ab }');
    typeKey('{ abc }');
    act(() => void store.dispatch(updateGraphQLQuery({ tabId: 't1', query: '{ other }' })));
    await waitFor(() => expect(editorViewIn(screen.getByTestId('graphql-query')).state.doc.toString()).toBe('{ other }'));
    flushPendingEdits('t1');
    expect(body().query).toBe('{ other }');
  });
});

describe('clampExplorerWidth', () => {
  it.each([
    [-500, 160],
    [159.6, 160],
    [300, 300],
    [421, 420],
    [5000, 420],
  ])('%d → %d', (width, clamped) => {
    expect(clampExplorerWidth(width)).toBe(clamped);
  });
});
