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

  /** The view's picture as PNG bytes. */
  async screenshot() {
    return Buffer.from(await this.#call('GET', '/screenshot'), 'base64');
  }

  delete(opts) {
    return request(this.base, 'DELETE', `/session/${this.id}`, undefined, opts);
  }
}
