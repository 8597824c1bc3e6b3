// Request tabs driven the way a user drives them: open, type the URL, press Send.
import assert from 'node:assert/strict';
import { waitFor } from './harness.js';

export const viewOf = (tabId) => `[data-testid="tab-view"][data-tab-id="${tabId}"]`;

/** Opens a new, empty request tab; answers its id. */
export async function openRequestTab(app, name = 'E2E request') {
  return app.execute(`const s = window.__tivoroStore;
    s.dispatch(s.actions.openTabNew({ id: crypto.randomUUID(), name: arguments[0], method: 'GET', url: '', params: [], headers: [], body: { type: 'none' } }));
    return s.getState().tabs.activeTabId;`, name);
}

/**
 * Types the URL into the tab's request editor, presses Send and waits for the
 * send to end. Answers the tab as the store holds it afterwards, or with
 * `summary` only its outcome (a large body need not cross WebDriver).
 */
export async function sendFromTab(app, tabId, url, { timeoutMs = 12_000, summary = false } = {}) {
  const view = viewOf(tabId);
  await app.waitForSelector(`${view} [data-testid="url-input"]`);
  const field = await app.session.findElement(`${view} [data-testid="url-input"]`);
  await app.session.clearElement(field);
  await app.session.typeIntoElement(field, url);
  await waitFor(() => app.execute('return window.__tivoroStore.getState().tabs.tabsById[arguments[0]].request.url === arguments[1];', tabId, url), {
    what: 'the typed URL in the tab',
  });
  await app.session.clickElement(await app.session.findElement(`${view} [data-testid="send-button"][data-state="send"]`));
  // Waited for inside the page, so no WebDriver traffic competes with the send.
  const outcome = await app.executeAsync(`const [tabId, limitMs, summary, done] = arguments;
    const deadline = Date.now() + limitMs;
    const timer = setInterval(() => {
      const tab = window.__tivoroStore.getState().tabs.tabsById[tabId];
      const ended = tab && !tab.loading && (tab.response || tab.error);
      if (ended || Date.now() > deadline) {
        clearInterval(timer);
        const response = tab && tab.response;
        done({ ended: !!ended, tab: summary ? undefined : tab, error: tab && tab.error, status: response && response.status,
          network: response && response.network, protocolVersion: response && response.protocolVersion });
      }
    }, 50);`, tabId, timeoutMs, summary);
  assert.ok(outcome.ended, `the send of ${url} did not end within ${timeoutMs} ms: ${JSON.stringify(outcome)}`);
  return summary ? outcome : outcome.tab;
}
