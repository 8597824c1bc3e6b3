import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SETTINGS } from '../store/defaults';
import { useAppSelector } from '../store/hooks';
import type { RootState } from '../store/store';
import { coll, req, tab as tabOf, tabsState } from '../store/testFixtures';
import type { Auth, Request } from '../store/types';
import { RequestEditor } from '../requests/editor/RequestEditor';
import { hostResponse, installFakeHost, type FakeHost } from '../requests/testHost';
import { AuthEditor } from './AuthEditor';
import { base64FromDataUrl } from './BinaryFilePicker';
import { installFileDropGuard } from './fileDropGuard';
import { PasswordInput } from './PasswordInput';
import { editorViewIn, installEditorDomStubs, renderWithStore, typeInEditor } from './testSupport';
import { LabelWithTooltip, tooltipPosition } from './Tooltip';

const toasts = vi.hoisted(() => Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts, Toaster: () => null }));

let host: FakeHost;
beforeAll(() => {
  host = installFakeHost();
  installEditorDomStubs();
});
beforeEach(() => {
  host.reset();
  host.on('send_request', () => hostResponse());
  toasts.mockClear();
  toasts.success.mockClear();
  toasts.error.mockClear();
});
afterEach(cleanup);

function Harness() {
  const tab = useAppSelector((s) => s.tabs.tabsById.t1);
  return tab ? <RequestEditor tab={tab} /> : null;
}

function setup(request: Partial<Request>, subTab: 'body' | 'scripts' | 'auth' = 'body') {
  const preloaded: Partial<RootState> = {
    collections: { collections: [] },
    settings: { ...DEFAULT_SETTINGS },
    tabs: tabsState([tabOf('t1', { request: req('r1', { url: 'http://127.0.0.1:9/', ...request }), requestActiveSubTab: subTab })]),
  };
  const utils = renderWithStore(<Harness />, preloaded);
  return { ...utils, current: () => utils.store.getState().tabs.tabsById.t1 };
}

const raw = (subType: string, content: string) => ({ body: { type: 'raw', subType, content } as Request['body'] });

describe('body editor', () => {
  it('Auto format of invalid JSON toasts "No changes made" and leaves the text alone', () => {
    const { current } = setup(raw('json', '{"a": '));
    fireEvent.click(screen.getByTestId('body-auto-format'));
    expect(toasts).toHaveBeenCalledWith('No changes made');
    expect(current().request.body).toMatchObject({ content: '{"a": ' });
  });

  it('Auto format re-indents JSON keeping a 20-digit integer as written', () => {
    const { current } = setup(raw('json', '{"id":12345678901234567890,"n":[1.50]}'));
    fireEvent.click(screen.getByTestId('body-auto-format'));
    expect(toasts.success).toHaveBeenCalledWith('Body formatted');
    expect(current().request.body).toMatchObject({ content: '{\n  "id": 12345678901234567890,\n  "n": [\n    1.50\n  ]\n}' });
    expect(editorViewIn(screen.getByTestId('body-editor')).state.doc.toString()).toContain('12345678901234567890');
  });

  it('XML goes through the XML formatter; text bodies offer no Auto format', () => {
    const { current, unmount } = setup(raw('xml', '<a><b>1</b></a>'));
    fireEvent.click(screen.getByTestId('body-auto-format'));
    expect(current().request.body).toMatchObject({ content: '<a>\n  <b>1</b>\n</a>' });
    unmount();
    setup(raw('text', 'x'));
    expect(screen.queryByTestId('body-auto-format')).toBeNull();
  });

  it('switching the body type empties the body', () => {
    const { current } = setup(raw('json', '{"kept":false}'));
    fireEvent.click(screen.getByTestId('body-type-form-data'));
    expect(current().request.body).toEqual({ type: 'form-data', pairs: [] });
    fireEvent.click(screen.getByTestId('body-type-raw'));
    expect(current().request.body).toEqual({ type: 'raw', subType: 'text', content: '' });
    expect(screen.queryByTestId('subtab-body-badge')).toBeNull();
  });

  it('typing reaches the store; the Body dot follows the content', () => {
    const { current } = setup(raw('text', ''));
    expect(screen.queryByTestId('subtab-body-badge')).toBeNull();
    act(() => typeInEditor(screen.getByTestId('body-editor'), 'hello'));
    expect(current().request.body).toMatchObject({ content: 'hello' });
    expect(screen.getByTestId('subtab-body-badge')).toBeTruthy();
    expect(current().isDirty).toBe(true);
  });

  it('Ctrl+Enter in the body editor sends the request and inserts no line', async () => {
    const { current } = setup({ method: 'POST', ...raw('json', '{"n":1}') });
    const view = editorViewIn(screen.getByTestId('body-editor'));
    view.dispatch({ selection: { anchor: 3 } });
    fireEvent.keyDown(view.contentDOM, { key: 'Enter', code: 'Enter', keyCode: 13, ctrlKey: true });
    await waitFor(() => expect(host.callsOf('send_request')).toHaveLength(1));
    expect(host.callsOf('send_request')[0].args.payload.body).toBe('{"n":1}');
    expect(current().request.body).toMatchObject({ content: '{"n":1}' });
  });

  it('"none" explains itself; form types show their table', () => {
    setup({ body: { type: 'none' } });
    expect(screen.getByText('This request does not have a body.')).toBeTruthy();
    fireEvent.click(screen.getByTestId('body-type-x-www-form-urlencoded'));
    expect(screen.getByTestId('kv-editor-formData').getAttribute('aria-label')).toBe('x-www-form-urlencoded');
    fireEvent.click(screen.getByTestId('kv-add'));
    expect(screen.getAllByTestId('kv-row')).toHaveLength(1);
  });
});

