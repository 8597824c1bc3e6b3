import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installEditorDomStubs, renderWithStore } from '../editor/testSupport';
import { installFakeHost, type FakeHost } from '../requests/testHost';
import { coll, folder, req, tab as tabOf, tabsState } from '../store/testFixtures';
import type { ResponseExample } from '../store/types';
import { ExampleView, savedAtText } from './ExampleView';
import { FolderView } from './FolderView';
import { insertCodeBlock, wrapSelection } from './markdownEditing';
import { MarkdownView } from './MarkdownView';

const toasts = vi.hoisted(() => Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts, Toaster: () => null }));

let host: FakeHost;
beforeAll(() => {
  host = installFakeHost();
  installEditorDomStubs();
});
beforeEach(() => {
  host.reset();
  toasts.success.mockClear();
  toasts.error.mockClear();
});
afterEach(cleanup);

function area(text: string, start: number, end = start): HTMLTextAreaElement {
  const element = document.createElement('textarea');
  document.body.appendChild(element);
  element.value = text;
  element.setSelectionRange(start, end);
  return element;
}

describe('toolbar edits', () => {
  const cases: [string, (a: HTMLTextAreaElement) => string, string, number, number, string, string][] = [
    ['bold around a selection', (a) => wrapSelection(a, '**', '**', 'bold text'), 'say hi', 4, 6, 'say **hi**', 'hi'],
    ['link without a selection', (a) => wrapSelection(a, '[', '](url)', 'link text'), 'x ', 2, 2, 'x [link text](url)', 'link text'],
    ['code block mid-line', insertCodeBlock, 'abc', 1, 1, 'a\n```\ncode here\n```\nbc', 'code here'],
    ['code block at a line start', insertCodeBlock, 'a\n', 2, 2, 'a\n```\ncode here\n```\n', 'code here'],
  ];
  it.each(cases)('%s', (_, apply, text, start, end, expected, selected) => {
    const element = area(text, start, end);
    expect(apply(element)).toBe(expected);
    expect(element.value.slice(element.selectionStart, element.selectionEnd)).toBe(selected);
  });
});

describe('links in a description', () => {
  const cases: [string, string, string | null][] = [
    ['https goes to the browser', '[a](https://docs.example.test/x)', 'https://docs.example.test/x'],
    ['http is passed on for the host to refuse', '[a](http://docs.example.test/)', 'http://docs.example.test/'],
    ['relative opens nothing', '[a](other/page)', null],
    ['anchor opens nothing', '[a](#part)', null],
  ];
  it.each(cases)('%s, and the view never navigates', async (_, markdown, opened) => {
    host.on('open_external', (args) =>
      String(args.url).startsWith('https://') ? { ok: true } : { ok: false, error: 'Only https:// URLs are allowed' },
    );
    const before = location.href;
    renderWithStore(<MarkdownView text={markdown} />);
    const link = screen.getByText('a');
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    act(() => void link.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(location.href).toBe(before);
    if (opened === null) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(host.callsOf('open_external')).toHaveLength(0);
    } else {
      await waitFor(() => expect(host.callsOf('open_external').map((c) => c.args.url)).toEqual([opened]));
      if (!opened.startsWith('https://')) await waitFor(() => expect(toasts.error).toHaveBeenCalledWith('Only https:// URLs are allowed'));
    }
  });
});

