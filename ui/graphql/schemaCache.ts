// The page's GraphQL schemas, from introspection of an endpoint, from pasted
// SDL and from SDL files. One bounded map shared by every view: a schema
// fetched by one tab is found by every other tab of the same endpoint.
import { buildClientSchema, buildSchema, getIntrospectionQuery, type GraphQLSchema, type IntrospectionQuery } from 'graphql';
import { desktopAPI } from '../bridge/desktopAPI';
import { sha256 } from '../requests/sha256';
import { redactUrl } from '../requests/redaction';
import { readState } from '../requests/stateAccess';
import type { SendRequestPayload } from '../store/types';
import { sliceChannelReader, type SliceReader } from '../response/loadFullBody';
import { pause } from '../response/turn';
import { parseIntrospectionText, PARSE_IN_PIECES_FROM } from './introspectionText';
import { bodyPreview, bodyText, isArtifactReference } from './responseText';
import { buildBesideWorker } from './schemaWorker/schemaWorkerClient';

export const SCHEMA_CACHE_TTL_MS = 300_000;
export const SCHEMA_CACHE_MAX_ENTRIES = 16;
/** The source text (introspection JSON or SDL) the entries may hold together. */
export const SCHEMA_CACHE_MAX_SOURCE_CHARS = 64 * 1024 * 1024;

export type SchemaSource = 'introspection' | 'sdl-text' | 'sdl-url';

export interface SchemaCacheEntry {
  schema: GraphQLSchema;
  fetchedAt: number;
  source: SchemaSource;
  /** Length of the text the schema was built from; what the bound counts. */
  sourceChars: number;
  /** An SDL schema the user chose for an endpoint: kept until replaced, whatever its age. */
  pinned: boolean;
}

/** What the cache needs of the host. */
export interface SchemaBridge {
  sendRequest(payload: SendRequestPayload): Promise<unknown>;
  artifactReadSlice: SliceReader;
}

export interface FetchOptions {
  /** Skip the cache read; the entry is replaced only when the fetch succeeds. */
  force?: boolean;
}

export type HeaderMap = Record<string, string>;

function hexOf(bytes: Uint8Array): string {
  let out = '';
  for (const b of bytes) out += b.toString(16).padStart(2, '0');
  return out;
}

/** The first 16 hex digits of the SHA-256 of the text's UTF-8 bytes. */
export async function sdlCacheKeyHash(text: string): Promise<string> {
  const bytes = new TextEncoder().encode(text);
  try {
    const digest = await globalThis.crypto.subtle.digest('SHA-256', bytes);
    return hexOf(new Uint8Array(digest)).slice(0, 16);
  } catch {
    return hexOf(sha256(bytes)).slice(0, 16);
  }
}

function messageOf(error: unknown): string | undefined {
  if (typeof error === 'string') return error || undefined;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message || undefined;
  }
  return undefined;
}

interface HostAnswer {
  ok?: boolean;
  error?: string;
  status?: number;
  headers?: Record<string, unknown>;
  body?: unknown;
}

async function callHost(bridge: SchemaBridge, payload: SendRequestPayload, networkError: string): Promise<HostAnswer> {
  let answer: HostAnswer | null | undefined;
  try {
    answer = (await bridge.sendRequest(payload)) as HostAnswer | null | undefined;
  } catch (error) {
    throw new Error(messageOf(error) ?? networkError);
  }
  if (!answer || answer.ok === false || answer.status === 0) {
    const bodyMessage = (answer?.body as { message?: unknown } | undefined)?.message;
    const text = (typeof answer?.error === 'string' && answer.error) || (typeof bodyMessage === 'string' && bodyMessage) || networkError;
    throw new Error(text);
  }
  return answer;
}

/** The extra headers over the two defaults; a default is overridden in any spelling. */
function introspectionHeaders(extra: HeaderMap): HeaderMap {
  const headers: HeaderMap = { 'Content-Type': 'application/json', Accept: 'application/json' };
  for (const name of Object.keys(extra)) {
    for (const own of Object.keys(headers)) if (own.toLowerCase() === name.toLowerCase()) delete headers[own];
  }
  return { ...headers, ...extra };
}

