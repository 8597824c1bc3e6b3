import { describe, expect, it } from 'vitest';
import type { UnknownAction } from '@reduxjs/toolkit';
import { kv, req, tab, tabsState } from '../testFixtures';
import type { KeyValue, Request, ResponseRecord, TabsState } from '../types';
import { renameRequest, updateRequestInCollection } from './collectionsSlice';
import {
  addFormDataPair,
  addRequestKeyValue,
  closeOtherTabs,
  closeTab,
  closeUnmodifiedTabs,
  duplicateTab,
  initialTabsState,
  markTabAsSaved,
  openExampleTab,
  openFolderTab,
  openTab,
  openTabNew,
  rebuildUrlFromParams,
  reconcileRequestPathParams,
  removeRequestKeyValue,
  reorderFormDataPairs,
  reorderRequestKeyValues,
  setBulkFormDataPairs,
  setBulkRequestKeyValues,
  setRequestActiveSubTab,
  setRequestBodyType,
  setRequestType,
  syncQueryParamsFromUrl,
  tabsReducer,
  updateAuthBasic,
  updateAuthBearer,
  updateAuthOAuth2Config,
  updateAuthType,
  updateGraphQLOperationName,
  updateRequestBody,
  updateRequestKeyValue,
  updateRequestMethod,
  updateRequestUrl,
} from './tabsSlice';

const reduce = (state: TabsState, ...actions: UnknownAction[]) => actions.reduce(tabsReducer, state);
const ok: ResponseRecord = { status: 200, statusText: 'OK', headers: {}, body: 'hi', size: 2, time: 3 };
const ordered = (s: TabsState) => s.tabOrder.map((id) => s.tabsById[id]);

describe('opening tabs', () => {
  it('opening three requests in a row leaves one preview tab showing the third', () => {
    const s = reduce(initialTabsState, openTab(req('a')), openTab(req('b')), openTab(req('c')));
    expect(s.tabOrder).toHaveLength(1);
    const [only] = ordered(s);
    expect(only).toMatchObject({ requestId: 'c', name: 'c', isDirty: false, response: null });
    expect(s.activeTabId).toBe(only.id);
    expect(s.previewTabId).toBe(only.id);
  });

  it.each<[string, UnknownAction[]]>([
    ['edited (dirty)', [updateRequestMethod({ tabId: '', method: 'POST' })]],
    ['sent successfully', [{ type: 'tabs/sendRequest/fulfilled', payload: { tabId: '', response: ok }, meta: { arg: '' } }]],
  ])('a preview tab that was %s is kept: the next open adds a tab', (_name, between) => {
    let s = reduce(initialTabsState, openTab(req('a')));
    const first = s.tabOrder[0];
    const fix = (a: UnknownAction) => JSON.parse(JSON.stringify(a).replaceAll('""', JSON.stringify(first))) as UnknownAction;
    s = reduce(s, ...between.map(fix), openTab(req('b')));
    expect(ordered(s).map((t) => t.requestId)).toEqual(['a', 'b']);
    expect(s.previewTabId).toBe(s.tabOrder[1]);
  });

  it('opening an open request activates its tab', () => {
    let s = reduce(initialTabsState, openTabNew(req('a')), openTabNew(req('b')));
    s = reduce(s, openTab(req('a')));
    expect(s.tabOrder).toHaveLength(2);
    expect(s.activeTabId).toBe(s.tabOrder[0]);
  });

  it('a request open only in an example tab gets a normal tab, then that tab is reused', () => {
    const example = { id: 'x1', name: 'Example', response: ok };
    let s = reduce(initialTabsState, openExampleTab({ request: req('a'), example }));
    expect(s.tabOrder).toEqual(['example-x1']);
    expect(s.tabsById['example-x1']).toMatchObject({ exampleId: 'x1', name: 'Example', response: ok, requestId: 'a' });
    s = reduce(s, openTab(req('a')));
    expect(s.tabOrder).toHaveLength(2);
    const normal = s.tabOrder[1];
    expect(s.activeTabId).toBe(normal);
    s = reduce(s, openTab(req('a')), openExampleTab({ request: req('a'), example }));
    expect(s.tabOrder).toHaveLength(2);
    expect(s.activeTabId).toBe('example-x1');
  });

  it('openTab keeps a deep copy and shows a request without auth as "none"', () => {
    const source = req('a', { params: [kv('q', '1')] });
    const s = reduce(initialTabsState, openTab(source));
    const shown = ordered(s)[0].request;
    expect(shown).toEqual({ ...source, auth: { type: 'none' } });
    expect(shown.params).not.toBe(source.params);
  });

  it('a reused preview drops the marks and state of what it showed', () => {
    const preview = tab('p', { response: ok, error: 'x', requestActiveSubTab: 'body', exampleId: undefined });
    const s = reduce(tabsState([preview], { previewTabId: 'p' }), openTab(req('b')));
    expect(s.tabsById.p).toMatchObject({ requestId: 'b', response: null, error: null, requestActiveSubTab: 'params' });
  });

  it('openTabNew always adds a clean active tab that is no preview', () => {
    const s = reduce(initialTabsState, openTabNew(req('a')), openTabNew(req('a')));
    expect(s.tabOrder).toHaveLength(2);
    expect(s.previewTabId).toBeNull();
    expect(s.activeTabId).toBe(s.tabOrder[1]);
  });
});