describe('binary body', () => {
  const drop = (target: Element, file: File) =>
    fireEvent.drop(target, { dataTransfer: { files: [file], types: ['Files'], dropEffect: 'copy' } });

  it('a dropped file is taken as base64; another replaces it; removing leaves no file and no dot', async () => {
    const { current } = setup({ body: { type: 'binary' } });
    const area = screen.getByTestId('binary-file-picker');
    expect(area.textContent).toContain('No file selected');
    expect(screen.getByTestId('binary-select-button').textContent).toBe('Select File');
    drop(area, new File([new Uint8Array([0, 255, 1, 2])], 'a.bin'));
    await waitFor(() => expect(current().request.body).toEqual({ type: 'binary', fileName: 'a.bin', dataBase64: 'AP8BAg==' }));
    expect(screen.getByTestId('binary-select-button').textContent).toBe('Change');
    drop(area, new File(['hi'], 'b.txt'));
    await waitFor(() => expect(current().request.body).toEqual({ type: 'binary', fileName: 'b.txt', dataBase64: 'aGk=' }));
    expect(screen.getByTestId('subtab-body-badge')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Remove file' }));
    expect(current().request.body).toEqual({ type: 'binary' });
    expect(screen.queryByTestId('subtab-body-badge')).toBeNull();
  });

  it('a chosen file is taken the same way', async () => {
    const { current } = setup({ body: { type: 'binary' } });
    const input = screen.getByTestId('binary-file-input');
    fireEvent.change(input, { target: { files: [new File(['xyz'], 'c.dat')] } });
    await waitFor(() => expect(current().request.body).toEqual({ type: 'binary', fileName: 'c.dat', dataBase64: 'eHl6' }));
  });

  it.each([
    ['data:application/octet-stream;base64,AAE=', 'AAE='],
    ['data:;base64,', ''],
    ['noComma', 'noComma'],
  ])('data URL %j gives base64 %j', (url, data) => {
    expect(base64FromDataUrl(url)).toBe(data);
  });

  it('a file dropped outside a drop area never reaches the web view', () => {
    const remove = installFileDropGuard();
    const outside = document.createElement('div');
    document.body.appendChild(outside);
    const over = new Event('dragover', { bubbles: true, cancelable: true }) as DragEvent;
    Object.defineProperty(over, 'dataTransfer', { value: { dropEffect: 'copy' } });
    outside.dispatchEvent(over);
    expect(over.defaultPrevented).toBe(true);
    expect(over.dataTransfer?.dropEffect).toBe('none');
    const dropped = new Event('drop', { bubbles: true, cancelable: true });
    outside.dispatchEvent(dropped);
    expect(dropped.defaultPrevented).toBe(true);
    remove();
    outside.remove();
  });
});

describe('scripts editor', () => {
  it('edits the chosen script and marks filled ones', () => {
    const { current } = setup({ preRequestScript: 'x = 1' }, 'scripts');
    const select = screen.getByTestId('script-kind-select');
    expect(within(select).getByRole('button').textContent).toContain('Pre-request ●');
    const editor = screen.getByTestId('script-editor');
    expect(editorViewIn(editor).state.doc.toString()).toBe('x = 1');
    fireEvent.click(within(select).getByRole('button'));
    fireEvent.click(screen.getByRole('option', { name: 'Tests' }));
    expect(screen.getByTestId('script-editor').querySelector('.cm-placeholder')?.textContent).toContain(
      '// Test script runs after the response is received.',
    );
    act(() => typeInEditor(screen.getByTestId('script-editor'), 'vk.test("a", () => {})'));
    expect(current().request.testScript).toBe('vk.test("a", () => {})');
    expect(current().request.preRequestScript).toBe('x = 1');
  });
});

describe('auth editor', () => {
  function Controlled({ initial, parent, allowInherit = true, withConfig = false }: { initial: Auth; parent?: Auth; allowInherit?: boolean; withConfig?: boolean }) {
    const [auth, setAuth] = useState<Auth>(initial);
    const set = (changes: Partial<Auth>) => setAuth((a) => ({ ...a, ...changes }));
    (window as unknown as { __auth: Auth }).__auth = auth;
    return (
      <AuthEditor
        auth={auth}
        parentAuth={parent}
        allowInherit={allowInherit}
        onChangeType={(type) => set({ type })}
        onChangeBasic={(basic) => set({ basic })}
        onChangeBearer={(bearer) => set({ bearer })}
        onChangeApiKey={(apikey) => set({ apikey })}
        onChangeOAuth1={(oauth1) => set({ oauth1 })}
        onChangeOAuth2={(oauth2) => set({ oauth2 })}
        onChangeOAuth2Config={withConfig ? (oauth2Config) => set({ oauth2Config }) : undefined}
      />
    );
  }
  const latest = () => (window as unknown as { __auth: Auth }).__auth;

  it('the basic editor reports user name and password together', () => {
    render(<Controlled initial={{ type: 'basic', basic: { username: 'u', password: 'p' } }} />);
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'alice' } });
    expect(latest().basic).toEqual({ username: 'alice', password: 'p' });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'x' } });
    expect(latest().basic).toEqual({ username: 'alice', password: 'x' });
  });

  it('the API key editor defaults to the header and switches to query parameters', () => {
    render(<Controlled initial={{ type: 'apikey' }} />);
    fireEvent.change(screen.getByLabelText('Key'), { target: { value: 'X-Key' } });
    expect(latest().apikey).toEqual({ key: 'X-Key', value: '', addTo: 'header' });
    fireEvent.click(screen.getByRole('button', { name: 'Header' }));
    fireEvent.click(screen.getByRole('option', { name: 'Query Params' }));
    expect(latest().apikey).toEqual({ key: 'X-Key', value: '', addTo: 'query' });
  });

  it('OAuth 1.0 signs with HMAC-SHA1 unless told otherwise', () => {
    render(<Controlled initial={{ type: 'oauth1' }} />);
    fireEvent.change(screen.getByLabelText('Consumer Key'), { target: { value: 'ck' } });
    expect(latest().oauth1).toMatchObject({ consumerKey: 'ck', signatureMethod: 'HMAC-SHA1' });
    expect(screen.getByRole('button', { name: 'Info about Signature Method' })).toBeTruthy();
  });

  it.each<[Auth | undefined, string]>([
    [{ type: 'basic', basic: { username: 'bob', password: 'x' } }, 'Username: bob'],
    [{ type: 'bearer', bearer: { token: 't' } }, 'Bearer token set'],
    [{ type: 'apikey', apikey: { key: 'X-K', value: 'v', addTo: 'header' } }, 'API Key: X-K'],
    [{ type: 'oauth2', oauth2: { accessToken: 'a' } }, 'OAuth 2.0 configured'],
    [{ type: 'none' }, 'Parent has no authentication configured.'],
    [undefined, 'Parent has no authentication configured.'],
  ])('inheriting from %j shows %j', (parent, line) => {
    render(<Controlled initial={{ type: 'inherit' }} parent={parent} />);
    expect(screen.getByTestId('auth-inherit-note').textContent).toContain(line);
  });

  it('leaves inheriting out where it is not allowed, and gives OAuth 2.0 its editor slot when configured', () => {
    render(<Controlled initial={{ type: 'oauth2' }} allowInherit={false} withConfig />);
    expect(screen.getByTestId('oauth2-editor-slot')).toBeTruthy();
    fireEvent.click(within(screen.getByTestId('auth-type-select')).getByRole('button'));
    const labels = screen.getAllByRole('option').map((o) => o.textContent);
    expect(labels).toEqual(['No Auth', 'Basic Auth', 'Bearer Token', 'API Key', 'OAuth 1.0', 'OAuth 2.0']);
  });

  it('the auth sub-tab writes the tab and lights the Auth dot', () => {
    const { current } = setup({ auth: { type: 'none' } }, 'auth');
    expect(screen.getByText('No authentication will be applied.')).toBeTruthy();
    fireEvent.click(within(screen.getByTestId('auth-type-select')).getByRole('button'));
    fireEvent.click(screen.getByRole('option', { name: 'Bearer Token' }));
    fireEvent.change(screen.getByLabelText('Token'), { target: { value: 'abc' } });
    expect(current().request.auth).toMatchObject({ type: 'bearer', bearer: { token: 'abc' } });
    expect(screen.getByTestId('subtab-auth-badge')).toBeTruthy();
  });
});

