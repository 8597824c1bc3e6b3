// GraphQL tabs against a real GraphQL server on loopback: schema loading and
// its cache, the builder, queries and mutations, errors, completion, the docs
// explorer, subscriptions and the SDL and large-schema sources.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launch, waitFor, SHELL } from '../lib/harness.js';
import { BEARER_TOKEN, startGraphQLServer } from '../../peers/graphql_server.mjs';

let app;
let peer;
let firstTab;

const viewOf = (tabId) => `[data-testid="tab-view"][data-tab-id="${tabId}"]`;
const introspections = () => peer.events.filter((e) => e.event === 'http' && e.method === 'POST' && e.path === '/graphql' && e.introspects).length;

before(async () => {
  peer = await startGraphQLServer();
  app = await launch('graphql');
  await app.waitForSelector(SHELL);
  await app.execute(`const s = window.__tivoroStore;
    s.dispatch({ type: 'environments/addEnvironment', payload: { id: 'env-gql', name: 'GraphQL', variables: [
      { id: 'v1', key: 'gqlBase', value: arguments[0], enabled: true }] } });
    s.dispatch({ type: 'environments/setActiveEnvironment', payload: 'env-gql' });`, `http://127.0.0.1:${peer.port}`);
});

after(async () => {
  await app?.close();
  await peer?.close();
});

const click = (css) => app.click(css);

/** Clicks the first element under `scope` whose text is exactly `text`. */
async function clickText(scope, text, tag = 'button') {
  const ok = await waitFor(
    () =>
      app.execute(`const [scope, text, tag] = arguments;
        const el = [...document.querySelectorAll(scope + ' ' + tag)].find((e) => e.textContent.trim() === text);
        if (!el) return false;
        el.scrollIntoView({ block: 'center' });
        el.click();
        return true;`, scope, text, tag),
    { what: `"${text}" in ${scope}` },
  );
  assert.ok(ok);
}

const textIn = (css) => app.execute('const el = document.querySelector(arguments[0]); return el ? el.textContent : null;', css);
const waitText = (css, text, timeoutMs = 15_000) =>
  waitFor(async () => ((await textIn(css)) ?? '').includes(text), { timeoutMs, what: `"${text}" in ${css}` });
const tabState = (tabId) => app.execute('return window.__tivoroStore.getState().tabs.tabsById[arguments[0]];', tabId);
const dispatch = (action) => app.execute('window.__tivoroStore.dispatch(arguments[0]);', action);
const setQuery = (tabId, query) => dispatch({ type: 'tabs/updateGraphQLQuery', payload: { tabId, query } });

async function openGraphQLTab(url) {
  const tabId = await app.execute(`const s = window.__tivoroStore;
    s.dispatch(s.actions.openTabNew({ id: crypto.randomUUID(), name: 'GQL', method: 'POST', url: arguments[0], params: [], headers: [],
      body: { type: 'graphql', query: '', variables: '' }, requestType: 'graphql' }));
    return s.getState().tabs.activeTabId;`, url);
  await app.waitForSelector(`${viewOf(tabId)} [data-testid="graphql-request-pane"]`);
  return tabId;
}

async function query(tabId) {
  const before = (await tabState(tabId)).response;
  await click(`${viewOf(tabId)} [data-testid="send-button"]`);
  const tab = await waitFor(async () => {
    const t = await tabState(tabId);
    return !t.loading && t.response && t.response !== before && t.response.status !== undefined ? t : null;
  }, { what: 'the query to end' });
  return JSON.parse(tab.response.body);
}