/** The user's verification setting; on when no store can be read. */
function sslVerification(): boolean {
  try {
    const value = readState()?.settings?.sslVerificationEnabled;
    return value === undefined ? true : Boolean(value);
  } catch {
    return true;
  }
}

/** A named point of a schema load on the page's timeline, where profilers and the bench find it. */
export function markStep(name: string): void {
  try {
    performance.mark(`graphql-schema:${name}`);
  } catch {
    // Nowhere to mark: nothing lost.
  }
}

/** Stored bodies come through the host's bare channel of slices where it has one. */
function sliceReader(bridge: SchemaBridge, body: unknown): SliceReader {
  return (isArtifactReference(body) && sliceChannelReader(body.fullSize)) || bridge.artifactReadSlice.bind(bridge);
}

function trace(title: string, lines: Record<string, unknown>): void {
  try {
    console.groupCollapsed?.(title);
    for (const [label, value] of Object.entries(lines)) console.log(label, value);
    console.groupEnd?.();
  } catch {
    // A console that cannot group is no reason to fail.
  }
}

export class GraphQLSchemaCache {
  private entries = new Map<string, SchemaCacheEntry>();
  private listeners = new Set<(key: string) => void>();

  constructor(
    private readonly bridge: () => SchemaBridge = () => desktopAPI() as unknown as SchemaBridge,
    private readonly now: () => number = Date.now,
  ) {}

  get size(): number {
    return this.entries.size;
  }

  /** The entry's schema while fresh; a stale entry is deleted. Counts as a use. */
  getFromCache(key: string): GraphQLSchema | null {
    const entry = this.entries.get(key);
    if (!entry) return null;
    if (this.isStale(entry, this.now())) {
      this.entries.delete(key);
      return null;
    }
    this.entries.delete(key);
    this.entries.set(key, entry);
    return entry.schema;
  }

  /** The entry as stored (fresh or not), without touching its place. */
  peek(key: string): SchemaCacheEntry | undefined {
    return this.entries.get(key);
  }

  invalidate(key: string): void {
    this.entries.delete(key);
  }

  clearAll(): void {
    this.entries.clear();
  }