describe('folder tabs', () => {
  const open = (id: string) => openFolderTab({ folderId: id, folderName: `Folder ${id}`, collectionId: 'c1' });

  it('adds a folder tab as the active preview, and activates it when opened again', () => {
    let s = reduce(initialTabsState, openTabNew(req('a')), open('f1'));
    const folderTab = ordered(s)[1];
    expect(folderTab).toMatchObject({
      requestId: 'f1',
      name: 'Folder f1',
      folderTabId: 'f1',
      folderTabCollectionId: 'c1',
      request: { id: 'f1', name: 'Folder f1', method: 'GET', url: '', params: [], headers: [], body: { type: 'none' } },
    });
    expect(s.previewTabId).toBe(folderTab.id);
    s = reduce(s, setRequestActiveSubTab({ tabId: s.tabOrder[0], subTab: 'body' }), open('f1'));
    expect(s.tabOrder).toHaveLength(2);
    expect(s.activeTabId).toBe(folderTab.id);
  });

  it('reusing a request preview points the tab at the folder', () => {
    const s = reduce(initialTabsState, openTab(req('a')), open('f1'));
    expect(s.tabOrder).toHaveLength(1);
    const [reused] = ordered(s);
    expect(reused).toMatchObject({ requestId: 'f1', folderTabId: 'f1', name: 'Folder f1', response: null });
    expect(reused.request.id).toBe('f1');
  });

  it('a folder preview is not reused for another folder', () => {
    const s = reduce(initialTabsState, open('f1'), open('f2'));
    expect(ordered(s).map((t) => t.folderTabId)).toEqual(['f1', 'f2']);
  });
});

describe('closing tabs', () => {
  const three = (active: string, fields: Partial<TabsState> = {}) =>
    tabsState([tab('t1'), tab('t2'), tab('t3')], { activeTabId: active, ...fields });

  it.each<[string, string, string, string | null]>([
    ['the active first tab activates the new first', 't1', 't1', 't2'],
    ['the active third tab activates the second', 't3', 't3', 't2'],
    ['the active middle tab activates its left neighbour', 't2', 't2', 't1'],
    ['an inactive tab keeps the active one', 't3', 't1', 't3'],
  ])('closeTab: %s', (_name, active, closed, expected) => {
    const before = three(active);
    const s = tabsReducer(before, closeTab(closed));
    expect(s.activeTabId).toBe(expected);
    expect(s.tabOrder).toEqual(before.tabOrder.filter((id) => id !== closed));
    expect(s.tabsById[closed]).toBeUndefined();
    // The kept tabs are the same objects (their views do not draw again), and the new state is as frozen as any other.
    for (const id of s.tabOrder) expect(s.tabsById[id]).toBe(before.tabsById[id]);
    expect([s, s.tabsById, s.tabOrder].every(Object.isFrozen)).toBe(true);
  });

  it('closing a tab that is not open changes nothing', () => {
    const before = three('t2');
    expect(tabsReducer(before, closeTab('gone'))).toBe(before);
  });

  it('closing the last tab leaves none active; closing the preview clears its mark', () => {
    let s = tabsState([tab('t1')], { previewTabId: 't1' });
    s = tabsReducer(s, closeTab('t1'));
    expect(s).toEqual({ tabsById: {}, tabOrder: [], activeTabId: null, previewTabId: null });
  });

  it.each<[string, string, string[], string | null]>([
    ['a dirty active tab stays active', 't2', ['t2', 't3'], 't2'],
    ['a clean active tab hands over to the last kept', 't1', ['t2', 't3'], 't3'],
  ])('closeUnmodifiedTabs: %s', (_name, active, kept, expected) => {
    const s0 = tabsState([tab('t1'), tab('t2', { isDirty: true }), tab('t3', { isDirty: true })], {
      activeTabId: active,
      previewTabId: 't1',
    });
    const s = tabsReducer(s0, closeUnmodifiedTabs());
    expect(s.tabOrder).toEqual(kept);
    expect(s.activeTabId).toBe(expected);
    expect(s.previewTabId).toBeNull();
  });

  it('closeOtherTabs keeps one tab; an unknown id closes nothing', () => {
    const s = tabsReducer(three('t1'), closeOtherTabs('t2'));
    expect(s.tabOrder).toEqual(['t2']);
    expect(s.activeTabId).toBe('t2');
    const before = three('t1');
    expect(tabsReducer(before, closeOtherTabs('gone'))).toBe(before);
  });
});

