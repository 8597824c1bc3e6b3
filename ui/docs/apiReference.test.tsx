import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { installEditorDomStubs } from '../editor/testSupport';
import { coll, folder, req } from '../store/testFixtures';
import type { Auth } from '../store/types';
import { AuthDocs, CollectionApiReference, docsRows } from './ApiReference';
import { DocsReadinessBadge } from './DocsReadinessBadge';
import { documentedCollection } from './docsFixtures';
import { renderMarkdown } from './markdown';
import { MarkdownView } from './MarkdownView';

beforeAll(installEditorDomStubs);
afterEach(cleanup);

describe('AuthDocs', () => {
  const cases: [string, Auth, string[], string][] = [
    ['API key in a header', { type: 'apikey', apikey: { key: 'X-Shop-Key', value: 'sk_live_12345', addTo: 'header' } } as Auth,
      ['Include the key in the X-Shop-Key request header.', 'X-Shop-Key: sk_l••••••••', 'Treat your API key as a secret.'], 'sk_live_12345'],
    ['API key in the query', { type: 'apikey', apikey: { key: 'token', value: 'sk_live_12345', addTo: 'query' } } as Auth,
      ['Append the key as the token query parameter', 'GET /endpoint?token=sk_l••••••••', 'Passing secrets in URLs is not recommended'], 'sk_live_12345'],
    ['API key without a value', { type: 'apikey', apikey: { key: '', value: '', addTo: 'header' } } as Auth, ['X-API-Key: <your-api-key>'], '••••'],
    ['OAuth 2.0 client credentials', {
      type: 'oauth2',
      oauth2Config: { grantType: 'client_credentials', clientId: 'client-abcdef', clientSecret: 'cs-9f8e7d', tokenUrl: 'https://id.test/token', authorizationUrl: 'https://id.test/auth', scope: 'read' },
    } as Auth, ['with the Client Credentials flow', 'Token URLhttps://id.test/token', 'Client IDclie••••••••', 'POST to the Token URL with your client_id and client_secret.'], 'cs-9f8e7d'],
    ['OAuth 2.0 with PKCE', {
      type: 'oauth2',
      oauth2Config: { grantType: 'authorization_code_pkce', clientId: 'app', authorizationUrl: 'https://id.test/auth', codeChallengeMethod: 'S256' },
    } as Auth, ['with the Authorization Code with PKCE flow', 'Authorization URLhttps://id.test/auth', 'PKCE MethodS256', 'Redirect the user to the Authorization URL'], 'client_secret'],
    ['OAuth 2.0 not configured yet', { type: 'oauth2' } as Auth, ['with the Authorization Code flow', 'Authorization: Bearer <access_token>'], 'Configuration'],
  ];
  it.each(cases)('%s', (_, auth, shown, absent) => {
    const { container } = render(<AuthDocs auth={auth} />);
    for (const text of shown) expect(container.textContent).toContain(text);
    expect(container.textContent).not.toContain(absent);
  });
});

describe('the API reference', () => {
  it('lists root endpoints, then each folder before its sub-folders, in reading order', () => {
    const rows = docsRows([req('a')], [folder('f', [req('b')], [folder('g', [req('c')])]), folder('h', [req('d')])]);
    expect(rows.map((r) => (r.kind === 'endpoint' ? r.request.id + r.depth : r.kind === 'folder' ? r.folder.id + r.depth : r.kind))).toEqual([
      'intro', 'a0', 'f0', 'b0', 'g1', 'c1', 'h0', 'd0',
    ]);
    expect(docsRows([], [folder('empty')]).map((r) => r.kind)).toEqual(['intro', 'empty']);
  });

  it('mounts only a window of a 2,000-endpoint collection, not every endpoint', () => {
    const requests = Array.from({ length: 2000 }, (_, i) => req(`r${i}`, { name: `Endpoint ${i}` }));
    render(<div style={{ height: 600 }}><CollectionApiReference collection={coll('c', requests)} /></div>);
    const mounted = screen.getAllByTestId('endpoint-docs').length;
    expect(mounted).toBeGreaterThan(0);
    expect(mounted).toBeLessThan(100);
    expect(screen.getAllByTestId('endpoint-docs')[0].textContent).toContain('Endpoint 0');
  });
});

describe('descriptions of rows off screen', () => {
  it('render after the paint, sanitised like the rest; a text rendered before shows at once', async () => {
    const { container } = render(<MarkdownView text={'<style>body{display:none}</style>\n\n**later**'} defer />);
    const view = container.firstElementChild as HTMLElement;
    expect(view.getAttribute('aria-busy')).toBe('true');
    expect(view.innerHTML).toBe('');
    await waitFor(() => expect(view.querySelector('strong')?.textContent).toBe('later'));
    expect(view.hasAttribute('aria-busy')).toBe(false);
    expect(view.querySelector('style')).toBeNull();

    renderMarkdown('**seen**');
    const again = render(<MarkdownView text="**seen**" defer />).container.firstElementChild as HTMLElement;
    expect(again.querySelector('strong')?.textContent).toBe('seen');
  });
});

describe('readiness badge', () => {
  const documented = documentedCollection;
  it.each([
    ['every check passed', documented(), '100%', 'success', true],
    ['three checks failing', documented({ description: '', auth: { type: 'none' }, variables: [] }), '70%', 'warning', false],
  ])('%s: the badge and its popover', (_, collection, pct, tone, allPassed) => {
    render(<DocsReadinessBadge collection={collection} />);
    const button = screen.getByTitle('Documentation readiness');
    expect(button.textContent).toBe(`${pct} ready`);
    expect(button.className).toContain(`tv-tone-${tone}`);
    fireEvent.click(button);
    const popover = screen.getByRole('dialog', { name: 'Documentation Readiness' });
    expect(popover.textContent?.includes('All checks passed — ready to publish.')).toBe(allPassed);
    expect(popover.querySelectorAll('.tv-readiness-failing li').length).toBe(allPassed ? 0 : 3);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
