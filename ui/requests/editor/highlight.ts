// Placeholder highlighting of single-line fields. The text is split into
// plain runs and "{{name}}" tokens, each token classified by where its name
// resolves. Views build elements from the segments; highlightVariablesHtml
// escapes every text and attribute, since names and values come from
// imported collections and environments.

export type HighlightKind = 'vault' | 'collection' | 'environment' | 'dynamic' | 'unresolved';

export const VARIABLE_HIGHLIGHT_CLASSES: Readonly<Record<HighlightKind | 'placeholder', string>> = {
  vault: 'tv-var tv-var-vault',
  collection: 'tv-var tv-var-collection',
  environment: 'tv-var tv-var-env',
  dynamic: 'tv-var tv-var-dynamic',
  unresolved: 'tv-var tv-var-unresolved',
  placeholder: 'tv-var-placeholder',
};

export interface HighlightMaps {
  /** Environment variable name to value. */
  env: Readonly<Record<string, string>>;
  /** Environment variable name to type ("secret" masks the value in titles). */
  envTypes?: Readonly<Record<string, string | undefined>>;
  collection: Readonly<Record<string, string>>;
  vaultKeys: ReadonlySet<string>;
}

export interface HighlightOptions {
  maskSecrets?: boolean;
  showSources?: boolean;
  unresolvedTitle?: string;
  /** Drawn in italics when the text is empty. */
  placeholder?: string;
}

export interface HighlightSegment {
  text: string;
  start: number;
  end: number;
  kind?: HighlightKind | 'placeholder';
  /** The trimmed name between the braces, for tokens. */
  name?: string;
  title?: string;
}

export const DYNAMIC_TITLE = 'Dynamic — resolved at send time';
export const MASK = '••••';

const TOKEN = /\{\{([^}]+)\}\}/g;
const has = (map: Readonly<Record<string, unknown>>, key: string) => Object.prototype.hasOwnProperty.call(map, key);

export function classifyName(name: string, maps: HighlightMaps): HighlightKind {
  if (name.startsWith('$')) return 'dynamic';
  if (name.startsWith('vault:')) return maps.vaultKeys.has(name.slice(6)) ? 'vault' : 'unresolved';
  if (has(maps.env, name)) return 'environment';
  if (has(maps.collection, name)) return 'collection';
  return 'unresolved';
}

function titleOf(kind: HighlightKind, name: string, maps: HighlightMaps, options: HighlightOptions): string | undefined {
  switch (kind) {
    case 'dynamic':
      return DYNAMIC_TITLE;
    case 'vault':
      return `Vault secret: ${name.slice(6)}`;
    case 'environment': {
      const secret = maps.envTypes?.[name] === 'secret';
      const value = secret && options.maskSecrets ? MASK : maps.env[name];
      return options.showSources ? `${value} (env)` : value;
    }
    case 'collection':
      return options.showSources ? `${maps.collection[name]} (collection)` : maps.collection[name];
    default:
      return options.unresolvedTitle;
  }
}

export function highlightVariableSegments(text: string, maps: HighlightMaps, options: HighlightOptions = {}): HighlightSegment[] {
  const source = text ?? '';
  if (source === '') {
    return options.placeholder ? [{ text: options.placeholder, start: 0, end: 0, kind: 'placeholder' }] : [];
  }
  const out: HighlightSegment[] = [];
  let last = 0;
  for (const match of source.matchAll(TOKEN)) {
    const start = match.index ?? 0;
    const name = match[1].trim();
    if (name === '') continue;
    if (start > last) out.push({ text: source.slice(last, start), start: last, end: start });
    const kind = classifyName(name, maps);
    const end = start + match[0].length;
    out.push({ text: match[0], start, end, kind, name, title: titleOf(kind, name, maps, options) });
    last = end;
  }
  if (last < source.length) out.push({ text: source.slice(last), start: last, end: source.length });
  return out;
}

/** The token that covers a character index (a caret between two characters counts for the one after it). */
export function tokenAt(segments: readonly HighlightSegment[], index: number): HighlightSegment | null {
  for (const segment of segments) {
    if (segment.kind && segment.kind !== 'placeholder' && index >= segment.start && index < segment.end) return segment;
  }
  return null;
}

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (ch) => ESCAPES[ch]);
}

/** The highlight layer as markup, every text and attribute escaped. */
export function highlightVariablesHtml(
  text: string,
  envMaps: { values: Readonly<Record<string, string>>; types?: Readonly<Record<string, string | undefined>> },
  collectionMap: Readonly<Record<string, string>>,
  vaultKeys: ReadonlySet<string>,
  options: HighlightOptions = {},
): string {
  const maps: HighlightMaps = { env: envMaps.values, envTypes: envMaps.types, collection: collectionMap, vaultKeys };
  return highlightVariableSegments(text, maps, options)
    .map((segment) => {
      if (!segment.kind) return escapeHtml(segment.text);
      const title = segment.title !== undefined ? ` title="${escapeHtml(segment.title)}"` : '';
      const style = segment.kind === 'placeholder' ? ' style="font-style:italic"' : '';
      return `<span class="${VARIABLE_HIGHLIGHT_CLASSES[segment.kind]}"${title}${style}>${escapeHtml(segment.text)}</span>`;
    })
    .join('');
}