describe('duplicateTab', () => {
  it('inserts a dirty active copy after the source whose request has new ids', () => {
    const source = tab('t1', {
      request: req('r1', { params: [kv('a', '1')], headers: [kv('h', '2')], examples: [{ id: 'e', name: 'e', response: ok }] }),
      loading: true,
    });
    const s = tabsReducer(tabsState([source, tab('t2')]), duplicateTab('t1'));
    expect(s.tabOrder).toHaveLength(3);
    const copy = s.tabsById[s.tabOrder[1]];
    expect(s.activeTabId).toBe(copy.id);
    expect(copy).toMatchObject({ isDirty: true, loading: false, name: 'r1' });
    expect(copy.requestId).toBeUndefined();
    expect(copy.id).not.toBe('t1');
    expect(copy.request.id).not.toBe('r1');
    expect(copy.request.params[0].id).not.toBe(source.request.params[0].id);
    expect(copy.request.headers[0].id).not.toBe(source.request.headers[0].id);
    expect(copy.request.examples![0].id).not.toBe('e');
    expect(copy.request.params[0]).toMatchObject({ key: 'a', value: '1' });
  });
});

describe('editing a tab', () => {
  const base = () =>
    tabsState([
      tab('t', {
        request: req('r', {
          params: [kv('a', '1'), kv('b', '2')],
          headers: [kv('h', 'v')],
          body: { type: 'raw', subType: 'json', content: '{}' },
          auth: { type: 'basic', basic: { username: 'u', password: 'p' } },
        }),
      }),
    ]);

  it.each<[string, UnknownAction, (r: Request) => unknown, unknown]>([
    ['updateAuthType', updateAuthType({ tabId: 't', type: 'bearer' }), (r) => r.auth?.type, 'bearer'],
    ['updateAuthBasic keeps the other field', updateAuthBasic({ tabId: 't', password: 'new' }), (r) => r.auth?.basic, { username: 'u', password: 'new' }],
    ['updateAuthBearer replaces the object', updateAuthBearer({ tabId: 't', token: 'tok' }), (r) => r.auth?.bearer, { token: 'tok' }],
    [
      'updateAuthOAuth2Config copies a token into oauth2',
      updateAuthOAuth2Config({ tabId: 't', config: { grantType: 'client_credentials', clientId: 'c', accessToken: 'at' } }),
      (r) => r.auth?.oauth2,
      { accessToken: 'at', tokenType: 'Bearer', headerPrefix: undefined },
    ],
    ['updateRequestBody edits a raw body', updateRequestBody({ tabId: 't', content: '[1]' }), (r) => r.body, { type: 'raw', subType: 'json', content: '[1]' }],
    ['updateRequestUrl strips outer line breaks', updateRequestUrl({ tabId: 't', url: '\r\nhttps://x.test/a\n' }), (r) => r.url, 'https://x.test/a'],
    ['setRequestBodyType gives the empty form', setRequestBodyType({ tabId: 't', type: 'x-www-form-urlencoded' }), (r) => r.body, { type: 'x-www-form-urlencoded', pairs: [] }],
    ['addFormDataPair turns a raw body into form-data', addFormDataPair({ tabId: 't' }), (r) => [r.body.type, (r.body as { pairs: KeyValue[] }).pairs.length], ['form-data', 1]],
    ['addRequestKeyValue appends an empty row', addRequestKeyValue({ tabId: 't', type: 'headers' }), (r) => r.headers.map((h) => [h.key, h.enabled]), [['h', true], ['', true]]],
    ['removeRequestKeyValue removes the row', removeRequestKeyValue({ tabId: 't', type: 'params', id: 'kv-a-1-on' }), (r) => r.params.map((p) => p.key), ['b']],
    ['reorderRequestKeyValues moves a row', reorderRequestKeyValues({ tabId: 't', type: 'params', fromId: 'kv-b-2-on', toId: 'kv-a-1-on' }), (r) => r.params.map((p) => p.key), ['b', 'a']],
    ['updateRequestKeyValue replaces by id', updateRequestKeyValue({ tabId: 't', type: 'params', updatedKeyValue: kv('a', '1', false, { id: 'kv-a-1-on' }) }), (r) => r.params[0].enabled, false],
  ])('%s marks the tab dirty', (_name, action, pick, expected) => {
    const s = tabsReducer(base(), action);
    expect(pick(s.tabsById.t.request)).toEqual(expected);
    expect(s.tabsById.t.isDirty).toBe(true);
  });

  it('updateAuthOAuth2Config clears the token mirror with the token', () => {
    const withToken = { grantType: 'client_credentials' as const, clientId: 'c', accessToken: 'at' };
    const s = reduce(
      base(),
      updateAuthOAuth2Config({ tabId: 't', config: withToken }),
      updateAuthOAuth2Config({ tabId: 't', config: { ...withToken, grantType: 'password', accessToken: '' } }),
    );
    expect(s.tabsById.t.request.auth?.oauth2).toBeUndefined();
    expect(s.tabsById.t.request.auth?.oauth2Config?.grantType).toBe('password');
  });

  it.each<[string, UnknownAction]>([
    ['a missing tab', updateRequestMethod({ tabId: 'gone', method: 'PUT' })],
    ['updateRequestKeyValue of a missing row', updateRequestKeyValue({ tabId: 't', type: 'params', updatedKeyValue: kv('zz') })],
    ['reorder onto itself', reorderRequestKeyValues({ tabId: 't', type: 'params', fromId: 'kv-a-1-on', toId: 'kv-a-1-on' })],
    ['reorder with a missing row', reorderRequestKeyValues({ tabId: 't', type: 'params', fromId: 'kv-a-1-on', toId: 'gone' })],
    ['updateGraphQLOperationName on a raw body', updateGraphQLOperationName({ tabId: 't', operationName: 'Q' })],
    ['reorderFormDataPairs on a raw body', reorderFormDataPairs({ tabId: 't', fromId: 'a', toId: 'b' })],
  ])('%s changes nothing', (_name, action) => {
    const s = base();
    expect(tabsReducer(s, action)).toBe(s);
  });

  it('markTabAsSaved clears the dirty mark', () => {
    const s = reduce(base(), updateRequestMethod({ tabId: 't', method: 'PUT' }), markTabAsSaved('t'));
    expect(s.tabsById.t.isDirty).toBe(false);
  });

  it.each<[string, Request, Partial<Request>]>([
    [
      'a GET with a raw body becomes a POST with an empty GraphQL body',
      req('r', { body: { type: 'raw', subType: 'text', content: 'x' } }),
      { requestType: 'graphql', method: 'POST', body: { type: 'graphql', query: '', variables: '' } },
    ],
    [
      'an existing GraphQL body is kept',
      req('r', { body: { type: 'graphql', query: '{a}', variables: '{}' } }),
      { requestType: 'graphql', method: 'POST', body: { type: 'graphql', query: '{a}', variables: '{}' } },
    ],
  ])('setRequestType("graphql"): %s', (_name, request, expected) => {
    const s = tabsReducer(tabsState([tab('t', { request })]), setRequestType({ tabId: 't', type: 'graphql' }));
    expect(s.tabsById.t.request).toMatchObject(expected);
  });

  it('setRequestType("rest") drops a GraphQL body', () => {
    const request = req('r', { method: 'POST', requestType: 'graphql', body: { type: 'graphql', query: 'q', variables: '' } });
    const s = tabsReducer(tabsState([tab('t', { request })]), setRequestType({ tabId: 't', type: 'rest' }));
    expect(s.tabsById.t.request).toMatchObject({ requestType: 'rest', method: 'POST', body: { type: 'none' } });
  });
});

