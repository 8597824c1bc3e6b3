import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { Provider } from 'react-redux';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cookieStringForUrl, listJarCookies, setCookiesInJar } from '../requests/cookieJar';
import { createAppStore } from '../store/store';
import type { SerializedCookieJar } from '../store/types';
import { CookieManagerModal } from './CookieManagerModal';

function jarWith(...entries: Array<[string, string[]]>): SerializedCookieJar | null {
  let jarJSON: SerializedCookieJar | null = null;
  for (const [url, texts] of entries) jarJSON = setCookiesInJar(jarJSON, texts, url).jarJSON;
  return jarJSON;
}

/** The jar plus cookies that have no domain, as an imported jar may hold them. */
function withLoose(jarJSON: SerializedCookieJar | null, ...keys: string[]): SerializedCookieJar {
  return { ...jarJSON!, cookies: [...jarJSON!.cookies, ...keys.map((key) => ({ key, value: 'v', path: '/' }))] };
}

function open(jarJSON: SerializedCookieJar | null) {
  const store = createAppStore({ cookieJar: { jarJSON } });
  const onClose = vi.fn();
  render(
    <Provider store={store}>
      <CookieManagerModal onClose={onClose} />
    </Provider>,
  );
  const jar = () => store.getState().cookieJar.jarJSON;
  const cookies = () => listJarCookies(jar()).map((c) => `${c.key}=${c.value}@${c.domain}${c.hostOnly ? ' host-only' : ''}`);
  return { store, onClose, jar, cookies };
}

const group = (label: string) => screen.getByRole('region', { name: label });
const heads = () => screen.getAllByRole('region').map((r) => r.querySelector('.tv-cookie-group-head')!.textContent);

beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('CookieManagerModal', () => {
  it('groups cookies by domain in order with counts, and says when there are none', () => {
    open(withLoose(jarWith(['https://b.test/', ['one=1', 'two=2']], ['https://a.test/', ['x=1']]), 'loose'));
    expect(screen.getByRole('dialog', { name: 'Cookie Manager' })).toBeTruthy();
    expect(screen.getByText('Manage Cookies')).toBeTruthy();
    expect(heads()).toEqual(['a.test(1 cookie)', 'b.test(2 cookies)', 'Unknown(1 cookie)']);
    expect(within(group('b.test')).getAllByRole('button', { name: /one|two/ }).map((b) => b.textContent)).toEqual(['one', 'two']);
    cleanup();

    open(null);
    expect(screen.getByText('No cookies stored. Add a domain to get started.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Clear all cookies' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('adds a domain and a host-only cookie for it with the single-line form', () => {
    const { cookies } = open(null);
    fireEvent.change(screen.getByLabelText('Domain'), { target: { value: '  api.test ' } });
    fireEvent.keyDown(screen.getByLabelText('Domain'), { key: 'Enter' });
    expect(heads()).toEqual(['api.test(0 cookies)']);
    const field = within(group('api.test')).getByPlaceholderText('name=value; Path=/; Expires=...');
    fireEvent.change(field, { target: { value: 'sid=abc; Secure' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(cookies()).toEqual(['sid=abc@api.test host-only']);
    expect(heads()).toEqual(['api.test(1 cookie)']);
  });

  it('edits with Ctrl+Enter: RFC 6265 dates, host-only kept, a new name replaces the old cookie', () => {
    const { cookies, jar } = open(jarWith(['https://example.com/', ['h=1; Expires=Wed, 01 Jan 2031 00:00:00 GMT']]));
    fireEvent.click(screen.getByRole('button', { name: 'h' }));
    const area = screen.getByLabelText('Edit cookie: h') as HTMLTextAreaElement;
    expect(area.value).toBe('h=1; Path=/; Expires=Wed, 01 Jan 2031 00:00:00 GMT');
    fireEvent.change(area, { target: { value: area.value.replace('h=1', 'renamed=2') } });
    fireEvent.keyDown(area, { key: 'Enter', ctrlKey: true });
    expect(cookies()).toEqual(['renamed=2@example.com host-only']);
    expect(listJarCookies(jar())[0].expires).toBe('2031-01-01T00:00:00.000Z');
    expect(cookieStringForUrl(jar(), 'https://sub.example.com/')).toBe('');
  });

  it('a rejected edit keeps the old cookie and the editor, with the reason', () => {
    const { cookies } = open(jarWith(['https://example.com/', ['keep=1']]));
    fireEvent.click(screen.getByRole('button', { name: 'keep' }));
    const area = screen.getByLabelText('Edit cookie: keep');
    fireEvent.change(area, { target: { value: 'keep=2; Domain=other.org' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(cookies()).toEqual(['keep=1@example.com host-only']);
    expect(screen.getByRole('alert').textContent).toMatch(/domain/i);
    // Escape closes the editor, not the dialog.
    fireEvent.keyDown(screen.getByLabelText('Edit cookie: keep'), { key: 'Escape' });
    expect(screen.queryByLabelText('Edit cookie: keep')).toBeNull();
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('deletes cookies and domains, in the Unknown group too', () => {
    const { cookies } = open(
      withLoose(jarWith(['https://example.com/', ['a=1', 'b=2']], ['https://badexample.com/', ['c=3']]), 'loose', 'loose2'),
    );

    fireEvent.click(within(group('Unknown')).getByRole('button', { name: 'Remove domain' }));
    expect(heads()).toEqual(['badexample.com(1 cookie)', 'example.com(2 cookies)']);
    fireEvent.click(within(group('example.com')).getAllByRole('button', { name: 'Delete cookie' })[1]);
    expect(cookies()).toEqual(['a=1@example.com host-only', 'c=3@badexample.com host-only']);

    fireEvent.click(within(group('example.com')).getByRole('button', { name: 'Remove domain' }));
    expect(cookies()).toEqual(['c=3@badexample.com host-only']);
    fireEvent.click(screen.getByRole('button', { name: 'Clear all cookies' }));
    expect(cookies()).toEqual([]);
  });

  it('deletes one cookie of the Unknown group; the rest can only stay as loopback cookies', () => {
    const { cookies } = open(withLoose({ cookies: [] }, 'loose', 'loose2'));
    fireEvent.click(within(group('Unknown')).getAllByRole('button', { name: 'Delete cookie' })[0]);
    expect(cookies()).toEqual(['loose2=v@localhost host-only']);
  });

  it('adds a cookie to a group with the three-line form and collapses groups', () => {
    const { cookies } = open(jarWith(['https://example.com/', ['a=1']]));
    fireEvent.click(within(group('example.com')).getByRole('button', { name: /Add Cookie/ }));
    const area = screen.getByLabelText('Add New Cookie');
    expect(area.tagName).toBe('TEXTAREA');
    fireEvent.change(area, { target: { value: 'd=4; Domain=example.com' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(cookies()).toEqual(['a=1@example.com host-only', 'd=4@example.com']);

    fireEvent.click(screen.getByRole('button', { name: 'Collapse example.com' }));
    expect(screen.queryByRole('button', { name: 'a' })).toBeNull();
  });

  it('closes by its button, Escape and the backdrop', () => {
    const { onClose } = open(null);
    fireEvent.click(screen.getByRole('button', { name: 'Close cookie manager' }));
    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.click(screen.getByTestId('modal-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});
