// Reads an import's text once as JSON or YAML. Numbers a double cannot hold
// exactly come back as LosslessNumber, so examples keep every digit.
import {
  CORE_SCHEMA,
  EVENT_ID,
  NOT_RESOLVED,
  constructFromEvents,
  defineMappingTag,
  defineScalarTag,
  floatCoreTag,
  intCoreTag,
  mapTag,
  parseEvents,
  type Event as YamlEvent,
} from 'js-yaml';
import { LosslessNumber, isSafeNumber, parse as parseLossless, stringify as stringifyLossless } from 'lossless-json';

export { LosslessNumber };

// A number literal (after ":", "[" or ",") with sixteen digits, a long fraction or a
// three-digit exponent may not fit a double. Digits inside strings rarely match, and
// a match only costs the slower exact parse.
const MAYBE_UNSAFE_NUMBER = /[:[,]\s*-?(?:\d{16}|\d*\.\d{16}|\d+(?:\.\d+)?[eE][+-]?\d{3})/;

function losslessNumber(text: string): number | LosslessNumber {
  return isSafeNumber(text) ? Number(text) : new LosslessNumber(text);
}

/** The trimmed text as JSON; throws the platform's SyntaxError when it is none. */
export function parseJson(text: string): unknown {
  const trimmed = text.trim();
  if (!MAYBE_UNSAFE_NUMBER.test(trimmed)) return JSON.parse(trimmed);
  try {
    return parseLossless(trimmed, null, losslessNumber);
  } catch (error) {
    // lossless-json's own message is kept, but JSON.parse decides what counts as JSON.
    JSON.parse(trimmed);
    throw error;
  }
}

/** An integer beyond 2^53 keeps its digits, written as JSON would write them. */
function exactInteger(source: string): LosslessNumber {
  const negative = source.startsWith('-');
  const unsigned = source.replace(/^[-+]/, '');
  // BigInt reads "0x", "0o" and "0b" itself; a decimal may have leading zeros.
  const digits = BigInt(/^0[xob]/.test(unsigned) ? unsigned : unsigned.replace(/^0+(?=\d)/, '')).toString();
  return new LosslessNumber(negative && digits !== '0' ? '-' + digits : digits);
}

const JSON_NUMBER = /^-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?$/;

/** The base tag's numbers, except that `exact` may keep a literal's digits instead. */
function losslessTag(base: typeof intCoreTag, exact: (source: string, value: number | typeof NOT_RESOLVED) => LosslessNumber | null) {
  return defineScalarTag<number | LosslessNumber>(base.tagName, {
    implicit: true,
    implicitFirstChars: base.implicitFirstChars,
    checkPattern: base.checkPattern,
    identify: () => false,
    resolve: (source, isExplicit, tagName) => {
      const value = base.resolve(source, isExplicit, tagName);
      return exact(source, value) ?? value;
    },
  });
}

const losslessInt = losslessTag(intCoreTag, (source, value) =>
  value === NOT_RESOLVED || Number.isSafeInteger(value) ? null : exactInteger(source),
);
// A literal in JSON's number form keeps its digits when a double cannot hold it (1e400 too), as in JSON documents.
const losslessFloat = losslessTag(floatCoreTag, (source) =>
  JSON_NUMBER.test(source) && !isSafeNumber(source) ? new LosslessNumber(source) : null,
);

// Keys are text: a big integer key is its digits, as any other number key is.
const keyText = (key: unknown) => (key instanceof LosslessNumber ? key.toString() : key);
const importMap = defineMappingTag('tag:yaml.org,2002:map', {
  create: mapTag.create,
  addPair: (map, key, value) => mapTag.addPair(map, keyText(key), value),
  has: (map, key) => mapTag.has(map, keyText(key)),
  keys: mapTag.keys,
  get: mapTag.get,
  identify: () => false,
});

const IMPORT_SCHEMA = CORE_SCHEMA.withTags(losslessInt, losslessFloat, importMap);

/** Nodes that aliases may add to a document, counted as expanded: a "billion laughs" text stops here. */
export const YAML_ALIAS_EXPANSION_LIMIT = 1_000_000;

/**
 * Aliases resolve to shared objects, but whatever walks the value (examples,
 * JSON text) expands them, so the nodes they stand for are counted, nested
 * aliases multiplied, before anything is built.
 */
function checkAliasExpansion(events: YamlEvent[], source: string): void {
  const sizes = new Map<string, number>();
  const open: { size: number; anchor: string | null }[] = [];
  let expanded = 0;
  const anchorOf = (e: { anchorStart: number; anchorEnd: number }) =>
    e.anchorStart >= 0 ? source.slice(e.anchorStart, e.anchorEnd) : null;
  const add = (size: number) => {
    const top = open[open.length - 1];
    if (top) top.size += size;
  };
  for (const event of events) {
    switch (event.type) {
      case EVENT_ID.DOCUMENT:
        open.push({ size: 0, anchor: null });
        break;
      case EVENT_ID.SEQUENCE:
      case EVENT_ID.MAPPING:
        open.push({ size: 1, anchor: anchorOf(event) });
        break;
      case EVENT_ID.SCALAR: {
        const anchor = anchorOf(event);
        if (anchor !== null) sizes.set(anchor, 1);
        add(1);
        break;
      }
      case EVENT_ID.ALIAS: {
        const size = sizes.get(source.slice(event.anchorStart, event.anchorEnd)) ?? 1;
        expanded += size;
        if (expanded > YAML_ALIAS_EXPANSION_LIMIT) {
          throw new Error(`Aliases expand to more than ${YAML_ALIAS_EXPANSION_LIMIT.toLocaleString('en-US')} nodes`);
        }
        add(size);
        break;
      }
      case EVENT_ID.POP: {
        const done = open.pop();
        if (done?.anchor != null) sizes.set(done.anchor, done.size);
        if (done) add(done.size);
        break;
      }
    }
  }
}

export function parseYamlText(text: string): unknown {
  const events = parseEvents(text, {});
  checkAliasExpansion(events, text);
  const documents = constructFromEvents(events, { source: text, schema: IMPORT_SCHEMA });
  if (documents.length > 1) throw new Error('The text holds more than one YAML document');
  return documents[0] ?? null;
}

let cached: { text: string; value: unknown } | null = null;

/** JSON, else YAML; the one value per text is kept until `forgetParsedDocument`. */
export function parseJsonOrYaml(text: string): unknown {
  if (cached && cached.text === text) return cached.value;
  let value: unknown;
  try {
    value = parseJson(text);
  } catch {
    try {
      value = parseYamlText(text);
    } catch (error) {
      console.error('YAML parsing error:', error);
      throw new Error('Failed to parse content as JSON or YAML');
    }
  }
  cached = { text, value };
  return value;
}

/** Remembers a value detection already parsed, so the importer does not parse the text again. */
export function rememberParsedDocument(text: string, value: unknown): void {
  cached = { text, value };
}

export function forgetParsedDocument(): void {
  cached = null;
}

/** JSON text of a value that may hold LosslessNumber leaves. */
export function jsonText(value: unknown, indent = 2): string {
  return stringifyLossless(value, null, indent) ?? 'null';
}

/** A scalar as row text: lossless numbers keep their digits, objects become JSON. */
export function scalarText(value: unknown): string {
  if (value === undefined || value === null) return value === null ? 'null' : '';
  if (typeof value === 'string') return value;
  if (value instanceof LosslessNumber) return value.toString();
  if (typeof value === 'object') return jsonText(value, 0);
  return String(value);
}