describe('bulk edits', () => {
  const rows = [kv('a', '1', true, { description: 'first a', required: true }), kv('b', '2'), kv('a', '3', true, { id: 'second-a' })];
  const state = () => tabsState([tab('t', { request: req('r', { params: rows, body: { type: 'form-data', pairs: rows } }) })]);

  it('setBulkRequestKeyValues keeps id and extras by key and never hands one id out twice', () => {
    const s = tabsReducer(
      state(),
      setBulkRequestKeyValues({
        tabId: 't',
        type: 'params',
        keyValues: [{ key: 'a', value: 'x' }, { key: 'a', value: 'y' }, { key: 'a', value: 'z' }, { key: 'c', value: '', enabled: false }],
      }),
    );
    const out = s.tabsById.t.request.params;
    expect(out.map((r) => [r.key, r.value, r.enabled])).toEqual([['a', 'x', true], ['a', 'y', true], ['a', 'z', true], ['c', '', false]]);
    expect(out[0]).toMatchObject({ id: 'kv-a-1-on', description: 'first a', required: true });
    expect(out[1].id).toBe('second-a');
    expect(new Set(out.map((r) => r.id)).size).toBe(4);
  });

  it('setBulkFormDataPairs keeps id and description only', () => {
    const s = tabsReducer(state(), setBulkFormDataPairs({ tabId: 't', pairs: [{ key: 'a', value: 'v' }] }));
    expect((s.tabsById.t.request.body as { pairs: KeyValue[] }).pairs).toEqual([
      { id: 'kv-a-1-on', key: 'a', value: 'v', enabled: true, description: 'first a' },
    ]);
  });
});

