import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ResponseRecord } from '../../store/types';
import { GraphQLErrorsBanner } from './GraphQLErrorsBanner';
import { HeadersTable } from './HeadersTable';
import { NetworkInfoPanel } from './NetworkInfoPanel';
import { responseCookieRows } from './headerText';
import { RedirectTimeline, timelineHops } from './RedirectTimeline';
import { TestResultsView, testResultsState } from './TestResultsView';
import { barGeometry, endGuide, waterfallRows } from './TimingWaterfall';
import { popoverPlacement } from './HoverPopover';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('TimingWaterfall rows', () => {
  it('draws DNS 0–3, TCP 3–8, Waiting 8–40 and Download 40–50 for an http response', () => {
    const rows = waterfallRows({ dnsMs: 3, tcpMs: 5, ttfbMs: 40, downloadMs: 10, totalMs: 50 }, false);
    expect(rows.map((r) => [r.label, r.start, r.start + r.duration])).toEqual([
      ['DNS Lookup', 0, 3],
      ['TCP Handshake', 3, 8],
      ['Waiting (TTFB)', 8, 40],
      ['Download', 40, 50],
    ]);
    expect(rows.find((r) => r.label === 'Waiting (TTFB)')!.dashed).toBe(true);
    expect(barGeometry(rows[1], 50)).toEqual({ left: 6, width: 10 });
    expect(endGuide(rows, 50)).toBe(100);
  });

  it('shows the TLS row only for https, and a TTFB below the probe times as a 0 ms row still 1 % wide', () => {
    const timing = { dnsMs: 10, tcpMs: 10, tlsMs: 30, ttfbMs: 20, downloadMs: 5, totalMs: 100 };
    expect(waterfallRows(timing, false).map((r) => r.label)).not.toContain('SSL Handshake');
    const rows = waterfallRows(timing, true);
    const waiting = rows.find((r) => r.label === 'Waiting (TTFB)')!;
    expect(waiting.duration).toBe(0);
    expect(barGeometry(waiting, 100).width).toBe(1);
    expect(waterfallRows({ ttfbMs: 5, downloadMs: 1, totalMs: 0 }, true).map((r) => r.label)).toEqual(['Waiting (TTFB)', 'Download']);
    expect(barGeometry(rows[0], 0)).toEqual({ left: 0, width: 0 });
    expect(endGuide(rows, 0)).toBe(100);
  });

  it('opens below the trigger, and aligns right edges near the window edge', () => {
    expect(popoverPlacement({ left: 10, right: 60, bottom: 20 }, 420, 1000)).toEqual({ left: 10, top: 24 });
    expect(popoverPlacement({ left: 700, right: 760, bottom: 20 }, 420, 1000)).toEqual({ left: 340, top: 24 });
  });
});

describe('NetworkInfoPanel', () => {
  const open = () => fireEvent.mouseEnter(screen.getByRole('button', { name: 'Network info' }).parentElement!);
  const value = (label: string) => screen.getByText(label).nextElementSibling!.textContent;

  it('without a probe shows the remote host and port from the URL, a dash for local, and no TLS rows', () => {
    render(<NetworkInfoPanel network={{ addresses: { remote: { address: 'api.test', port: 443 } } }} protocolVersion="http/1.1" />);
    open();
    expect(value('HTTP Version')).toBe('HTTP/1.1');
    expect(value('Remote Address')).toBe('api.test:443');
    expect(value('Local Address')).toBe('—');
    expect(screen.queryByText('TLS Protocol')).toBeNull();
  });

  it('shows TLS and certificate facts of an HTTP/2 connection over IPv6', () => {
    render(
      <NetworkInfoPanel
        protocolVersion="h2"
        network={{
          addresses: { remote: { address: '::1', port: 8443, family: 'IPv6' }, local: { address: '::1', port: 50123, family: 'IPv6' } },
          tls: {
            reused: false,
            authorized: false,
            authorizationError: 'SSL verification disabled',
            ephemeralKeyInfo: {},
            protocol: 'TLSv1.3',
            cipher: { name: 'TLS13_AES_128_GCM_SHA256', standardName: 'TLS13_AES_128_GCM_SHA256', version: 'TLSv1/SSLv3' },
            peerCertificate: { subject: { commonName: 'localhost' }, issuer: { commonName: 'Test CA' }, validTo: 'Jan  1 00:00:00 2030 GMT' },
          },
        }}
      />,
    );
    open();
    expect(screen.getByTestId('network-info-popover')).toBeTruthy();
    expect(value('HTTP Version')).toBe('HTTP/2');
    expect(value('Remote Address')).toBe('[::1]:8443');
    expect(value('TLS Protocol')).toBe('TLSv1.3');
    expect(value('Cipher')).toBe('TLS13_AES_128_GCM_SHA256');
    expect(value('Certificate CN')).toBe('localhost');
    expect(value('Issuer CN')).toBe('Test CA');
    expect(value('Valid Until')).toBe('Jan  1 00:00:00 2030 GMT');
  });
});