describe('a request without an auth type in a collection with auth', () => {
  it('shows "Inherit" with the parent\'s user name, stores nothing, and is sent with the inherited auth', async () => {
    const stored = req('r1', { url: 'http://127.0.0.1:9/', auth: {} as Auth });
    const collectionAuth: Auth = { type: 'basic', basic: { username: 'alice', password: 'pw' } };
    const { store } = renderWithStore(<Harness />, {
      collections: { collections: [coll('c1', [stored], [], { auth: collectionAuth })] },
      settings: { ...DEFAULT_SETTINGS },
      tabs: tabsState([tabOf('t1', { requestId: 'r1', request: stored, requestActiveSubTab: 'auth' })]),
    });
    expect(within(screen.getByTestId('auth-type-select')).getByRole('button').textContent).toContain('Inherit auth from parent');
    expect(screen.getByTestId('auth-inherit-note').textContent).toContain('Username: alice');
    expect(store.getState().tabs.tabsById.t1.request.auth).toEqual({});
    expect(store.getState().tabs.tabsById.t1.isDirty).toBeFalsy();

    fireEvent.keyDown(screen.getByTestId('request-editor'), { key: 'Enter', ctrlKey: true });
    await waitFor(() => expect(host.callsOf('send_request')).toHaveLength(1));
    const payload = host.callsOf('send_request')[0].args.payload as { headers: Record<string, string> };
    expect(payload.headers.Authorization).toBe(`Basic ${btoa('alice:pw')}`);
  });
});

describe('form primitives', () => {
  it('a password field shows and hides its text', () => {
    render(<PasswordInput value="pw" onChange={() => {}} ariaLabel="Secret" />);
    const input = screen.getByLabelText('Secret') as HTMLInputElement;
    expect(input.type).toBe('password');
    fireEvent.click(screen.getByRole('button', { name: 'Show password' }));
    expect(input.type).toBe('text');
    fireEvent.click(screen.getByRole('button', { name: 'Hide password' }));
    expect(input.type).toBe('password');
  });

  it('a label tool tip opens on focus and closes on Escape', () => {
    render(<LabelWithTooltip label="Token" tooltip="What it is" />);
    const info = screen.getByRole('button', { name: 'Info about Token' });
    fireEvent.focus(info);
    expect(screen.getByRole('tooltip').textContent).toBe('What it is');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it.each([
    ['right', { left: 110, top: 95 }],
    ['top', { left: 45, top: 60 }],
  ] as const)('places a %s tool tip 10 pixels from its trigger', (placement, expected) => {
    expect(tooltipPosition({ left: 50, top: 100, width: 50, height: 20 }, { width: 60, height: 30 }, placement)).toEqual(expected);
  });
});
