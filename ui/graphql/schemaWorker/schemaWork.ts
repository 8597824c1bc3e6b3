// What the schema worker does, apart from its messages: builds the schemas it
// is given, keeps the most recent few, and checks queries against them. Runs
// in the page too, where no worker can be made.
import { buildClientSchema, buildSchema, validateSchema, type GraphQLSchema, type IntrospectionQuery } from 'graphql';
import { getDiagnostics } from 'graphql-language-service';
import type { SchemaFormat, SchemaWorkReply, SchemaWorkRequest, WireDiagnostic } from './protocol';

/** Schemas the worker keeps; an older one is checked in the page instead. */
export const WORKER_SCHEMAS_KEPT = 4;

const SEVERITIES: Record<number, WireDiagnostic['severity']> = { 1: 'error', 2: 'warning', 3: 'info' };

/** Types a piece of a split answer carries. */
export const TYPES_PER_PIECE = 400;

type IntrospectionAnswer = { data?: IntrospectionQuery } | null;

export function schemaFromText(format: SchemaFormat, text: string, parsedAnswer?: IntrospectionAnswer): GraphQLSchema {
  if (format === 'sdl') return buildSchema(text);
  const parsed = parsedAnswer ?? (JSON.parse(text) as IntrospectionAnswer);
  if (!parsed || typeof parsed !== 'object' || parsed.data == null) throw new Error('Introspection response missing data');
  return buildClientSchema(parsed.data);
}

/**
 * The query's problems against the schema. A schema that is itself invalid
 * reports nothing: its faults are not the query's.
 */
export function diagnoseQuery(schema: GraphQLSchema, query: string): WireDiagnostic[] {
  if (validateSchema(schema).length > 0) return [];
  const out: WireDiagnostic[] = [];
  for (const item of getDiagnostics(query, schema)) {
    const severity = item.severity === undefined ? undefined : SEVERITIES[item.severity];
    if (!severity || !item.source) continue;
    out.push({
      startLine: item.range.start.line,
      startCharacter: item.range.start.character,
      endLine: item.range.end.line,
      endCharacter: item.range.end.character,
      severity,
      message: item.message,
    });
  }
  return out;
}

/** The answer's pieces; null for an answer without a list of types. */
function splitAnswer(parsed: { data?: { __schema?: { types?: unknown } } } | null): string[] | null {
  const root = parsed?.data?.__schema;
  if (!root || !Array.isArray(root.types)) return null;
  const pieces = [JSON.stringify({ ...parsed, data: { ...parsed.data, __schema: { ...root, types: [] } } })];
  for (let at = 0; at < root.types.length; at += TYPES_PER_PIECE) pieces.push(JSON.stringify(root.types.slice(at, at + TYPES_PER_PIECE)));
  return pieces;
}

export function createSchemaWork(kept = WORKER_SCHEMAS_KEPT): (request: SchemaWorkRequest) => SchemaWorkReply {
  const schemas = new Map<number, GraphQLSchema>();
  // A split's parsed answer, until the load that follows it.
  const splits = new Map<number, IntrospectionAnswer>();
  return (request) => {
    const id = request?.id;
    try {
      if (request.type === 'split') {
        splits.clear();
        const parsed = JSON.parse(request.text);
        const pieces = splitAnswer(parsed);
        if (!pieces) return { id, ok: false, error: 'Introspection response missing types' };
        splits.set(request.schemaId, parsed);
        return { id, ok: true, pieces };
      }
      if (request.type === 'load') {
        const split = splits.get(request.schemaId);
        splits.delete(request.schemaId);
        if (request.text === undefined && !split) return { id, ok: false, error: 'Nothing to load' };
        const schema = schemaFromText(request.format, request.text ?? '', split);
        // Validated once, here: every later check reuses the schema's record of it.
        validateSchema(schema);
        schemas.set(request.schemaId, schema);
        for (const old of schemas.keys()) {
          if (schemas.size <= kept) break;
          schemas.delete(old);
        }
        return { id, ok: true };
      }
      if (request.type === 'lint') {
        const schema = schemas.get(request.schemaId);
        if (!schema) return { id, ok: false, error: 'Schema not loaded', missing: true };
        return { id, ok: true, diagnostics: diagnoseQuery(schema, String(request.query ?? '')) };
      }
      return { id, ok: false, error: 'Unknown request' };
    } catch (error) {
      if (request?.type === 'load') schemas.delete(request.schemaId);
      return { id, ok: false, error: error instanceof Error ? error.message : String(error) };
    }
  };
}