describe('query and path parameters', () => {
  const withParams = (params: KeyValue[], url = 'https://x.test/p') =>
    tabsState([tab('t', { request: req('r', { url, params }) })]);
  const params = (s: TabsState) => s.tabsById.t.request.params.map((p) => [p.key, p.value, p.enabled]);

  it('"?a=1&&b" with an old disabled row c gives a=1, b="" and then c', () => {
    const s = tabsReducer(withParams([kv('c', '9', false)]), syncQueryParamsFromUrl({ tabId: 't', url: 'https://x.test/p?a=1&&b' }));
    expect(params(s)).toEqual([['a', '1', true], ['b', '', true], ['c', '9', false]]);
    expect(s.tabsById.t.isDirty).toBe(false);
  });

  it('syncQueryParamsFromUrl keeps the ids of matching rows, one old row per piece', () => {
    const old = [kv('a', '1'), kv('a', '2', true, { id: 'a2', description: 'd' }), kv('b', '3')];
    const s = tabsReducer(withParams(old), syncQueryParamsFromUrl({ tabId: 't', url: 'https://x.test/p?a=x&a=y&a=z' }));
    const out = s.tabsById.t.request.params;
    expect(out.map((r) => r.id).slice(0, 2)).toEqual(['kv-a-1-on', 'a2']);
    expect(out[1]).toMatchObject({ value: 'y', description: 'd' });
    // A fresh row: none of the old ids.
    expect(old.map((r) => r.id)).not.toContain(out[2].id);
    expect(out[2].id).not.toMatch(/^kv-/);
  });

  it('without "?" only enabled rows with a key go', () => {
    const old = [kv('a', '1'), kv('', 'blank'), kv('off', '2', false)];
    const s = tabsReducer(withParams(old), syncQueryParamsFromUrl({ tabId: 't', url: 'https://x.test/p' }));
    expect(params(s)).toEqual([['', 'blank', true], ['off', '2', false]]);
  });

  it.each<[string, string, KeyValue[], string]>([
    ['only enabled rows, fragment kept', 'https://x.test/p?x=1#top', [kv('a', '1'), kv('b', '2', false)], 'https://x.test/p?a=1#top'],
    ['no such rows: no "?"', 'https://x.test/p?x=1', [kv('b', '2', false), kv(' ', 'v')], 'https://x.test/p'],
    ['a key without value', '{{base}}/p', [kv('flag', '')], '{{base}}/p?flag='],
    ['placeholders stay readable', '/p', [kv('token', '{{token}}')], '/p?token={{token}}'],
    ['a plus typed into a row is not a space on the wire', '/p', [kv('sum', '1+1')], '/p?sum=1%2B1'],
  ])('rebuildUrlFromParams: %s', (_name, url, rows, expected) => {
    const s = tabsReducer(withParams(rows, url), rebuildUrlFromParams({ tabId: 't' }));
    expect(s.tabsById.t.request.url).toBe(expected);
  });

  it.each(['a&b', 'x#y', 'k=v=w', '1+1', '100%', '%41', 'a b', 'ünï', '&#=+%'])(
    'the value %j survives rows → URL → rows unchanged',
    (value) => {
      const key = `k${value}`;
      let s = tabsReducer(withParams([kv(key, value)]), rebuildUrlFromParams({ tabId: 't' }));
      const url = s.tabsById.t.request.url;
      s = tabsReducer(withParams([kv('other', 'x')]), syncQueryParamsFromUrl({ tabId: 't', url }));
      expect(params(s)).toEqual([[key, value, true]]);
    },
  );

  it.each<[string, string, string[]]>([
    ['in order, distinct, host and query ignored', 'https://h.test:8080/u/:id/p/:post_id/:id?x=:q#:frag', ['id', 'post_id']],
    ['after a placeholder host', '{{baseUrl}}/users/:userId', ['userId']],
    ['names start with a letter or underscore', 'https://h.test/:1/:_a/:b2', ['_a', 'b2']],
    ['no path variables', 'https://h.test/', []],
  ])('reconcileRequestPathParams: %s', (_name, url, keys) => {
    const existing = kv('id', 'kept', true, { description: 'the id' });
    const s = tabsReducer(
      tabsState([tab('t', { request: req('r', { pathParams: [existing, kv('old', 'x')] }) })]),
      reconcileRequestPathParams({ tabId: 't', url }),
    );
    const rows = s.tabsById.t.request.pathParams!;
    expect(rows.map((r) => r.key)).toEqual(keys);
    if (keys.includes('id')) expect(rows[0]).toEqual(existing);
    rows.filter((r) => r.key !== 'id').forEach((r) => expect(r).toMatchObject({ value: '', enabled: true }));
    expect(s.tabsById.t.isDirty).toBe(false);
  });
});

