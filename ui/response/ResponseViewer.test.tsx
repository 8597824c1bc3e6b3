import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorViewIn, installEditorDomStubs, renderWithStore } from '../editor/testSupport';
import { useAppSelector } from '../store/hooks';
import { replaceTabsState } from '../store/slices/tabsSlice';
import { coll, req, tab as makeTab, tabsState } from '../store/testFixtures';
import type { ResponseRecord, Tab } from '../store/types';
import { bytesToBase64 } from './bytes';
import { setFormatterWorkerFactory, type FormatterWorkerLike } from './formatterClient';
import { createFormatterHandler, type FormatterRequest } from './formatterProtocol';
import { ResponseViewer } from './ResponseViewer';

// ------------------------------------------------------------------ host fake

const host = {
  artifact: new Uint8Array(0),
  sliceCalls: [] as Array<Record<string, unknown>>,
  saveFile: vi.fn(async (_options: Record<string, unknown>) => ({ success: true, filePath: '/tmp/saved' })),
  artifactRead: vi.fn(async (_opts: Record<string, unknown>) => ({ ok: true, data: bytesToBase64(host.artifact), isBase64: true })),
  artifactReadSlice: vi.fn(async (request: { offset: number; length: number; encoding?: string }) => {
    host.sliceCalls.push(request);
    const end = Math.min(host.artifact.length, request.offset + request.length);
    const bytes = host.artifact.subarray(Math.min(request.offset, end), end);
    return {
      ok: true,
      data: request.encoding === 'base64' ? bytesToBase64(bytes) : new TextDecoder().decode(bytes),
      length: bytes.length,
      done: request.offset + request.length >= host.artifact.length,
    };
  }),
};

beforeAll(() => {
  Object.defineProperty(window, 'desktopAPI', {
    configurable: true,
    value: { saveFile: host.saveFile, artifactRead: host.artifactRead, artifactReadSlice: host.artifactReadSlice },
  });
  installEditorDomStubs();
});

// ------------------------------------------------------------- worker fake

class FakeWorker implements FormatterWorkerLike {
  static received: FormatterRequest[] = [];
  private listeners: Array<(event: { data: unknown }) => void> = [];
  private handle = createFormatterHandler();
  addEventListener(type: string, listener: (event: any) => void) {
    if (type === 'message') this.listeners.push(listener);
  }
  postMessage(message: unknown) {
    const request = structuredClone(message) as FormatterRequest;
    FakeWorker.received.push(request);
    setTimeout(() => this.listeners.forEach((l) => l({ data: this.handle(request) })), 0);
  }
  terminate() {}
}

let writeText: ReturnType<typeof vi.fn>;
beforeEach(() => {
  FakeWorker.received = [];
  setFormatterWorkerFactory(() => new FakeWorker());
  host.sliceCalls = [];
  host.saveFile.mockClear();
  host.artifactRead.mockClear();
  writeText = vi.fn(async () => {});
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
  vi.stubGlobal('fetch', vi.fn(async () => ({ ok: false })));
});

afterEach(() => {
  cleanup();
  setFormatterWorkerFactory(null);
  vi.unstubAllGlobals();
});

// ----------------------------------------------------------------- helpers

const TAB_ID = 't1';

function response(fields: Partial<ResponseRecord> = {}): ResponseRecord {
  return { status: 200, statusText: 'OK', headers: { 'content-type': 'application/json' }, body: '{}', size: 2, time: 12, ...fields };
}

function Harness() {
  const tab = useAppSelector((state) => state.tabs.tabsById[TAB_ID]);
  return tab ? <ResponseViewer tab={tab} /> : null;
}

function show(fields: Partial<Tab> = {}, extra: { inCollection?: boolean } = {}) {
  const request = req('r1', { url: 'https://api.test/items' });
  const t = makeTab(TAB_ID, { request, requestId: 'r1', ...fields });
  return renderWithStore(<Harness />, {
    tabs: tabsState([t]),
    ...(extra.inCollection ? { collections: { collections: [coll('c1', [request])] } } : {}),
  });
}

const editorText = (testId = 'response-body-editor') => editorViewIn(screen.getByTestId(testId)).state.doc.toString();

// -------------------------------------------------------------------- tests

