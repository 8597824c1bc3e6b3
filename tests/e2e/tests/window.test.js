// The main window as the window manager sees it, and the window commands.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, waitFor, SCREEN, SHELL } from '../lib/harness.js';

let app;
let win;
let initial;

before(async () => {
  app = await launch('window');
  await app.waitForSelector(SHELL);
  [win] = await waitFor(() => app.windowsTitled('Tivoro').then((ids) => ids.length && ids), { what: 'the window' });
  initial = await app.geometry(win);
});
after(() => app?.close());

const sameGeometry = (expected) => async () => {
  const now = await app.geometry(win);
  return now.x === expected.x && now.y === expected.y && now.width === expected.width && now.height === expected.height && now;
};

test('shows one window titled "Tivoro", 1400 by 900, centred, without a frame', async () => {
  assert.deepEqual(await app.windowsTitled('Tivoro'), [win]);
  assert.deepEqual(await app.programWindows(), [win]);
  assert.equal(await app.session.title(), 'Tivoro');
  assert.deepEqual(initial, {
    x: (SCREEN.width - 1400) / 2,
    y: (SCREEN.height - 900) / 2,
    width: 1400,
    height: 900,
  });
  // Motif hints: flags bit 2 (decorations given), decorations 0 (none).
  assert.match(await app.property(win, '_MOTIF_WM_HINTS'), /= 0x2, 0x0, 0x0,/);
  assert.match(await app.property(win, '_NET_FRAME_EXTENTS'), /= 0, 0, 0, 0$/);
});

test('resizes, but never below 800 by 600', async () => {
  assert.match(await app.property(win, 'WM_NORMAL_HINTS'), /minimum size: 800 by 600/);

  await app.x('xdotool', 'windowsize', win, '1000', '700');
  await waitFor(async () => {
    const g = await app.geometry(win);
    return g.width === 1000 && g.height === 700;
  }, { what: 'a resize to 1000 by 700' });

  await app.x('xdotool', 'windowsize', win, '400', '300');
  // The request is settled by the window manager; give it time to be refused.
  await new Promise((r) => setTimeout(r, 500));
  const small = await app.geometry(win);
  assert.ok(small.width >= 800 && small.height >= 600, `resized to ${small.width} by ${small.height}`);

  await app.x('xdotool', 'windowsize', win, '1400', '900');
  await app.x('xdotool', 'windowmove', win, String(initial.x), String(initial.y));
  await waitFor(sameGeometry(initial), { what: 'the first geometry back' });
});

for (const [command, state, expected] of [
  ['toggle_maximize', ['MAXIMIZED_VERT', 'MAXIMIZED_HORZ'], { x: 0, y: 0, width: SCREEN.width, height: SCREEN.height }],
  ['toggle_fullscreen', ['FULLSCREEN'], { x: 0, y: 0, width: SCREEN.width, height: SCREEN.height }],
]) {
  test(`${command} twice returns the window to its state`, async () => {
    const before = await app.geometry(win);
    assert.deepEqual(await app.wmState(win), []);

    assert.deepEqual(await app.invoke(command), { ok: true, value: null, keys: null });
    await waitFor(async () => {
      const now = await app.wmState(win);
      return state.every((s) => now.includes(s)) && (await sameGeometry(expected)());
    }, { what: `${command} to take effect` });

    assert.deepEqual(await app.invoke(command), { ok: true, value: null, keys: null });
    await waitFor(async () => (await app.wmState(win)).length === 0 && (await sameGeometry(before)()), {
      what: `${command} to be undone`,
    });
  });
}