describe('folder view', () => {
  const tree = () => ({
    collections: { collections: [coll('c1', [], [folder('f1', [], [folder('f2')])], { name: 'Shop › API' })] } as never,
  });
  const folderTab = (id: string) => ({ folderTabId: id, folderTabCollectionId: 'c1' });

  it('shows whole names in the breadcrumb and "Folder not found." for a deleted folder', () => {
    renderWithStore(<FolderView tab={folderTab('f2')} />, tree());
    expect(screen.getByTitle('Shop › API')).toBeTruthy();
    expect(screen.getByTitle('f2').className).toContain('tv-breadcrumb-current');
    cleanup();
    renderWithStore(<FolderView tab={folderTab('gone')} />, tree());
    expect(screen.getByText('Folder not found.')).toBeTruthy();
  });

  it('Escape after typing stores nothing; Ctrl+Enter stores the text', async () => {
    const { store } = renderWithStore(<FolderView tab={folderTab('f1')} />, tree());
    const stored = () => store.getState().collections.collections[0].folders[0].description;
    const type = async (text: string) => {
      fireEvent.mouseDown(screen.getByTestId('markdown-editor'));
      const field = await screen.findByLabelText('Description');
      fireEvent.change(field, { target: { value: text } });
      return field;
    };
    fireEvent.keyDown(await type('draft'), { key: 'Escape' });
    expect(stored()).toBeUndefined();
    fireEvent.keyDown(await type('**kept**'), { key: 'Enter', ctrlKey: true });
    expect(stored()).toBe('**kept**');
    expect(screen.getByTestId('markdown-view').querySelector('strong')?.textContent).toBe('kept');
  });
});

describe('example view', () => {
  const example: ResponseExample = {
    id: 'e1',
    name: 'Happy path',
    request: { method: 'GET', url: '{{base}}/items', headers: { Accept: 'application/json' }, params: [], body: { type: 'none' } },
    response: { status: 200, statusText: 'OK', time: 5, size: 2, headers: {}, body: '{}' },
  };
  function setup() {
    const request = req('r1', { examples: [example] });
    const t = tabOf('example-e1', { requestId: 'r1', exampleId: 'e1', request });
    return renderWithStore(<ExampleView tab={t} />, {
      collections: { collections: [coll('c1', [], [folder('f1', [request])])] } as never,
      tabs: tabsState([t]) as never,
    });
  }
  const storedName = (store: ReturnType<typeof setup>['store']) =>
    store.getState().collections.collections[0].folders[0].requests[0].examples?.[0]?.name;

  it.each([['   '], ['Happy path']])('renaming to %j changes nothing', (name) => {
    const { store } = setup();
    const before = store.getState().collections;
    fireEvent.click(screen.getByTitle('Click to rename'));
    const input = screen.getByLabelText('Example name');
    fireEvent.change(input, { target: { value: name } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(store.getState().collections).toBe(before);
  });

  it('renames on Enter, shows the stored URL highlighted, and Delete closes the tab', () => {
    const { store } = setup();
    expect((screen.getByLabelText('Request URL') as HTMLInputElement).value).toBe('{{base}}/items');
    expect(screen.getByTestId('highlight-layer').querySelector('[data-var-kind]')?.textContent).toBe('{{base}}');
    fireEvent.click(screen.getByTitle('Click to rename'));
    fireEvent.change(screen.getByLabelText('Example name'), { target: { value: ' Renamed ' } });
    fireEvent.keyDown(screen.getByLabelText('Example name'), { key: 'Enter' });
    expect(storedName(store)).toBe('Renamed');
    fireEvent.click(screen.getByTitle('Delete'));
    expect(storedName(store)).toBeUndefined();
    expect(store.getState().tabs.tabsById['example-e1']).toBeUndefined();
    expect(toasts.success).toHaveBeenCalledWith('Example deleted');
  });

  it('a resolved URL holding an API key is shown redacted, in the field and nowhere else in clear', () => {
    const request = req('r1', {
      examples: [{ ...example, request: { ...example.request!, resolvedUrl: 'https://api.test/items?api_key=k-live-991&page=2' } }],
    });
    const t = tabOf('example-e1', { requestId: 'r1', exampleId: 'e1', request });
    renderWithStore(<ExampleView tab={t} />, {
      collections: { collections: [coll('c1', [request])] } as never,
      tabs: tabsState([t]) as never,
    });
    const pane = document.querySelector('.tv-example-pane')!;
    const shown = pane.querySelector('.tv-example-url-text')?.textContent ?? '';
    expect(shown).toMatch(/^https:\/\/api\.test\/items\?api_key=.+&page=2$/);
    expect(shown).not.toContain('k-live-991');
    expect(pane.textContent).not.toContain('k-live-991');
  });

  it.each([[undefined], [Number.NaN], ['yesterday']])('no save time for %j, never "Invalid Date"', (savedAt) => {
    expect(savedAtText(savedAt)).toBe('');
  });
});