describe('cookies', () => {
  const receivedAt = Date.UTC(2030, 0, 1, 12, 0, 0);

  it('reads expiry from Max-Age (which wins over Expires), Expires, or none', () => {
    const rows = responseCookieRows(
      {
        'Set-Cookie': [
          'sid=abc; Max-Age=3600; Path=/api; HttpOnly',
          'old=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Domain=example.com; Secure',
          'both=1; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT',
          'gone=1; Max-Age=0',
          'plain=1',
          '',
          'novalue',
        ],
      },
      receivedAt,
    );
    expect(rows.map((r) => [r.name, r.expires])).toEqual([
      ['sid', '2030-01-01T13:00:00.000Z'],
      ['old', '2015-10-21T07:28:00.000Z'],
      ['both', '2030-01-01T12:01:00.000Z'],
      ['gone', '2030-01-01T12:00:00.000Z'],
      ['plain', 'Session'],
      ['(unparsed)', ''],
    ]);
    expect(rows[0]).toMatchObject({ value: 'abc', domain: '(host-only)', path: '/api', httpOnly: true, secure: false });
    expect(rows[1]).toMatchObject({ domain: 'example.com', path: '/', secure: true });
    expect(rows[5]).toMatchObject({ value: 'novalue', raw: 'novalue' });
    expect(responseCookieRows({ 'set-cookie': 'one=1' }, receivedAt).map((r) => r.name)).toEqual(['one']);
  });
});

describe('RedirectTimeline', () => {
  const response: ResponseRecord = {
    status: 200,
    statusText: 'OK',
    headers: { 'Content-Type': 'text/plain', 'Set-Cookie': ['final=1; Secure'] },
    body: 'done',
    size: 4,
    time: 5,
    finalUrl: 'http://127.0.0.1:9/end?x=1',
    redirectChain: [
      { statusCode: 302, redirectUrl: 'http://127.0.0.1:9/two' },
      { statusCode: 301, redirectUrl: 'http://127.0.0.1:9/end?x=1' },
    ],
    redirectHops: [
      { url: 'http://127.0.0.1:9/one', statusCode: 302, headers: { Location: '/two', 'Set-Cookie': 'a=1; HttpOnly' } },
      { url: 'http://127.0.0.1:9/two', statusCode: 301, headers: {} },
    ],
    redirectCookies: [{ url: 'http://127.0.0.1:9/one', cookies: ['a=1; HttpOnly'] }],
  };

  it('puts a cookie on the hop whose answering URL set it, and none on the next', () => {
    const hops = timelineHops(response);
    expect(hops.map((h) => [h.kind, h.statusCode, h.url, h.cookies.length])).toEqual([
      ['redirect', 302, 'http://127.0.0.1:9/two', 1],
      ['redirect', 301, 'http://127.0.0.1:9/end?x=1', 0],
      ['final', 200, 'http://127.0.0.1:9/end?x=1', 1],
    ]);
  });

  it('draws collapsed hops with their badges and expands one into cookies and headers', () => {
    render(<RedirectTimeline data={response} />);
    const cards = screen.getAllByTestId('timeline-hop');
    expect(cards.map((c) => c.querySelector('.tv-resp-badge')!.textContent)).toEqual(['1 cookie', '0 cookies', '1 cookie']);
    expect(within(cards[0]).getByText('Hop 1')).toBeTruthy();
    expect(within(cards[2]).getByText('Final')).toBeTruthy();
    fireEvent.click(within(cards[0]).getByRole('button', { name: 'Expand hop details' }));
    expect(within(cards[0]).getByText('Cookies (1)')).toBeTruthy();
    expect(within(cards[0]).getByText('HttpOnly')).toBeTruthy();
    expect(within(cards[0]).getByText('Response headers (2)')).toBeTruthy();
    fireEvent.click(within(cards[1]).getByRole('button', { name: 'Expand hop details' }));
    expect(within(cards[1]).getByText('No response headers captured for this hop.')).toBeTruthy();
  });
});