describe('ResponseViewer states and status line', () => {
  it.each([
    [{ loading: true }, 'Loading...', 'Waiting for response from the server.'],
    [{ error: 'connect ECONNREFUSED' }, 'Could not get response', 'connect ECONNREFUSED'],
    [{}, 'Send a request to see the response', 'Press Ctrl Enter to send'],
  ])('%j shows %s', (fields, title, detail) => {
    show(fields as Partial<Tab>);
    expect(screen.getByText(title)).toBeTruthy();
    expect(screen.getByText(detail)).toBeTruthy();
  });

  it('shows status, time, size, the HTTP/2 badge and the sub-tabs the response offers', () => {
    show({
      response: response({
        status: 404,
        statusText: 'Not Found',
        protocolVersion: 'h2',
        size: 1536,
        headers: { 'content-type': 'text/plain', 'set-cookie': ['a=1'] },
        redirectChain: [{ statusCode: 302, redirectUrl: 'https://api.test/items' }],
        network: { addresses: { remote: { address: '127.0.0.1', port: 443 } } },
      }),
      request: req('r1', { testScript: 'pm.test("x", () => {})' }),
    });
    const line = screen.getByTestId('response-status-line');
    expect(within(line).getByTestId('response-status').textContent).toBe('404 Not Found');
    expect(within(line).getByTestId('response-status').className).toContain('client-error');
    expect(within(line).getByTestId('response-time').textContent).toBe('12 ms');
    expect(within(line).getByTestId('response-size').textContent).toBe('1.5 KB');
    expect(within(line).getByTestId('protocol-badge').textContent).toBe('HTTP/2');
    expect(within(line).getByRole('button', { name: 'Network info' })).toBeTruthy();
    expect(within(line).getAllByRole('tab').map((b) => b.textContent)).toEqual(['Body', 'Headers', 'Cookies', 'Timeline', 'Test Results']);
  });

  it.each([
    ['an empty text', ''],
    ['no bytes of an unknown type', { type: 'base64', data: '' }],
  ])('shows %s as the viewer\'s empty state, not as an editor with one empty line', (_what, body) => {
    show({ response: response({ status: 404, statusText: 'Not Found', headers: {}, body: body as ResponseRecord['body'], size: 0 }) });
    expect(screen.getByTestId('response-body-empty').textContent).toContain('No response body');
    expect(screen.queryByTestId('response-body-editor')).toBeNull();
  });

  it('offers only Body and Headers for a plain response, with an HTTP/1.1 badge', () => {
    show({ response: response({ protocolVersion: 'http/1.1' }) });
    expect(screen.getAllByRole('tab').map((b) => b.textContent)).toEqual(['Body', 'Headers']);
    expect(screen.getByTestId('protocol-badge').textContent).toBe('HTTP/1.1');
    fireEvent.click(screen.getByTestId('response-tab-headers'));
    expect(screen.getByTestId('headers-table')).toBeTruthy();
  });
});