  /** Calls the listener with the key of every entry stored from now on. */
  subscribe(listener: (key: string) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  store(key: string, schema: GraphQLSchema, source: SchemaSource, sourceChars: number, pinned = false): void {
    const now = this.now();
    this.entries.delete(key);
    this.entries.set(key, { schema, fetchedAt: now, source, sourceChars, pinned });
    this.evict(key, now);
    for (const listener of [...this.listeners]) {
      try {
        listener(key);
      } catch (error) {
        console.error('schema cache listener failed', error);
      }
    }
  }

  private isStale(entry: SchemaCacheEntry, now: number): boolean {
    return !entry.pinned && now - entry.fetchedAt > SCHEMA_CACHE_TTL_MS;
  }

  /** Sweeps stale entries, then drops the least recently used until within bounds; `keep` stays. */
  private evict(keep: string, now: number): void {
    let chars = 0;
    for (const [key, entry] of this.entries) {
      if (key !== keep && this.isStale(entry, now)) this.entries.delete(key);
      else chars += entry.sourceChars;
    }
    for (const [key, entry] of this.entries) {
      if (this.entries.size <= SCHEMA_CACHE_MAX_ENTRIES && chars <= SCHEMA_CACHE_MAX_SOURCE_CHARS) break;
      if (key === keep) continue;
      this.entries.delete(key);
      chars -= entry.sourceChars;
    }
  }

  /** The endpoint's schema by introspection; `url` is the resolved URL, also the key. */
  async introspect(url: string, extraHeaders: HeaderMap = {}, options: FetchOptions = {}): Promise<GraphQLSchema> {
    if (!options.force) {
      const hit = this.getFromCache(url);
      if (hit) return hit;
    }
    const query = getIntrospectionQuery({
      descriptions: true,
      specifiedByUrl: false,
      directiveIsRepeatable: false,
      schemaDescription: false,
      inputValueDeprecation: false,
    });
    const headers = introspectionHeaders(extraHeaders);
    const body = JSON.stringify({ query });
    const payload: SendRequestPayload = {
      method: 'POST',
      url,
      headers,
      body,
      requestId: `introspect-${this.now()}`,
      followRedirects: true,
      maxRedirects: 5,
      sslVerificationEnabled: sslVerification(),
    };
    trace('[GraphQL Introspection] outgoing request', { url: redactUrl(url), headers: Object.keys(headers), body: body.slice(0, 200) + '…' });
    const bridge = this.bridge();
    markStep('send');
    const answer = await callHost(bridge, payload, 'Network error during introspection');
    markStep('answer');
    trace('[GraphQL Introspection] response', {
      status: answer.status,
      headers: Object.keys(answer.headers ?? {}),
      body: bodyPreview(answer.body, 500),
    });
    const status = Number(answer.status);
    if (!(status >= 200 && status < 300)) {
      throw new Error(`Introspection failed with HTTP ${answer.status}: ${bodyPreview(answer.body, 200)}`);
    }
    const text = await bodyText(answer.body, sliceReader(bridge, answer.body));
    markStep('text');
    let parsed: { data?: unknown; errors?: Array<{ message?: unknown }> } | null;
    try {
      parsed = (await parseIntrospectionText(text, pause)) as typeof parsed;
    } catch {
      throw new Error('Introspection response is not valid JSON');
    }
    if (!parsed || typeof parsed !== 'object' || parsed.data == null) {
      const first = Array.isArray(parsed?.errors) ? parsed.errors[0]?.message : undefined;
      throw new Error(typeof first === 'string' && first ? first : 'Introspection response missing data');
    }
    markStep('parsed');
    // A big schema's last piece of parse and its build would hold the page as one block.
    if (text.length >= PARSE_IN_PIECES_FROM) await pause();
    const data = parsed.data as IntrospectionQuery;
    const schema = buildBesideWorker('introspection', text, () => buildClientSchema(data));
    markStep('built');
    this.store(url, schema, 'introspection', text.length);
    markStep('stored');
    return schema;
  }

  /**
   * A schema from SDL text, built once per text. With `endpointKey` it also
   * becomes that endpoint's schema, kept until the endpoint's next load.
   */
  async fromSDL(text: string, endpointKey?: string): Promise<GraphQLSchema> {
    const key = 'sdl:' + (await sdlCacheKeyHash(text));
    let schema = this.getFromCache(key);
    if (!schema) {
      schema = buildBesideWorker('sdl', text, () => buildSchema(text));
      this.store(key, schema, 'sdl-text', text.length);
    }
    if (endpointKey) this.store(endpointKey, schema, 'sdl-text', 0, true);
    return schema;
  }

  /** A schema from an SDL file; `url` is the resolved URL, also the key. */
  async fromSDLUrl(url: string, extraHeaders: HeaderMap = {}, options: FetchOptions & { endpointKey?: string } = {}): Promise<GraphQLSchema> {
    let schema = options.force ? null : this.getFromCache(url);
    if (!schema) {
      const bridge = this.bridge();
      const answer = await callHost(
        bridge,
        { method: 'GET', url, headers: extraHeaders, requestId: `sdl-${this.now()}`, sslVerificationEnabled: sslVerification() } as SendRequestPayload,
        'Network error fetching SDL',
      );
      const text = await bodyText(answer.body, sliceReader(bridge, answer.body));
      schema = buildBesideWorker('sdl', text, () => buildSchema(text));
      this.store(url, schema, 'sdl-url', text.length);
    }
    if (options.endpointKey && options.endpointKey !== url) this.store(options.endpointKey, schema, 'sdl-url', 0, true);
    return schema;
  }
}

/** The one cache of the page. */
export const schemaCache = new GraphQLSchemaCache();