describe('TestResultsView', () => {
  const base = { status: 200, statusText: 'OK', headers: {}, body: '', size: 0, time: 0 };

  it.each([
    ['no script and no results', {}, base, 'none'],
    ['a script without results', { testScript: 'pm.test()' }, base, 'none-defined'],
    ['results without tests', {}, { ...base, testResults: { tests: [], logs: [] } }, 'none-defined'],
  ])('%s', (_name, request, response, kind) => {
    expect(testResultsState(request, response as ResponseRecord).kind).toBe(kind);
  });

  it('lists passes, failures and a script error with a summary', () => {
    render(
      <TestResultsView
        request={null}
        response={{
          ...base,
          testResults: {
            logs: [],
            tests: [
              { name: 'status is 200', passed: true },
              { name: 'has id', passed: false, error: 'expected undefined to exist' },
            ],
            scriptError: 'ReferenceError: x is not defined',
          },
        }}
      />,
    );
    expect(screen.getByText('Total: 3')).toBeTruthy();
    expect(screen.getByText('Passed: 1')).toBeTruthy();
    expect(screen.getByText('Failed: 2')).toBeTruthy();
    expect(screen.getAllByText('FAIL')).toHaveLength(2);
    expect(screen.getByText('Script error')).toBeTruthy();
    expect(screen.getByText('expected undefined to exist')).toBeTruthy();
  });
});

describe('GraphQLErrorsBanner', () => {
  it('counts errors, shows path and location, and toggles', () => {
    const { rerender } = render(<GraphQLErrorsBanner body={{ errors: [{ message: 'Bad field', path: ['user', 0, 'name'], locations: [{ line: 2, column: 5 }] }] }} />);
    expect(screen.getByText('GraphQL returned 1 error')).toBeTruthy();
    expect(screen.getByText('Path: user → 0 → name')).toBeTruthy();
    expect(screen.getByText('Location: line 2, col 5')).toBeTruthy();
    fireEvent.click(screen.getByText('GraphQL returned 1 error'));
    expect(screen.queryByText('Bad field')).toBeNull();
    rerender(<GraphQLErrorsBanner body={'{"data":null,"errors":[{"message":"a"},{"message":"b"}]}'} />);
    expect(screen.getByText('GraphQL returned 2 errors')).toBeTruthy();
    rerender(<GraphQLErrorsBanner body={{ errors: [] }} />);
    expect(screen.queryByTestId('graphql-errors-banner')).toBeNull();
  });
});

describe('HeadersTable', () => {
  let writeText: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  });

  it('shows descriptions from the data file and copies every header as lines', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => ({ ok: true, json: async () => ({ 'Content-Type': 'Indicates the media type of the resource or body.' }) })),
    );
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    render(<HeadersTable headers={{ 'content-type': 'text/plain', Vary: ['Accept', 'Origin'], 'X-Empty': null as unknown as string }} />);
    await act(async () => {});
    expect(screen.getByRole('button', { name: 'Info about content-type' })).toBeTruthy();
    expect(screen.getByText('Accept; Origin')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Copy all headers'));
    await act(async () => {});
    expect(writeText).toHaveBeenCalledWith('content-type: text/plain\nVary: Accept; Origin\nX-Empty: ');
    expect(screen.getByText('Copied')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1500));
    expect(screen.queryByText('Copied')).toBeNull();
  });

  it('works without descriptions when the file cannot be fetched, and says when there are no headers', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => ({ ok: false, json: async () => ({}) })));
    const { rerender } = render(<HeadersTable headers={{ Server: 'x' }} />);
    await act(async () => {});
    expect(screen.queryByRole('button', { name: /Info about/ })).toBeNull();
    rerender(<HeadersTable headers={{}} />);
    expect(screen.getByText('No headers.')).toBeTruthy();
  });
});
