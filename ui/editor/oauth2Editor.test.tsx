import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDefaultOAuth2Config } from '../oauth2/oauth2Module';
import { SIGN_IN_UNAVAILABLE } from '../oauth2/tokenFlows';
import { freshStore } from '../requests/pipelineFixtures';
import { deferred, hostResponse, installFakeHost } from '../requests/testHost';
import type { OAuth2Config } from '../store/types';
import { OAuth2Editor } from './OAuth2Editor';

const host = installFakeHost();
let latest: OAuth2Config;

function Controlled({ initial }: { initial: OAuth2Config }) {
  const [config, setConfig] = useState(initial);
  latest = config;
  return <OAuth2Editor config={config} onChange={(next) => { latest = next; setConfig(next); }} />;
}

const labels = () => [...document.querySelectorAll('.tv-auth-field')].map((f) => f.querySelector('label, .tv-field-label')?.textContent?.trim());

beforeEach(async () => {
  host.reset();
  host.on('cancel_request', () => ({ ok: true, canceled: true }));
  await freshStore();
});
afterEach(cleanup);

describe('OAuth2Editor', () => {
  it.each([
    ['authorization_code', ['Token Name', 'Grant Type', 'Auth URL', 'Access Token URL', 'Client ID', 'Client Secret', 'Callback URL', 'Scope', 'Client Authentication', 'Audience', 'Header Prefix']],
    ['authorization_code_pkce', ['Token Name', 'Grant Type', 'Auth URL', 'Access Token URL', 'Client ID', 'Callback URL', 'Challenge Method', 'Scope', 'Client Authentication', 'Audience', 'Header Prefix']],
    ['client_credentials', ['Token Name', 'Grant Type', 'Access Token URL', 'Client ID', 'Client Secret', 'Scope', 'Client Authentication', 'Audience', 'Header Prefix']],
    ['password', ['Token Name', 'Grant Type', 'Access Token URL', 'Client ID', 'Username', 'Password', 'Scope', 'Client Authentication', 'Audience', 'Header Prefix']],
    ['implicit', ['Token Name', 'Grant Type', 'Auth URL', 'Client ID', 'Callback URL', 'Scope', 'Client Authentication', 'Audience', 'Header Prefix']],
  ] as const)('%s shows its fields', (grant, expected) => {
    render(<Controlled initial={createDefaultOAuth2Config(grant)} />);
    expect(labels()).toEqual(expected);
  });

  it('Get New Access Token reads "Requesting Token..." while it runs, then shows the token as Active', async () => {
    const answer = deferred();
    host.on('send_request', () => answer.promise);
    render(<Controlled initial={{ ...createDefaultOAuth2Config('client_credentials'), tokenUrl: 'http://127.0.0.1:9/token', clientId: 'c', tokenName: 'Mine' }} />);
    fireEvent.click(screen.getByRole('button', { name: 'Get New Access Token' }));
    const busy = await screen.findByRole('button', { name: 'Requesting Token...' });
    expect((busy as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer.resolve(hostResponse({ body: '{"access_token":"AT","refresh_token":"RT","expires_in":120}' })));
    const box = await screen.findByTestId('oauth2-current-token');
    expect(box.textContent).toContain('Current Token: Mine');
    expect(box.textContent).toContain('Active');
    expect(box.textContent).toContain('(120s)');
    expect(box.textContent).toContain('Token Type: Bearer');
    expect(latest.accessToken).toBe('AT');
    expect(screen.getByRole('button', { name: 'Refresh Token' })).toBeTruthy();
  });

  it('an error shows under the buttons and a new attempt clears it', async () => {
    host.on('send_request', () => hostResponse({ status: 400, body: '{"error":"invalid_client","error_description":"nope"}' }));
    render(<Controlled initial={{ ...createDefaultOAuth2Config('client_credentials'), tokenUrl: 'http://127.0.0.1:9/token' }} />);
    fireEvent.click(screen.getByRole('button', { name: 'Get New Access Token' }));
    expect((await screen.findByTestId('oauth2-error')).textContent).toBe('invalid_client: nope');
    host.on('send_request', () => hostResponse({ body: '{"access_token":"AT"}' }));
    fireEvent.click(screen.getByRole('button', { name: 'Get New Access Token' }));
    await waitFor(() => expect(screen.queryByTestId('oauth2-error')).toBeNull());
  });

  it('outside the host a sign-in grant opens the browser and shows the notice, never the host window', async () => {
    const hostHandle = window.webkit;
    window.webkit = undefined;
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    try {
      render(<Controlled initial={{ ...createDefaultOAuth2Config('authorization_code'), authorizationUrl: 'https://p.example/a', clientId: 'c' }} />);
      fireEvent.click(screen.getByRole('button', { name: 'Get New Access Token' }));
      expect((await screen.findByTestId('oauth2-notice')).textContent).toBe(SIGN_IN_UNAVAILABLE);
      expect(String(open.mock.calls[0][0])).toMatch(/^https:\/\/p\.example\/a\?client_id=c&/);
      expect(screen.queryByTestId('oauth2-error')).toBeNull();
      expect(host.callsOf('oauth2_authorize')).toEqual([]);
    } finally {
      window.webkit = hostHandle;
      open.mockRestore();
    }
  });

  it('an expired token is badged Expired; a grant change drops it', () => {
    render(<Controlled initial={{ ...createDefaultOAuth2Config('client_credentials'), clientId: 'keep', accessToken: 'A', expiresAt: 1 }} />);
    expect(screen.getByTestId('oauth2-current-token').textContent).toContain('Expired');
    fireEvent.click(screen.getByText('Client Credentials'));
    fireEvent.click(screen.getByText('Password Credentials'));
    expect(latest).toMatchObject({ grantType: 'password', clientId: 'keep', accessToken: '' });
    expect(screen.queryByTestId('oauth2-current-token')).toBeNull();
  });
});
