import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorViewIn, installEditorDomStubs, renderWithStore } from '../../../editor/testSupport';
import { bytesToBase64 } from '../../../response/bytes';
import { setFormatterWorkerFactory } from '../../../response/formatterClient';
import { req } from '../../../store/testFixtures';
import type { Request } from '../../../store/types';
import type { RunResult } from '../../types';
import { RUN_DETAILS_VIEW_ID, RunResultDetails, type RunResultDetailsProps } from './RunResultDetails';

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]);

const host = {
  artifact: new Uint8Array(0),
  artifactReadSlice: vi.fn(async (request: { offset: number; length: number }) => {
    const end = Math.min(host.artifact.length, request.offset + request.length);
    const bytes = host.artifact.subarray(Math.min(request.offset, end), end);
    return { ok: true, data: bytesToBase64(bytes), length: bytes.length, done: end >= host.artifact.length };
  }),
};

beforeAll(() => {
  Object.defineProperty(window, 'desktopAPI', { configurable: true, value: { artifactReadSlice: host.artifactReadSlice } });
  installEditorDomStubs();
});
beforeEach(() => {
  host.artifactReadSlice.mockClear();
  // No worker in jsdom: formatting falls back to the page.
  setFormatterWorkerFactory(() => {
    throw new Error('no worker');
  });
});
afterEach(() => {
  cleanup();
  setFormatterWorkerFactory(null);
});

function result(fields: Partial<RunResult> = {}, response: Partial<RunResult['response']> = {}): RunResult {
  return {
    requestId: 'r1',
    request: req('r1', { url: 'http://127.0.0.1/{{path}}' }),
    response: { status: 200, statusText: 'OK', headers: { 'content-type': 'text/plain' }, body: 'hello', size: 5, time: 7, ...response },
    retryCount: 0,
    iterationIndex: 0,
    errorCategory: 'none',
    ...fields,
  };
}

function show(props: Partial<RunResultDetailsProps> = {}) {
  const all: RunResultDetailsProps = {
    resultId: 'run-r1-0',
    result: result(),
    currentRequest: null,
    loadedBody: null,
    onArtifactLoaded: vi.fn(),
    scope: { environment: null, collectionVariables: [{ key: 'path', value: 'items', enabled: true } as never], settings: { sendNoCacheHeader: true, sendUuidTokenHeader: false } },
    onClose: vi.fn(),
    ...props,
  };
  return { ...renderWithStore(<RunResultDetails {...all} />), props: all };
}

const tabNames = () => screen.getAllByRole('tab').map((tab) => tab.textContent);
const editorText = (testId: string) => editorViewIn(screen.getByTestId(testId)).state.doc.toString();

