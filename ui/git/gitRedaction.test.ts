import { describe, expect, it } from 'vitest';
import { req } from '../store/testFixtures';
import type { Request } from '../store/types';
import { redactCollection, redactRequest, redactUrl, restoreSecrets, SECRET_REDACTED } from './gitRedaction';

const P = SECRET_REDACTED;

describe('git redaction', () => {
  it.each([
    ['X-Custom-Token', '{{tok}}', '{{tok}}'],
    ['X-Custom-Token', 'abc', P],
    ['X-Custom-Token', '{{a}}s{{b}}', P],
    ['X-Custom-Token', '', P],
    ['Authorization', 'Bearer x', P],
    ['x-my-secret-thing', 'v', P],
    ['Accept', 'application/json', 'application/json'],
  ])('header %s %j → %j', (key, value, expected) => {
    const out = redactRequest(req('r', { headers: [{ id: 'h', key, value, enabled: true }] }));
    expect(out.headers[0].value).toBe(expected);
  });

  it.each([
    ['https://u:pw@h/?api_key=k', `https://u:${P}@h/?api_key=${P}`],
    ['https://u@h/p?a=1&token={{t}}#frag', 'https://u@h/p?a=1&token={{t}}#frag'],
    ['{{base}}/x?password=hunter2&q=1', `{{base}}/x?password=${P}&q=1`],
    ['https://h/x?Access_Token=abc', `https://h/x?Access_Token=${P}`],
    ['https://h/x', 'https://h/x'],
  ])('url %s', (url, expected) => {
    expect(redactUrl(url)).toBe(expected);
  });

  it('covers auth, form pairs, examples and secret variables, leaving the input untouched', () => {
    const request: Request = req('r', {
      auth: { type: 'bearer', bearer: { token: 'XYZ' }, oauth2Config: { grantType: 'password', clientId: 'c', clientSecret: 'XYZ', password: '' } },
      body: { type: 'x-www-form-urlencoded', pairs: [{ id: 'p', key: 'client_secret', value: 'XYZ', enabled: true }] },
      examples: [
        {
          id: 'e',
          name: 'e',
          request: { method: 'GET', url: 'https://h/?token=XYZ', resolvedUrl: 'https://h/?token=XYZ', headers: { Authorization: 'XYZ' }, params: [], body: null },
          response: { status: 200, statusText: 'OK', time: 1, size: 1, headers: { 'set-cookie': ['s=XYZ'] }, body: '' },
        },
      ],
    });
    const before = JSON.stringify(request);
    const text = JSON.stringify(redactRequest(request));
    expect(text).not.toContain('XYZ');
    expect(JSON.stringify(request)).toBe(before);
    const coll = redactCollection({
      id: 'c',
      name: 'c',
      workspaceId: 'w',
      requests: [request],
      folders: [],
      variables: [{ id: 'v', key: 'k', value: 'XYZ', initialValue: 'XYZ', type: 'secret' }],
    });
    expect(JSON.stringify(coll)).not.toContain('XYZ');
  });

  it('puts stored secrets back where the file kept the placeholder', () => {
    const stored = req('r', { url: 'https://h/?token=T1', headers: [{ id: 'h', key: 'X-Api-Key', value: 'K1', enabled: true }] });
    const disk = { ...redactRequest(stored), name: 'renamed' };
    const back = restoreSecrets(disk, redactRequest(stored), stored) as Request;
    expect(back.name).toBe('renamed');
    expect(back.url).toBe('https://h/?token=T1');
    expect(back.headers[0].value).toBe('K1');
    // A value the user changed on disk wins over the stored one.
    const edited = { ...disk, headers: [{ id: 'h', key: 'X-Api-Key', value: 'NEW', enabled: true }] };
    expect((restoreSecrets(edited, redactRequest(stored), stored) as Request).headers[0].value).toBe('NEW');
  });
});