test('"New" → "GraphQL" loads the schema with one introspection; a second tab of the endpoint finds it cached', async () => {
  await click('[data-testid="rail-new"]');
  // The entry's label box has no layout of its own (display: contents): clicked from the page.
  await app.waitForSelector('[data-testid="menu-new-graphql"]');
  await app.execute('document.querySelector(\'[data-testid="menu-new-graphql"]\').click();');
  firstTab = await waitFor(() => app.execute('const s = window.__tivoroStore.getState().tabs; const t = s.tabsById[s.activeTabId]; return t && t.request.requestType === "graphql" ? t.id : null;'), { what: 'the new GraphQL tab' });
  const view = viewOf(firstTab);
  await app.waitForSelector(`${view} [data-testid="url-input"]`);
  const field = await app.session.findElement(`${view} [data-testid="url-input"]`);
  await app.session.typeIntoElement(field, '{{gqlBase}}/graphql');
  await clickText(view, 'Fetch Schema');
  await waitText(`${view} [data-testid="graphql-schema-status"]`, 'Schema loaded — autocomplete active');
  assert.equal(introspections(), 1);

  const second = await openGraphQLTab('{{gqlBase}}/graphql');
  await click(`${viewOf(second)} [data-testid="gql-subtab-docs"]`);
  await app.waitForSelector(`${viewOf(second)} [data-testid="docs-root"]`);
  const page = await textIn(`${viewOf(second)} [data-testid="docs-panel"]`);
  for (const group of ['Queries', 'Mutations', 'Subscriptions', 'Object Types', 'Interfaces', 'Unions', 'Enums', 'Input Types']) assert.ok(page.includes(group), group);
  assert.equal(introspections(), 1, 'the second tab needed no introspection');
  await click(`${viewOf(second)} [data-testid="docs-type-User"]`);
  await waitText(`${viewOf(second)} [data-testid="docs-panel"]`, 'A user of the system');
  await app.saveScreenshot('graphql-docs-user');
});

test('the builder writes the exact query, which returns data; a mutation and a failing field', async () => {
  await dispatch({ type: 'tabs/setActiveTab', payload: firstTab });
  const view = viewOf(firstTab);
  await app.waitForSelector(`${view} [data-testid="query-builder"]`);
  await click(`${view} [aria-label="Select field user"]`);
  await click(`${view} [data-testid="builder-field-query-user"] [aria-label="Select field id"]`);
  await click(`${view} [data-testid="builder-field-query-user"] [aria-label="Select field role"]`);
  await click(`${view} [aria-label="Select argument id"]`);
  const expected = 'query($user_id: ID!) {\n  user(id: $user_id) {\n      name\n      email\n    }\n}';
  await waitFor(async () => (await tabState(firstTab)).request.body.query === expected, { what: 'the built query' });
  await dispatch({ type: 'tabs/updateGraphQLVariables', payload: { tabId: firstTab, variables: '{"user_id": "1"}' } });
  assert.deepEqual(await query(firstTab), { data: { user: { name: 'Ada', email: 'ada@example.test' } } });
  await app.saveScreenshot('graphql-builder');

  await setQuery(firstTab, 'mutation { createPost(input: { title: "Hello" }) { id title } }');
  assert.deepEqual((await query(firstTab)).data, { createPost: { id: '1', title: 'Hello' } });

  await setQuery(firstTab, '{ boom }');
  await query(firstTab);
  await waitText(view, 'GraphQL returned 1 error');
  await waitText(view, 'Path: boom');
});

test('completion offers the schema\'s fields', async () => {
  const view = viewOf(firstTab);
  await setQuery(firstTab, '');
  await click(`${view} [data-testid="graphql-query"] .cm-content`);
  await app.session.typeIntoElement(await app.session.findElement(`${view} [data-testid="graphql-query"] .cm-content`), '{ us');
  await waitFor(async () => ((await textIn('.cm-tooltip-autocomplete')) ?? '').includes('user'), { what: 'a completion list offering user' });
});