describe('ResponseViewer body', () => {
  it('formats a 49,999-character body in the page and one of 50,000 in the worker, keeping every digit', async () => {
    const text = (length: number) => {
      const head = '{"id":12345678901234567890,"pad":"';
      return head + 'x'.repeat(length - head.length - 2) + '"}';
    };
    const { store } = show({ response: response({ body: text(49_999) }) });
    expect(editorText()).toContain('"id": 12345678901234567890,');
    expect(FakeWorker.received.filter((r) => r.type === 'format')).toHaveLength(0);

    act(() => {
      store.dispatch(replaceTabsState(tabsState([makeTab(TAB_ID, { request: req('r1'), requestId: 'r1', response: response({ body: text(50_000) }) })])));
    });
    await waitFor(() => expect(editorText()).toContain('"id": 12345678901234567890,'));
    const formats = FakeWorker.received.filter((r) => r.type === 'format');
    expect(formats.length).toBeGreaterThan(0);
    expect(formats.every((r) => (r.body as string).length === 50_000)).toBe(true);
  });

  // 12 MiB through base64, the decoder, the formatter and the editor: slow on a busy two-core machine.
  it('loads a truncated body in 2 MiB base64 slices, keeps a character cut by the boundary, and formats it', async () => {
    // 12 MiB of JSON whose "€" straddles the first 2 MiB boundary.
    const size = 12 * 1024 * 1024;
    const bytes = new Uint8Array(size).fill(0x20);
    const head = new TextEncoder().encode('{"a":"');
    bytes.set(head, 0);
    const euro = new TextEncoder().encode('€');
    const at = 2 * 1024 * 1024 - 1;
    bytes.fill(0x78, head.length, at);
    bytes.set(euro, at);
    bytes.set(new TextEncoder().encode('"}'), at + euro.length);
    host.artifact = bytes;
    const preview = new TextDecoder().decode(bytes.subarray(0, 512));
    show({ response: response({ size, body: { truncated: true, artifactId: 'f'.repeat(64), fullSize: size, preview } }) });

    expect(screen.getByTestId('large-body-banner-text').textContent).toBe('Response is 12.00 MB — showing first 512 B preview only.');
    expect(editorText()).toContain('// ... [Preview only — 12.00 MB total. Click "Load full response" to view everything.]');

    // The figure the button and the bar show as slices come in.
    const seen: string[] = [];
    const body = screen.getByTestId('response-body');
    const watch = new MutationObserver(() => {
      const bar = body.querySelector('[data-testid="load-progress"]');
      const button = body.querySelector('[data-testid="load-full-response"]');
      if (bar && button) seen.push(`${button.textContent?.trim()} ${bar.getAttribute('aria-valuenow')}`);
    });
    watch.observe(body, { subtree: true, childList: true, characterData: true, attributes: true });
    fireEvent.click(screen.getByTestId('load-full-response'));
    await waitFor(() => expect(screen.queryByTestId('large-body-banner')).toBeNull(), { timeout: 30_000 });
    watch.disconnect();
    const figures = [...new Set(seen)].map((line) => /^(\d+)% (\d+)$/.exec(line)).filter((m) => m !== null && m[1] === m[2]).map((m) => Number(m![1]));
    expect(figures.filter((p) => p > 0 && p < 100).length).toBeGreaterThanOrEqual(2);
    expect(figures).toEqual([...figures].sort((a, b) => a - b));
    expect(host.sliceCalls).toHaveLength(6);
    expect(host.sliceCalls.every((c) => c.encoding === 'base64' && c.length === 2 * 1024 * 1024)).toBe(true);
    await waitFor(() => expect(editorText().startsWith('{\n  "a": "xxx')).toBe(true), { timeout: 30_000 });
    const shown = editorText();
    expect(shown).toContain('x€"\n}');
    expect(shown).not.toContain('\uFFFD');
  }, 60_000);

  it('after a slice that cannot be read keeps the preview and offers the load again, which then completes', async () => {
    const text = `{"a":"${'x'.repeat(3 * 1024 * 1024)}"}`;
    host.artifact = new TextEncoder().encode(text);
    host.artifactReadSlice.mockImplementationOnce(async () => ({ ok: false, error: 'gone' }) as never);
    show({ response: response({ size: text.length, body: { truncated: true, artifactId: 'c'.repeat(64), fullSize: text.length, preview: text.slice(0, 512) } }) });
    const button = () => screen.getByTestId('load-full-response') as HTMLButtonElement;
    fireEvent.click(button());
    expect(button().disabled).toBe(true);
    await waitFor(() => expect(button().disabled).toBe(false), { timeout: 30_000 });
    expect(button().textContent).toBe('Load full response');
    expect(screen.queryByTestId('load-progress')).toBeNull();
    expect(editorText()).toContain('[Preview only');
    fireEvent.click(button());
    await waitFor(() => expect(screen.queryByTestId('large-body-banner')).toBeNull(), { timeout: 30_000 });
    await waitFor(() => expect(editorText().startsWith('{\n  "a": "xxx')).toBe(true), { timeout: 30_000 });
  }, 60_000);

  it('shows a loaded plain-text body as it came, and copies it whole', async () => {
    // Long enough to be kept in pieces and to reach the editor piece by piece.
    const line = 'plain line ünïcødé, not JSON — '.repeat(40) + '\n';
    const text = line.repeat(Math.ceil((5 * 1024 * 1024) / line.length));
    const bytes = new TextEncoder().encode(text);
    host.artifact = bytes;
    show({
      response: response({
        headers: { 'content-type': 'text/plain' },
        size: bytes.length,
        body: { truncated: true, artifactId: 'd'.repeat(64), fullSize: bytes.length, preview: text.slice(0, 512) },
      }),
    });
    fireEvent.click(screen.getByTestId('load-full-response'));
    await waitFor(() => expect(editorViewIn(screen.getByTestId('response-body-editor')).state.doc.length).toBe(text.length), { timeout: 30_000 });
    expect(editorText() === text).toBe(true);
    fireEvent.click(screen.getByTitle('Copy'));
    await waitFor(() => expect(writeText).toHaveBeenCalledTimes(1));
    expect((writeText.mock.calls[0] as unknown as [string])[0] === text).toBe(true);
  }, 60_000);

  it('Save has the host write the whole stored artifact, not the preview, without reading it into the page', async () => {
    host.artifact = new TextEncoder().encode('{"big":true}');
    show({ response: response({ body: { truncated: true, artifactId: 'e'.repeat(64), fullSize: 12, preview: '{"big"' } }) });
    fireEvent.click(screen.getByTitle('Save'));
    await waitFor(() => expect(host.saveFile).toHaveBeenCalledTimes(1));
    expect(host.artifactRead).not.toHaveBeenCalled();
    const options = host.saveFile.mock.calls[0][0];
    expect(options).toEqual(expect.objectContaining({ artifactId: 'e'.repeat(64), filters: [{ name: 'JSON', extensions: ['json'] }] }));
    expect(options).not.toHaveProperty('content');
    expect(String(options.defaultPath)).toMatch(/^response-.*\.json$/);
  });

  it('Save and Copy of a text body carry the shown text, with its numbers as received', async () => {
    show({ response: response({ body: '{"n":1e400,"n":-0}' }) });
    fireEvent.click(screen.getByTitle('Copy'));
    await waitFor(() => expect(writeText).toHaveBeenCalledWith('{\n  "n": 1e400,\n  "n": -0\n}'));
    fireEvent.click(screen.getByTitle('Save'));
    await waitFor(() => expect(host.saveFile).toHaveBeenCalledTimes(1));
    expect(host.saveFile.mock.calls[0][0]).toMatchObject({ content: '{\n  "n": 1e400,\n  "n": -0\n}', isBase64: false });
  });

  it('shows a PNG as an image and its Hex view starting with the PNG signature; Download saves the bytes', async () => {
    const png = 'iVBORw0KGgoAAAANSUhEUg==';
    const { store } = show({ response: response({ headers: { 'Content-Type': 'image/png' }, body: { type: 'base64', data: png } }) });
    expect((screen.getByTestId('response-image') as HTMLImageElement).src).toBe(`data:image/png;base64,${png}`);
    act(() => {
      store.dispatch({ type: 'responseViewState/setResponsePdfMode', payload: { tabId: TAB_ID, value: 'hex' } });
    });
    expect(screen.getByTestId('byte-view').getAttribute('data-mode')).toBe('hex');
    expect(editorText('byte-view-editor').split('\n')[0].startsWith('89 50 4e 47 0d 0a 1a 0a')).toBe(true);
    fireEvent.click(screen.getByTitle('Download Image'));
    await waitFor(() => expect(host.saveFile).toHaveBeenCalledTimes(1));
    expect(host.saveFile.mock.calls[0][0]).toMatchObject({ content: png, isBase64: true, defaultPath: expect.stringMatching(/\.png$/) });
  });

  it('shows an SVG served as text as "No image content" in preview and its bytes in Raw', () => {
    const { store } = show({ response: response({ headers: { 'content-type': 'image/svg+xml' }, body: '<svg/>' }) });
    expect(screen.getByText('No image content')).toBeTruthy();
    act(() => {
      store.dispatch({ type: 'responseViewState/setResponsePdfMode', payload: { tabId: TAB_ID, value: 'raw' } });
    });
    expect(editorText('byte-view-editor')).toBe('<svg/>');
  });

  it('shows a binary body of no media type in Hex, and never as "[object Object]"', () => {
    show({ response: response({ headers: { 'content-type': 'application/octet-stream' }, body: { type: 'base64', data: 'AAEC/w==' } }) });
    expect(screen.getByTestId('response-body').getAttribute('data-body-kind')).toBe('binary');
    expect(editorText('byte-view-editor')).toBe('00 01 02 ff');
    expect(document.body.textContent).not.toContain('[object Object]');
  });

  it('filters with JSONPath from a suggestion, shows an empty body for a failing query, and clears', async () => {
    const { store } = show({ response: response({ body: '{"store":{"book":[{"title":"A"},{"title":"B"}]}}' }) });
    fireEvent.click(screen.getByTitle('Show filter (JSONPath)'));
    const input = screen.getByPlaceholderText('Filter using JSONPath e.g. $.store.*');
    fireEvent.change(input, { target: { value: 'title' } });
    const list = await screen.findByTestId('jsonpath-suggestions');
    expect(within(list).getAllByRole('option').map((o) => o.textContent)).toEqual(['$.store.book[0].title', '$.store.book[1].title']);
    fireEvent.click(within(list).getAllByRole('option')[1]);
    await waitFor(() => expect(editorText()).toBe('[\n  "B"\n]'));
    expect(store.getState().responseViewState.byTabId[TAB_ID].filterQuery).toBe('$.store.book[1].title');

    fireEvent.change(input, { target: { value: '$[?(@.title ==)]' } });
    fireEvent.keyDown(window, { key: 'Enter' });
    await waitFor(() => expect(editorText()).toBe(''));

    fireEvent.click(screen.getByTitle('Clear filters'));
    await waitFor(() => expect(editorText()).toContain('"title": "A"'));
    expect(store.getState().responseViewState.byTabId[TAB_ID]).toMatchObject({ filterQuery: '', filterVisible: false });
  });

  it('a new response resets the view to the body tab with no filter or search', async () => {
    const { store } = show({ response: response() });
    fireEvent.click(screen.getByTitle('Find (Ctrl+F)'));
    fireEvent.click(screen.getByTestId('response-tab-headers'));
    expect(store.getState().responseViewState.byTabId[TAB_ID]).toMatchObject({ showSearch: true, activeTab: 'headers' });
    act(() => {
      store.dispatch(replaceTabsState(tabsState([makeTab(TAB_ID, { request: req('r1'), requestId: 'r1', response: response({ body: '[1]' }) })])));
    });
    await waitFor(() => expect(store.getState().responseViewState.byTabId[TAB_ID]).toMatchObject({ showSearch: false, activeTab: 'body', filterQuery: '' }));
    expect(editorText()).toBe('[\n  1\n]');
  });

  it('Ctrl+F toggles the find bar of the active tab only', () => {
    const { store } = show({ response: response() });
    fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    expect(store.getState().responseViewState.byTabId[TAB_ID].showSearch).toBe(true);
    fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    expect(store.getState().responseViewState.byTabId[TAB_ID].showSearch).toBe(false);
    act(() => {
      store.dispatch({ type: 'tabs/setActiveTab', payload: 'other' });
    });
    fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    expect(store.getState().responseViewState.byTabId[TAB_ID].showSearch).toBe(false);
  });

  it('sending again while a full load runs stops the load', async () => {
    host.artifact = new Uint8Array(12 * 1024 * 1024).fill(0x61);
    const { store } = show({ response: response({ body: { truncated: true, artifactId: 'd'.repeat(64), fullSize: host.artifact.length, preview: 'aaa' } }) });
    fireEvent.click(screen.getByTestId('load-full-response'));
    await waitFor(() => expect(host.sliceCalls.length).toBeGreaterThan(0));
    act(() => {
      store.dispatch(replaceTabsState(tabsState([makeTab(TAB_ID, { request: req('r1'), requestId: 'r1', loading: true })])));
    });
    const calls = host.sliceCalls.length;
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(host.sliceCalls.length).toBe(calls);
    expect(calls).toBeLessThan(6);
  });

  it('saves the response as an example of the request in its collection', async () => {
    const { store } = show({ response: response({ status: 201, statusText: 'Created' }) }, { inCollection: true });
    fireEvent.click(screen.getByTitle('Save response as example'));
    const input = screen.getByLabelText('Example name') as HTMLInputElement;
    expect(input.value).toBe('201 Created');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Save' }));
    const examples = store.getState().collections.collections[0].requests[0].examples!;
    expect(examples).toHaveLength(1);
    expect(examples[0]).toMatchObject({
      name: '201 Created',
      request: { method: 'GET', url: 'https://api.test/items', resolvedUrl: 'https://api.test/items' },
      response: { status: 201, statusText: 'Created', body: '{}' },
    });
  });
});