describe('reactions', () => {
  const one = () => tabsState([tab('t', { request: req('r') }), tab('ex', { requestId: 'r', exampleId: 'e', name: 'Example' })], { previewTabId: 't' });
  const async = (type: string, extra: Record<string, unknown>) => ({ type, meta: { arg: 't' }, ...extra });

  it.each<[string, UnknownAction, Record<string, unknown>]>([
    ['send pending', async('tabs/sendRequest/pending', {}), { loading: true, error: null, response: null }],
    ['send fulfilled', async('tabs/sendRequest/fulfilled', { payload: { tabId: 't', response: ok } }), { loading: false, response: ok }],
    ['send rejected with a value', async('tabs/sendRequest/rejected', { payload: { tabId: 't', error: 'Tab not found' } }), { loading: false, error: 'Tab not found' }],
    ['send rejected by a throw', async('tabs/sendRequest/rejected', { error: { message: 'boom' } }), { error: 'boom' }],
    ['send rejected without text', async('tabs/sendRequest/rejected', { error: {} }), { error: 'An unknown error occurred' }],
    ['cancel fulfilled', async('tabs/cancelRequest/fulfilled', { payload: { tabId: 't', canceled: true } }), { loading: false, error: 'Canceled', response: null }],
    ['cancel rejected', async('tabs/cancelRequest/rejected', { error: { message: 'Rejected' } }), { loading: false, error: 'Failed to cancel request' }],
  ])('%s', (_name, action, expected) => {
    const start = one();
    start.tabsById.t.loading = true;
    start.tabsById.t.response = ok;
    expect(tabsReducer(start, action).tabsById.t).toMatchObject(expected);
  });

  it('a completed send ends the preview', () => {
    const s = tabsReducer(one(), async('tabs/sendRequest/fulfilled', { payload: { tabId: 't', response: ok } }));
    expect(s.previewTabId).toBeNull();
  });

  it('renameRequest renames the request tab and the request inside an example tab, not the example title', () => {
    const s = tabsReducer(one(), renameRequest({ id: 'r', name: 'Renamed' }));
    expect([s.tabsById.t.name, s.tabsById.t.request.name]).toEqual(['Renamed', 'Renamed']);
    expect(s.tabsById.ex.name).toBe('Example');
  });

  it('updateRequestInCollection hands the request to its own tab and marks it changed', () => {
    const state = tabsState([tab('ex', { requestId: 'r', exampleId: 'e' }), tab('t', { request: req('r') })]);
    const s = tabsReducer(state, updateRequestInCollection(req('r', { url: 'saved' })));
    expect(s.tabsById.t.request.url).toBe('saved');
    expect(s.tabsById.t.isDirty).toBe(true);
    expect(s.tabsById.ex.isDirty).toBe(false);
  });
});
