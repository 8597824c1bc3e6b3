// The application shell in the real program: its layout, the sidebar's
// resize limits under a real pointer drag, and a host menu event.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, waitFor, SHELL } from '../lib/harness.js';

let app;

before(async () => {
  app = await launch('shell');
  await app.waitForSelector(SHELL);
  // Effects (the menu listeners among them) have run once two frames are drawn.
  await app.executeAsync(nextFrames);
});
after(() => app?.close());

const nextFrames = `const [done] = arguments; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`;

const layout = () =>
  app.execute(`const rect = (id) => {
      const el = document.querySelector('[data-testid="' + id + '"]');
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    const divider = document.querySelector('[data-testid="panel-divider"]');
    return {
      sidebar: rect('sidebar'),
      main: rect('main-panel'),
      divider: rect('panel-divider'),
      // The panel library's own record of the sidebar's share, in per cent.
      valueNow: divider ? Number(divider.getAttribute('aria-valuenow')) : null,
    };`);

/** The sidebar's share of the width the two panels divide, in per cent. */
const share = ({ sidebar, main }) => (100 * sidebar.width) / (sidebar.width + main.width);

test('renders the title bar, sidebar, tab area, status bar and empty state; the screenshot is kept', async () => {
  const seen = await app.execute(`const q = (id) => document.querySelectorAll('[data-testid="' + id + '"]');
    const shown = (id) => [...q(id)].filter((el) => el.getClientRects().length > 0).length;
    return {
      shown: Object.fromEntries(['sidebar', 'sidebar-rail', 'tab-area', 'status-bar', 'empty-state', 'panel-divider', 'main-panel']
        .map((id) => [id, shown(id)])),
      tabEntries: q('tab-entry').length,
      tabViews: q('tab-view').length,
      heading: document.querySelector('[data-testid="empty-state"] h2')?.textContent,
      statusBarHeight: document.querySelector('[data-testid="status-bar"]')?.getBoundingClientRect().height,
    };`);
  assert.deepEqual(seen.shown, {
    sidebar: 1,
    'sidebar-rail': 1,
    'tab-area': 1,
    'status-bar': 1,
    'empty-state': 1,
    'panel-divider': 1,
    'main-panel': 1,
  });
  assert.equal(seen.tabEntries, 0);
  assert.equal(seen.tabViews, 0);
  assert.equal(seen.heading, 'Ready to curl.');
  assert.equal(seen.statusBarHeight, 24);

  const { sidebar, main, divider } = await layout();
  // Side by side: sidebar, divider, main.
  assert.ok(sidebar.x + sidebar.width <= divider.x + 0.5 && divider.x + divider.width <= main.x + 0.5, JSON.stringify({ sidebar, divider, main }));
  assert.ok(Math.abs(share({ sidebar, main }) - 22) < 0.5, `sidebar share ${share({ sidebar, main })}`);
  await app.saveScreenshot('shell/empty-state');
});

/** Drags the divider's centre to viewport x `toX` with a real pointer, in steps. */
async function dragDividerTo(toX) {
  const { divider } = await layout();
  const x = Math.round(divider.x + divider.width / 2);
  const y = Math.round(divider.y + divider.height / 2);
  const steps = 8;
  const moves = Array.from({ length: steps }, (_, i) => ({
    type: 'pointerMove',
    duration: 25,
    origin: 'viewport',
    x: Math.round(x + ((toX - x) * (i + 1)) / steps),
    y,
  }));
  await app.session.performActions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', duration: 0, origin: 'viewport', x, y },
        { type: 'pointerDown', button: 0 },
        { type: 'pause', duration: 50 },
        ...moves,
        { type: 'pointerUp', button: 0 },
      ],
    },
  ]);
  await app.session.releaseActions();
  await app.executeAsync(nextFrames);
  return layout();
}

test('dragging the divider resizes the sidebar, never beyond 15 to 40 per cent', async () => {
  const start = await layout();
  const width = await app.execute('return window.innerWidth;');
  const within = (l, what) => {
    const s = share(l);
    assert.ok(s >= 15 - 0.2 && s <= 40 + 0.2, `${what}: sidebar share ${s}`);
    assert.ok(l.valueNow >= 15 - 1e-6 && l.valueNow <= 40 + 1e-6, `${what}: panel size ${l.valueNow}`);
  };

  // A modest drag to the right moves the divider with the pointer.
  const wider = await dragDividerTo(start.divider.x + start.divider.width / 2 + 150);
  within(wider, '150 px right');
  assert.ok(Math.abs(wider.sidebar.width - start.sidebar.width - 150) <= 3, `grew by ${wider.sidebar.width - start.sidebar.width} px`);

  // Far past either limit the sidebar stops at the limit.
  const widest = await dragDividerTo(width - 5);
  within(widest, 'dragged to the right edge');
  assert.ok(share(widest) > 39.5, `sidebar share at the right edge ${share(widest)}`);

  const narrowest = await dragDividerTo(2);
  within(narrowest, 'dragged to the left edge');
  assert.ok(share(narrowest) < 15.5, `sidebar share at the left edge ${share(narrowest)}`);
  // Still shown: a drag never collapses the sidebar.
  assert.ok(narrowest.sidebar.width > 0);
});

test('a "menu:new-request" event from the host opens exactly one new request tab', async () => {
  const before = await app.execute('return window.__tivoroStore.getState().tabs.tabOrder.length;');
  assert.equal(before, 0);

  // Exactly how the host delivers a native menu click to the page.
  await app.execute(`window.__tivoro.__emit('menu:new-request', null);`);
  const opened = await waitFor(
    () =>
      app.execute(`const tabs = window.__tivoroStore.getState().tabs;
        const views = [...document.querySelectorAll('[data-testid="tab-view"]')];
        return tabs.tabOrder.length > 0 && views.length > 0 && {
          ids: tabs.tabOrder,
          active: tabs.activeTabId,
          names: tabs.tabOrder.map((id) => tabs.tabsById[id].name),
          methods: tabs.tabOrder.map((id) => tabs.tabsById[id].request.method),
          entries: [...document.querySelectorAll('[data-testid="tab-entry"]')].map((el) => el.dataset.tabKey),
          shownViews: views.filter((el) => !el.hidden).map((el) => el.dataset.tabId),
          emptyState: !!document.querySelector('[data-testid="empty-state"]'),
        };`),
    { what: 'the new request tab' },
  );
  // Give a second (duplicated) listener time to show itself.
  await new Promise((r) => setTimeout(r, 500));
  const settled = await app.execute(`const tabs = window.__tivoroStore.getState().tabs;
    return { ids: tabs.tabOrder, entries: document.querySelectorAll('[data-testid="tab-entry"]').length };`);

  const [id] = opened.ids;
  assert.deepEqual(opened, {
    ids: [id],
    active: id,
    names: ['New Request'],
    methods: ['GET'],
    entries: [id],
    shownViews: [id],
    emptyState: false,
  });
  assert.deepEqual(settled, { ids: [id], entries: 1 });
  await app.saveScreenshot('shell/new-request-tab');
});
