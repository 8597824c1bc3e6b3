// Starts the real program under a private desktop and hands tests a WebDriver
// session on its main view. Each launch gets its own HOME and XDG folders, an
// Xvfb display with openbox, a dbus session with an unlocked gnome-keyring and a
// WebKitWebDriver; close() tears every one of them down, also after a failure.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, rmSync, openSync, closeSync, readFileSync, readdirSync, realpathSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir, constants } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Session } from './webdriver.js';

const run = promisify(execFile);

export const ARTIFACTS = fileURLToPath(new URL('../artifacts/', import.meta.url));
export const SCREEN = { width: 1920, height: 1080 };
/** The application shell, which takes the skeleton's place once the store is ready. */
export const SHELL = '[data-testid="app-shell"]';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A wait that does not keep the process alive on its own.
const grace = (ms) => new Promise((r) => setTimeout(r, ms).unref());

/** Polls `probe` until it returns a truthy value; the last value or error is in the failure. */
export async function waitFor(probe, { timeoutMs = 15_000, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    if (Date.now() > deadline) {
      const detail = last instanceof Error ? last.message : JSON.stringify(last);
      throw new Error(`timed out waiting for ${what} (last: ${detail})`);
    }
    await sleep(intervalMs);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

/** Process ids of every live process whose parent chain reaches `root`. */
export function descendants(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      // The command name may hold spaces and parentheses; fields resume after the last ')'.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (fields[0] !== 'Z') parent.set(Number(name), Number(fields[1]));
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const queue = [root];
  while (queue.length) {
    const p = queue.shift();
    for (const [child, pp] of parent) {
      if (pp === p && !found.includes(child)) {
        found.push(child);
        queue.push(child);
      }
    }
  }
  return found;
}

export function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// Process groups still running; killed on exit even if a test run is cut short.
const liveGroups = new Set();
process.on('exit', () => {
  for (const pgid of liveGroups) {
    try {
      process.kill(-pgid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
});
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.once(sig, () => process.exit(128 + constants.signals[sig]));

export class App {
  constructor(name) {
    this.name = name;
    this.procs = [];
    this.root = mkdtempSync(join(tmpdir(), `tivoro-e2e-${name}-`));
    this.logDir = join(ARTIFACTS, name);
    mkdirSync(this.logDir, { recursive: true });
    this.dirs = {
      home: join(this.root, 'home'),
      config: join(this.root, 'config'),
      data: join(this.root, 'data'),
      cache: join(this.root, 'cache'),
      state: join(this.root, 'state'),
      runtime: join(this.root, 'runtime'),
    };
    for (const d of Object.values(this.dirs)) mkdirSync(d, { recursive: true });
    chmodSync(this.dirs.runtime, 0o700);

    const env = { ...process.env };
    for (const k of Object.keys(env)) {
      if (/^(XDG_|DBUS_|GNOME_KEYRING|SSH_AUTH_SOCK|WAYLAND_|DISPLAY$|XAUTHORITY$|SESSION_MANAGER$)/.test(k)) delete env[k];
    }
    Object.assign(env, {
      HOME: this.dirs.home,
      XDG_CONFIG_HOME: this.dirs.config,
      XDG_DATA_HOME: this.dirs.data,
      XDG_CACHE_HOME: this.dirs.cache,
      XDG_STATE_HOME: this.dirs.state,
      XDG_RUNTIME_DIR: this.dirs.runtime,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      GTK_A11Y: 'none',
      // The silent update check at start must stay on loopback; tests that need a feed set their own.
      DO_SPACES_CDN_URL: process.env.TIVORO_E2E_FEED ?? 'http://127.0.0.1:9',
    });
    this.env = env;
  }

  /** Spawns `cmd` as the leader of its own process group, output to a log file. */
  spawn(cmd, args, { stdio = [], env = this.env } = {}) {
    const log = openSync(join(this.logDir, `${cmd.split('/').pop()}.log`), 'a');
    const child = spawn(cmd, args, {
      env,
      detached: true,
      stdio: [stdio[0] ?? 'ignore', stdio[1] ?? log, stdio[2] ?? log, ...stdio.slice(3)],
    });
    closeSync(log);
    child.on('error', () => {});
    if (child.pid) {
      liveGroups.add(child.pid);
      child.on('exit', () => liveGroups.delete(child.pid));
    }
    this.procs.push(child);
    return child;
  }

  async x(cmd, ...args) {
    const { stdout } = await run(cmd, args, { env: this.env, timeout: 10_000 });
    return stdout;
  }

  async startDisplay() {
    const xvfb = this.spawn(
      'Xvfb',
      ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp', '-noreset'],
      { stdio: ['ignore', undefined, undefined, 'pipe'] },
    );
    const display = await new Promise((resolve, reject) => {
      let text = '';
      xvfb.stdio[3].on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) resolve(text.trim());
      });
      xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
      setTimeout(() => reject(new Error('Xvfb did not report its display')), 15_000).unref();
    });
    xvfb.stdio[3].destroy();
    this.env.DISPLAY = `:${display}`;

    this.spawn('openbox', ['--sm-disable']);
    await waitFor(async () => /window id/.test(await this.x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')), {
      what: 'openbox to manage the display',
    });
  }

  async startSessionBus() {
    const address = `unix:path=${join(this.dirs.runtime, 'bus')}`;
    this.spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=${address}`]);
    this.env.DBUS_SESSION_BUS_ADDRESS = address;
    await waitFor(() => this.x('dbus-send', '--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames'), {
      what: 'the session bus',
    });

    const keyring = this.spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      stdio: ['pipe'],
    });
    keyring.stdin.end('pw');
    await waitFor(
      async () =>
        /boolean true/.test(
          await this.x('dbus-send', '--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
            'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'),
        ),
      { what: 'gnome-keyring to own org.freedesktop.secrets' },
    );
  }

  async startDriver() {
    for (let attempt = 0; ; attempt++) {
      const port = await freePort();
      const driver = this.spawn('WebKitWebDriver', [`--port=${port}`]);
      const base = `http://127.0.0.1:${port}`;
      try {
        await waitFor(async () => {
          if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
          const res = await fetch(`${base}/status`);
          return res.ok && (await res.json()).value?.ready;
        }, { what: 'WebKitWebDriver', timeoutMs: 10_000 });
        this.driver = driver;
        this.driverBase = base;
        return;
      } catch (err) {
        // Someone took the port between our probe and the driver's bind.
        if (attempt >= 2) throw err;
        await this.#kill(driver);
      }
    }
  }

  async startProgram(bin) {
    this.bin = realpathSync(bin);
    this.session = await Session.create(this.driverBase, {
      'webkitgtk:browserOptions': { binary: this.bin, args: ['--automation'] },
    });
    await this.session.setTimeouts({ script: 30_000 });
    this.pid = await waitFor(() => this.driver && descendants(this.driver.pid).find((p) => exeOf(p) === this.bin), {
      what: 'the program process',
    });
  }

  /** Starts the program again on the same desktop and folders, e.g. after it ended. */
  /** Quits by the window's own close button, so pending saves are written, then starts again. */
  async quitAndRestart() {
    const pid = this.pid;
    await this.execute(`document.querySelector('.tv-window-close').click(); return true;`);
    await waitFor(() => !alive(pid), { what: 'the program to end after its close button', timeoutMs: 20_000 });
    await this.restart();
  }

  async restart() {
    if (this.session) {
      try {
        await this.session.delete({ timeoutMs: 10_000 });
      } catch {
        // the program may be gone already
      }
      this.session = null;
    }
    if (this.pid) await waitFor(() => !alive(this.pid), { what: 'the previous program to end' });
    await this.startProgram(this.bin);
  }

  // ---- page helpers ----

  execute(script, ...args) {
    return this.session.execute(script, ...args);
  }

  executeAsync(script, ...args) {
    return this.session.executeAsync(script, ...args);
  }

  /**
   * Calls a host command through the page's framework channel. Answers
   * {ok: true, value, keys} or {ok: false, error, errorType}; `keys` is the
   * answer's own key order as the page sees it.
   */
  invoke(command, args) {
    return this.executeAsync(
      `const [command, args, done] = arguments;
       window.__tivoro.invoke(command, args).then(
         (value) => done({ ok: true, value, keys: value && typeof value === 'object' ? Object.keys(value) : null }),
         (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error), errorType: typeof error }));`,
      command,
      args ?? {},
    );
  }

  /**
   * Reloads the page and waits for the new document's shell. A reload starts
   * after `execute` returns, so the old document is marked and must be gone.
   */
  async reloadPage({ timeoutMs = 60_000 } = {}) {
    await this.execute('window.__beforeReload = true; location.reload(); return true;');
    await waitFor(
      () => this.execute('return !window.__beforeReload && !!(window.__tivoro && document.querySelector(arguments[0]));', SHELL),
      { what: 'the page after a reload', timeoutMs },
    );
  }

  /**
   * Clicks the element `selector` matches through WebDriver, once it is there.
   * It may be drawn again between finding and clicking (a body view formatting,
   * say): the click is tried again on the new element.
   */
  click(selector, opts) {
    return waitFor(async () => {
      await this.session.clickElement(await this.session.findElement(selector));
      return true;
    }, { what: `a click on ${selector}`, ...opts });
  }

  /** Waits until `selector` matches an element of the page. */
  waitForSelector(selector, opts) {
    return waitFor(() => this.execute('return !!document.querySelector(arguments[0]);', selector), {
      what: selector,
      ...opts,
    });
  }

  async saveScreenshot(name) {
    mkdirSync(ARTIFACTS, { recursive: true });
    const path = join(ARTIFACTS, `${name}.png`);
    writeFileSync(path, await this.session.screenshot());
    return path;
  }

  // ---- X window helpers ----

  /** Visible top-level windows whose title is exactly `title`. */
  async windowsTitled(title) {
    try {
      const out = await this.x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`);
      return out.split('\n').filter(Boolean);
    } catch (err) {
      if (err.code === 1) return []; // xdotool's "nothing found"
      throw err;
    }
  }

  /** Visible top-level windows of the program's process. */
  async programWindows() {
    try {
      const out = await this.x('xdotool', 'search', '--all', '--onlyvisible', '--pid', String(this.pid));
      return out.split('\n').filter(Boolean);
    } catch (err) {
      if (err.code === 1) return [];
      throw err;
    }
  }

  /**
   * The program's visible windows that a window manager would manage: GTK's
   * tooltips and menus are override-redirect windows of their own, and come and
   * go with the pointer.
   */
  async managedWindows() {
    const managed = [];
    for (const id of await this.programWindows()) {
      // A tooltip may be gone by the time it is looked at.
      const info = await this.x('xwininfo', '-id', id).catch(() => null);
      if (info !== null && !/Override Redirect State:\s+yes/.test(info)) managed.push(id);
    }
    return managed;
  }

  async geometry(id) {
    const out = await this.x('xwininfo', '-id', id);
    const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)[1]);
    return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height') };
  }

  async property(id, name) {
    return (await this.x('xprop', '-id', id, name)).trim();
  }

  /** The _NET_WM_STATE atoms of a window, without their prefix. */
  async wmState(id) {
    const out = await this.property(id, '_NET_WM_STATE');
    return [...out.matchAll(/_NET_WM_STATE_(\w+)/g)].map((m) => m[1]);
  }

  // ---- teardown ----

  async #kill(child) {
    if (child.exitCode !== null || child.signalCode !== null || !child.pid) return;
    const exited = new Promise((r) => child.once('exit', r));
    const signal = (sig) => {
      try {
        process.kill(-child.pid, sig);
      } catch {
        // group already gone
      }
    };
    signal('SIGTERM');
    if (await Promise.race([exited.then(() => true), grace(3000).then(() => false)])) {
      signal('SIGKILL'); // stragglers left in the group
      return;
    }
    signal('SIGKILL');
    await Promise.race([exited, grace(3000)]);
  }

  async close() {
    if (this.session) {
      try {
        await this.session.delete({ timeoutMs: 10_000 });
      } catch {
        // the program may be gone already
      }
      this.session = null;
    }
    for (const child of [...this.procs].reverse()) await this.#kill(child);
    if (!process.env.TIVORO_E2E_KEEP) rmSync(this.root, { recursive: true, force: true });
  }
}

function exeOf(pid) {
  try {
    return realpathSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

/**
 * Starts a fresh desktop and the program on it. On any failure on the way,
 * everything started so far is torn down before the error is thrown.
 * `beforeStart(app)` runs once the folders exist, before anything is started.
 */
export async function launch(name, { bin = process.env.TIVORO_BIN, beforeStart } = {}) {
  if (!bin || !existsSync(bin)) throw new Error(`TIVORO_BIN must name the built program (got ${bin ?? 'nothing'})`);
  const app = new App(name);
  try {
    if (beforeStart) await beforeStart(app);
    await app.startDisplay();
    await app.startSessionBus();
    await app.startDriver();
    await app.startProgram(bin);
    return app;
  } catch (err) {
    await app.close();
    throw err;
  }
}
