// The console a script sees: each call appends one line of the arguments'
// JSON texts joined by spaces. Logging never throws, whatever the value.

export interface ScriptConsole {
  log(...args: unknown[]): void;
  info(...args: unknown[]): void;
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

function fallbackJson(value: unknown): string | undefined {
  const seen = new WeakSet<object>();
  return JSON.stringify(value, (_key, item: unknown) => {
    if (typeof item === 'bigint') return item.toString();
    if (item && typeof item === 'object') {
      if (seen.has(item)) return '[Circular]';
      seen.add(item);
    }
    return item;
  });
}

/** The JSON text of value; a value without one (undefined, a function) gives the empty text. */
export function jsonTextOf(value: unknown): string {
  try {
    return JSON.stringify(value) ?? '';
  } catch {
    try {
      return fallbackJson(value) ?? '';
    } catch {
      try {
        return String(value);
      } catch {
        return '[unprintable]';
      }
    }
  }
}

export function formatLogLine(prefix: string, args: readonly unknown[]): string {
  return prefix + args.map(jsonTextOf).join(' ');
}

export function createConsoleCapture(lines: string[]): ScriptConsole {
  const writer = (prefix: string) => (...args: unknown[]) => {
    lines.push(formatLogLine(prefix, args));
  };
  return {
    log: writer(''),
    info: writer('[INFO] '),
    warn: writer('[WARN] '),
    error: writer('[ERROR] '),
  };
}