describe('RunResultDetails', () => {
  it('reads a stored text body in slices once, hands it on, and shows it; a body read before is not read again', { timeout: 60_000 }, async () => {
    const text = `${'é'.repeat(9000)}{"id":12345678901234567890}`;
    host.artifact = new TextEncoder().encode(text);
    const stored = result({}, { body: { artifactId: 'a'.repeat(64), kind: 'text', bytes: host.artifact.length } });
    const { props } = show({ result: stored });
    expect(screen.getByTestId('stored-body-loading').textContent).toContain('Loading response body...');
    await waitFor(() => expect(props.onArtifactLoaded).toHaveBeenCalledTimes(1), { timeout: 20_000 });
    expect(props.onArtifactLoaded).toHaveBeenCalledWith('run-r1-0', 'r1', 'a'.repeat(64), { text });
    await waitFor(() => expect(editorText('response-body-editor')).toBe(text), { timeout: 20_000 });
    expect(host.artifactReadSlice).toHaveBeenCalledWith(expect.objectContaining({ artifactId: 'a'.repeat(64), offset: 0, encoding: 'base64' }));
    // Other tabs leave the body mounted: coming back reads nothing.
    fireEvent.click(screen.getByRole('tab', { name: 'Headers' }));
    fireEvent.click(screen.getByRole('tab', { name: 'Response' }));
    expect(host.artifactReadSlice).toHaveBeenCalledTimes(1);
    cleanup();
    show({ result: stored, loadedBody: { text } });
    expect(editorText('response-body-editor')).toBe(text);
    expect(host.artifactReadSlice).toHaveBeenCalledTimes(1);
  });

  it('says so when a stored body cannot be read', { timeout: 60_000 }, async () => {
    host.artifact = new TextEncoder().encode('hello');
    host.artifactReadSlice.mockImplementationOnce(async () => ({ ok: false, error: 'gone' }) as never);
    show({ result: result({}, { body: { artifactId: 'c'.repeat(64), kind: 'text', bytes: 5 } }) });
    await waitFor(() => expect(screen.getByTestId('stored-body-loading').textContent).toBe('The stored body could not be read.'), { timeout: 20_000 });
  });

  it('shows a stored PNG as an image, with its Hex view starting with the signature', { timeout: 60_000 }, async () => {
    host.artifact = PNG;
    const { store } = show({ result: result({}, { headers: { 'content-type': 'image/png' }, body: { artifactId: 'b'.repeat(64), kind: 'base64', bytes: PNG.length } }) });
    await waitFor(() => expect((screen.getByTestId('response-image') as HTMLImageElement).src).toBe(`data:image/png;base64,${bytesToBase64(PNG)}`), { timeout: 20_000 });
    act(() => {
      store.dispatch({ type: 'responseViewState/setResponsePdfMode', payload: { tabId: RUN_DETAILS_VIEW_ID, value: 'hex' } });
    });
    expect(editorText('byte-view-editor').startsWith('89 50 4e 47')).toBe(true);
  });

  it.each([
    ['no script, no results, no logs', {}, {}, ['Response', 'Headers', 'Request']],
    ['a test script', { testScript: 'vk.test("a", () => {})' }, {}, ['Response', 'Headers', 'Request', 'Test Results']],
    ['pre-request logs', {}, { preRequestScriptResult: { logs: ['hi'] } }, ['Response', 'Headers', 'Request', 'Pre-request Logs']],
    ['a pre-request script without log lines', {}, { preRequestScriptResult: { logs: [] } }, ['Response', 'Headers', 'Request']],
  ] as const)('tabs with %s', (_name, request, fields, expected) => {
    show({ result: result({ ...(fields as Partial<RunResult>), request: req("r1", request as Partial<Request>) }) });
    expect(tabNames()).toEqual(expected);
  });

  it('shows the request body by its type', () => {
    show({ result: result({ request: req('r1', { body: { type: 'binary', fileName: 'photo.png' } }) }) });
    fireEvent.click(screen.getByRole('tab', { name: 'Request' }));
    expect(screen.getByText('Binary file: photo.png')).toBeTruthy();
  });

  it('lists the resolved URL, the request headers with the automatic ones, and empty sections by name', () => {
    show({ result: result({ request: req('r1', { url: 'http://127.0.0.1/{{path}}', headers: [{ key: 'X-Off', value: '1', enabled: false }] as never }) }, { headers: {} }) });
    fireEvent.click(screen.getByRole('tab', { name: 'Headers' }));
    expect(screen.getByTestId('details-section-General').textContent).toContain('http://127.0.0.1/items');
    const requestHeaders = screen.getByTestId('details-section-Request Headers').textContent;
    expect(requestHeaders).toContain('Cache-Control');
    expect(requestHeaders).toContain('X-Off');
    expect(screen.getByTestId('details-section-Response Headers').textContent).toContain('No response headers');
  });

  it('draws the timing strip only with a segment above 0', () => {
    show({ result: result({}, { timing: { ttfbMs: 0, downloadMs: 0, totalMs: 5 } }) });
    expect(screen.queryByTestId('run-timing-bar')).toBeNull();
    cleanup();
    show({ result: result({}, { timing: { dnsMs: 1, ttfbMs: 3, downloadMs: 0, totalMs: 4 } }) });
    expect(screen.getByTestId('run-timing-bar').textContent).toContain('Total4ms');
  });

  it('Ctrl+F from another tab brings the body back with find open and the filter closed', () => {
    const { store } = show();
    act(() => {
      store.dispatch({ type: 'responseViewState/setResponseFilterVisible', payload: { tabId: RUN_DETAILS_VIEW_ID, value: true } });
    });
    fireEvent.click(screen.getByRole('tab', { name: 'Headers' }));
    fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    expect(screen.getByRole('tab', { name: 'Response' }).getAttribute('aria-selected')).toBe('true');
    const view = store.getState().responseViewState.byTabId[RUN_DETAILS_VIEW_ID];
    expect(view).toMatchObject({ showSearch: true, filterVisible: false });
  });
});