test('a subscription lists its messages newest first, ends, and Stop ends a long one on the server within a second', async () => {
  const view = viewOf(firstTab);
  await setQuery(firstTab, 'query { subscriptionStatus }');
  await app.waitForSelector(`${view} [data-testid="response-viewer"], ${view} .tv-response`).catch(() => undefined);
  assert.equal(await app.execute('return !!document.querySelector(arguments[0]);', `${view} [data-testid="subscription-panel"]`), false);

  await setQuery(firstTab, 'subscription { countdown(from: 3) }');
  await app.waitForSelector(`${view} [data-testid="subscription-panel"]`);
  await clickText(view, 'Subscribe');
  await waitText(`${view} [data-testid="subscription-count"]`, '3 messages');
  await waitText(`${view} [data-testid="subscription-status"]`, 'Disconnected');
  const order = await app.execute(`return [...document.querySelectorAll(arguments[0] + ' [data-testid="subscription-message"]')].map((m) => m.dataset.type);`, view);
  assert.deepEqual(order, ['complete', 'data', 'data', 'data', 'connected']);
  // Each row opens on click; its editor may take a while to appear on a slow machine.
  const payloads = await waitFor(() => app.execute(`const rows = [...document.querySelectorAll(arguments[0] + ' [data-testid="subscription-message"][data-type="data"]')];
      for (const row of rows) { const toggle = row.querySelector('button[aria-expanded]'); if (toggle.getAttribute('aria-expanded') !== 'true') toggle.click(); }
      const values = rows.map((r) => (r.querySelector('.cm-content') ? JSON.parse(r.querySelector('.cm-content').textContent).data.countdown : null));
      return values.every((v) => v !== null) && values;`, view), { what: 'every data message to open' });
  assert.deepEqual(payloads, [3, 2, 1]);

  await setQuery(firstTab, 'subscription { countdown(from: 1000, delayMs: 100) }');
  await clickText(view, 'Subscribe');
  await waitFor(() => peer.events.some((e) => e.event === 'subscription-start' && e.from === 1000), { what: 'the long countdown to start' });
  await waitText(`${view} [data-testid="subscription-status"]`, 'Connected');
  const stoppedAt = Date.now();
  await clickText(view, 'Stop');
  const ended = await waitFor(() => peer.events.find((e) => e.event === 'subscription-end' && e.from === 1000), { timeoutMs: 5000, what: 'the server to end the countdown' });
  assert.ok(ended.at - stoppedAt < 1000, `the server ended it ${ended.at - stoppedAt} ms after Stop`);
  await app.saveScreenshot('graphql-subscription');
});

test('a bearer-only endpoint shows its 401 without auth and loads with it', async () => {
  const tabId = await openGraphQLTab('{{gqlBase}}/secure/graphql');
  const view = viewOf(tabId);
  await clickText(view, 'Fetch Schema');
  await waitText(`${view} [data-testid="graphql-schema-status"]`, 'HTTP 401');
  await dispatch({ type: 'tabs/updateRequestInTab', payload: { tabId, changes: { auth: { type: 'bearer', bearer: { token: BEARER_TOKEN } } } } });
  await clickText(view, 'Fetch Schema');
  await waitText(`${view} [data-testid="graphql-schema-status"]`, 'Schema loaded — autocomplete active');
});

test('an SDL file served as bytes, and a schema over 10 MiB, load', async () => {
  const tabId = await openGraphQLTab('{{gqlBase}}/big/graphql');
  const view = viewOf(tabId);
  await click(`${view} [data-testid="gql-subtab-schema"]`);
  await clickText(view, 'SDL URL');
  const field = await app.session.findElement(`${view} [data-testid="sdl-url"]`);
  await app.session.typeIntoElement(field, '{{gqlBase}}/schema.graphql');
  await clickText(view, 'Load Schema');
  await waitText(`${view} [data-testid="schema-load-status"]`, 'Schema loaded successfully. Docs and autocomplete are now active.');

  await click(`${view} [data-testid="gql-subtab-query"]`);
  await clickText(view, 'Fetch Schema');
  await waitText(`${view} [data-testid="graphql-schema-status"]`, 'Schema loaded — autocomplete active', 90_000);
  await click(`${view} [data-testid="gql-subtab-docs"]`);
  await waitText(`${view} [data-testid="docs-panel"]`, 'Extra1');
});

test('a REST tab with a GraphQL body gets the same editor, and the request goes out as JSON', async () => {
  const tabId = await app.execute(`const s = window.__tivoroStore;
    s.dispatch(s.actions.openTabNew({ id: crypto.randomUUID(), name: 'REST', method: 'POST', url: arguments[0], params: [], headers: [],
      body: { type: 'graphql', query: '{ users { name } }', variables: '' } }));
    return s.getState().tabs.activeTabId;`, '{{gqlBase}}/graphql');
  const view = viewOf(tabId);
  await dispatch({ type: 'tabs/setRequestActiveSubTab', payload: { tabId, subTab: 'body' } });
  await app.waitForSelector(`${view} [data-testid="graphql-query-editor"]`);
  const height = await app.execute('return document.querySelector(arguments[0]).getBoundingClientRect().height;', `${view} [data-testid="graphql-query"]`);
  assert.ok(height > 100, `the query editor is ${height} px high`);
  assert.deepEqual(await query(tabId), { data: { users: [{ name: 'Ada' }, { name: 'Linus' }] } });
  await app.saveScreenshot('graphql-rest-body');
});
