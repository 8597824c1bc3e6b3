// A small W3C WebDriver client over fetch: only the endpoints the tests use.

export class WebDriverError extends Error {
  constructor(status, body) {
    const value = body?.value ?? {};
    super(`WebDriver ${status}: ${value.error ?? 'unknown error'}: ${value.message ?? JSON.stringify(body)}`);
    this.status = status;
    this.code = value.error;
  }
}

export async function request(base, method, path, body, { timeoutMs = 60_000 } = {}) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await res.text();
  let parsed;
  try {
    parsed = text ? JSON.parse(text) : {};
  } catch {
    parsed = { value: { error: 'unparsable answer', message: text } };
  }
  if (!res.ok) throw new WebDriverError(res.status, parsed);
  return parsed.value;
}

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

/** W3C key values for key actions and typed text. */
export const Keys = {
  CONTROL: '\uE009',
  SHIFT: '\uE008',
  ALT: '\uE00A',
  ENTER: '\uE007',
  TAB: '\uE004',
  ESCAPE: '\uE00C',
  BACKSPACE: '\uE003',
};

export class Session {
  constructor(base, id, capabilities) {
    this.base = base;
    this.id = id;
    this.capabilities = capabilities;
  }

  static async create(base, capabilities) {
    const value = await request(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    return new Session(base, value.sessionId, value.capabilities);
  }

  #call(method, path, body, opts) {
    return request(this.base, method, `/session/${this.id}${path}`, body, opts);
  }

  /** Runs `script` as a function body; `arguments` holds `args`. */
  execute(script, ...args) {
    return this.#call('POST', '/execute/sync', { script, args });
  }

  /** Runs `script` with a completion callback as the last of `arguments`. */
  executeAsync(script, ...args) {
    return this.#call('POST', '/execute/async', { script, args });
  }

  setTimeouts(timeouts) {
    return this.#call('POST', '/timeouts', timeouts);
  }

  title() {
    return this.#call('GET', '/title');
  }

  url() {
    return this.#call('GET', '/url');
  }

  windowRect() {
    return this.#call('GET', '/window/rect');
  }

  /**
   * The view's picture as PNG bytes. Without compositing (the program's way where GL would run
   * in software) WebKit takes the picture at the view's next paint, and an idle page paints
   * nothing: until the picture is in, the page redraws an outline that shows no pixel.
   */
  async screenshot() {
    await this.execute(`window.__paintForPicture ??= setInterval(() => {
        const style = document.documentElement.style;
        style.outline = style.outline ? '' : '1px solid transparent';
      }, 50);
      return true;`);
    try {
      return Buffer.from(await this.#call('GET', '/screenshot'), 'base64');
    } finally {
      await this.execute(`clearInterval(window.__paintForPicture);
        window.__paintForPicture = undefined;
        document.documentElement.style.outline = '';
        return true;`).catch(() => {});
    }
  }

  /** The W3C id of the first element `css` matches; fails with "no such element" when none does. */
  async findElement(css) {
    const value = await this.#call('POST', '/element', { using: 'css selector', value: css });
    return value[ELEMENT_KEY];
  }

  clickElement(id) {
    return this.#call('POST', `/element/${id}/click`, {});
  }

  clearElement(id) {
    return this.#call('POST', `/element/${id}/clear`, {});
  }

  /** Types `text` into the element as key presses. */
  typeIntoElement(id, text) {
    return this.#call('POST', `/element/${id}/value`, { text });
  }

  /** W3C actions: `actions` is the list of input sources with their ticks. */
  performActions(actions) {
    return this.#call('POST', '/actions', { actions });
  }

  /** Presses `keys` together in order and lets go of them in reverse, e.g. chord(Keys.CONTROL, Keys.ENTER). */
  chord(...keys) {
    const actions = [...keys.map((value) => ({ type: 'keyDown', value })), ...[...keys].reverse().map((value) => ({ type: 'keyUp', value }))];
    return this.performActions([{ type: 'key', id: 'keyboard', actions }]);
  }

  releaseActions() {
    return this.#call('DELETE', '/actions');
  }

  delete(opts) {
    return request(this.base, 'DELETE', `/session/${this.id}`, undefined, opts);
  }
}
