// The query and path-variable parts of a request URL, as the tab editor keeps
// them in step with the parameter rows. Rows hold plain values; the URL text
// holds them encoded just enough that "&", "#", "=", "+" and "%" survive the
// trip from rows to URL and back: a "+" typed into a row is written "%2B", since
// a server reads a bare "+" in a query as a space. A "+" typed into the URL
// itself reads back as a literal plus and is sent as typed.
// Placeholders such as {{token}} stay readable.

export interface UrlParts {
  /** Everything before the first "?" or "#". */
  base: string;
  /** The text between "?" and "#", or null when the URL has no query. */
  query: string | null;
  /** The text after the first "#", or null when there is none. */
  fragment: string | null;
}

export function splitUrl(url: string): UrlParts {
  const hash = url.indexOf('#');
  const beforeHash = hash >= 0 ? url.slice(0, hash) : url;
  const fragment = hash >= 0 ? url.slice(hash + 1) : null;
  const q = beforeHash.indexOf('?');
  if (q < 0) return { base: beforeHash, query: null, fragment };
  return { base: beforeHash.slice(0, q), query: beforeHash.slice(q + 1), fragment };
}

/** Encodes the characters that would change how a query text splits or decodes. */
export function encodeQueryComponent(text: string, isKey: boolean): string {
  const pattern = isKey ? /[%&#=+]/g : /[%&#+]/g;
  return text.replace(pattern, (ch) => '%' + ch.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
}

/** Percent-decodes a query key or value; malformed escapes such as a lone "%" stay as written. */
export function decodeQueryComponent(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text.replace(/(?:%[0-9A-Fa-f]{2})+/g, (run) => {
      try {
        return decodeURIComponent(run);
      } catch {
        return run;
      }
    });
  }
}

export interface QueryPair {
  key: string;
  value: string;
}

/** Pieces split at "&", empty ones skipped; a piece without "=" is a key with an empty value. */
export function parseQuery(query: string): QueryPair[] {
  const pairs: QueryPair[] = [];
  for (const piece of query.split('&')) {
    if (piece === '') continue;
    const eq = piece.indexOf('=');
    const rawKey = eq >= 0 ? piece.slice(0, eq) : piece;
    const rawValue = eq >= 0 ? piece.slice(eq + 1) : '';
    pairs.push({ key: decodeQueryComponent(rawKey), value: decodeQueryComponent(rawValue) });
  }
  return pairs;
}

export function buildQuery(pairs: QueryPair[]): string {
  return pairs
    .map(({ key, value }) => `${encodeQueryComponent(key, true)}=${encodeQueryComponent(value ?? '', false)}`)
    .join('&');
}
