import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

// Real validators, interpreters and editors: slow on a loaded machine, not a hang.
vi.setConfig({ testTimeout: 60_000 });
import { toast } from 'sonner';
import { installDomStubs, renderWithStore } from '../shell/app/testSupport';
import { coll } from '../store/testFixtures';
import { ImportModal, MAX_IMPORT_FILE_BYTES, PAGE_DETECTION_MAX_CHARS } from './ImportModal';
import { setImportWorkerFactoryForTests, type ImportWorkerLike, type OpenApiImportCall } from './openapi/openApiWorkerClient';

vi.mock('sonner', () => {
  const toast = Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() });
  return { toast, Toaster: () => null };
});

beforeAll(() => installDomStubs());
beforeEach(() => vi.clearAllMocks());
afterEach(() => cleanup());

function open(collections = [coll('c1', [], [], { name: 'Mine' })]) {
  const onClose = vi.fn();
  const utils = renderWithStore(<ImportModal isOpen onClose={onClose} />, { collections: { collections } });
  return { ...utils, onClose };
}

const paste = (text: string) => {
  fireEvent.click(screen.getByRole('tab', { name: 'Paste text' }));
  fireEvent.change(screen.getByLabelText('Import text'), { target: { value: text } });
};
const importButton = () => screen.getByRole('button', { name: 'Import' }) as HTMLButtonElement;

describe('ImportModal', () => {
  it('detects a long text in the worker, shows options only then, and drops the answer for a replaced text', async () => {
    const posted: OpenApiImportCall[] = [];
    let reply: (data: unknown) => void = () => {};
    setImportWorkerFactoryForTests((): ImportWorkerLike => ({
      postMessage: (call) => void posted.push(call),
      terminate: () => {},
      addEventListener: (type, listener) => {
        if (type === 'message') reply = (data) => listener({ data });
      },
    }));
    try {
      open();
      const long = JSON.stringify({ openapi: '3.0.0', info: { title: 'Long' }, pad: 'x'.repeat(PAGE_DETECTION_MAX_CHARS) });
      paste(long);
      paste(long + ' ');
      expect(posted.map((c) => c.kind)).toEqual(['detect', 'detect']);
      expect(screen.queryByTestId('import-format-banner')).toBeNull();
      expect(importButton().disabled).toBe(true);
      reply({ id: posted[0].id, ok: true, format: 'postman' });
      reply({ id: posted[1].id, ok: true, format: 'openapi' });
      await waitFor(() => expect(screen.getByTestId('import-format-banner').textContent).toContain('OpenAPI detected'));
      expect(importButton().disabled).toBe(false);
    } finally {
      setImportWorkerFactoryForTests(null);
    }
  });

  it('names a pasted cURL request from its URL until edited, also after an override', () => {
    open();
    paste('curl https://api.example.com/users/list -H "A: 1"');
    expect(screen.getByTestId('import-format-banner').textContent).toContain('cURL detected');
    const name = screen.getByLabelText('Request name') as HTMLInputElement;
    expect(name.value).toBe('list');
    fireEvent.click(screen.getByRole('button', { name: /OpenAPI/ }));
    expect(screen.getByTestId('import-format-banner').textContent).toContain('overridden');
    fireEvent.click(screen.getByRole('button', { name: /cURL/ }));
    fireEvent.change(screen.getByLabelText('Request name'), { target: { value: 'Mine' } });
    paste('curl https://other.example.com/x');
    expect((screen.getByLabelText('Request name') as HTMLInputElement).value).toBe('Mine');
  });

  it('imports a cURL command into a new collection of the active workspace and closes', async () => {
    const { store, onClose } = open([]);
    paste("curl -X PUT 'https://h.example/a?x=1' -d '{\"a\":1}'");
    fireEvent.click(importButton());
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const made = store.getState().collections.collections.at(-1)!;
    expect(made.name).toMatch(/^cURL Import - /);
    expect(made.workspaceId).toBe('ws-default');
    expect(made.id).toMatch(/^coll-\d+/);
    expect(made.requests[0]).toMatchObject({ name: 'a', method: 'PUT', url: 'https://h.example/a?x=1' });
    expect(made.requests[0].id).toMatch(/^req-\d+/);
    expect(toast.success).toHaveBeenCalledWith(`Imported "${made.name}".`, { duration: 3000 });
    expect(onClose).toHaveBeenCalled();
  });

  it('keeps the dialog and the store as they were when an import fails', async () => {
    const { store, onClose } = open([]);
    paste('openapi: [unclosed');
    fireEvent.click(importButton());
    await waitFor(() => expect(toast.error).toHaveBeenCalled());
    expect(toast.error).toHaveBeenCalledWith('Import failed: Failed to parse content as JSON or YAML', { duration: 5000 });
    expect(store.getState().collections.collections).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('offers a target for an own request export and adds it there', async () => {
    const { store } = open();
    paste(JSON.stringify({ version: 1, type: 'request', request: { name: 'R', url: 'https://h' } }));
    expect(screen.getByText('Where to import this request')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /New collection/ }));
    fireEvent.click(screen.getByRole('option', { name: /Mine/ }));
    fireEvent.click(importButton());
    await waitFor(() => expect(toast.success).toHaveBeenCalled());
    expect(store.getState().collections.collections[0].requests.at(-1)).toMatchObject({ name: 'R' });
    expect(toast.success).toHaveBeenCalledWith('Imported request into "Mine".', { duration: 3000 });
  });

  it('Clear empties the input but keeps the tab; undetected text needs a chosen format', () => {
    open();
    paste('hello');
    expect(screen.getByText('Format not detected — select manually')).toBeTruthy();
    expect(importButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect((screen.getByLabelText('Import text') as HTMLTextAreaElement).value).toBe('');
  });

  it('refuses a file above 100 MiB before reading it', async () => {
    open();
    const file = new File(['x'], 'big.json');
    Object.defineProperty(file, 'size', { value: MAX_IMPORT_FILE_BYTES + 1 });
    const text = vi.spyOn(file, 'text');
    fireEvent.change(screen.getByTestId('import-file-input'), { target: { files: [file] } });
    await waitFor(() => expect(toast.error).toHaveBeenCalled());
    expect(text).not.toHaveBeenCalled();
  });

  it('shows an uploaded file with its size', async () => {
    open();
    const file = new File(['{"openapi":"3.0.0","paths":{}}'], 'api.json');
    fireEvent.change(screen.getByTestId('import-file-input'), { target: { files: [file] } });
    expect(await screen.findByText('api.json')).toBeTruthy();
    expect(screen.getByText('0.0 KB · Click to replace')).toBeTruthy();
    expect(screen.getByTestId('import-format-banner').textContent).toContain('OpenAPI detected');
  });
});
