// What the schema worker does, apart from its messages: builds the schemas it
// is given, keeps the most recent few, and checks queries against them. Runs
// in the page too, where no worker can be made.
import { buildClientSchema, buildSchema, validateSchema, type GraphQLSchema, type IntrospectionQuery } from 'graphql';
import { getDiagnostics } from 'graphql-language-service';
import type { SchemaFormat, SchemaWorkReply, SchemaWorkRequest, WireDiagnostic } from './protocol';

/** Schemas the worker keeps; an older one is checked in the page instead. */
export const WORKER_SCHEMAS_KEPT = 4;

const SEVERITIES: Record<number, WireDiagnostic['severity']> = { 1: 'error', 2: 'warning', 3: 'info' };

export function schemaFromText(format: SchemaFormat, text: string): GraphQLSchema {
  if (format === 'sdl') return buildSchema(text);
  const parsed = JSON.parse(text) as { data?: IntrospectionQuery } | null;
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

export function createSchemaWork(kept = WORKER_SCHEMAS_KEPT): (request: SchemaWorkRequest) => SchemaWorkReply {
  const schemas = new Map<number, GraphQLSchema>();
  // The pieces of texts whose load has not yet come, by schema id.
  const parts = new Map<number, string[]>();
  return (request) => {
    const id = request?.id;
    try {
      if (request.type === 'part') {
        const held = parts.get(request.schemaId) ?? [];
        held.push(String(request.text ?? ''));
        parts.set(request.schemaId, held);
        return { id, ok: true };
      }
      if (request.type === 'load') {
        const held = parts.get(request.schemaId) ?? [];
        parts.delete(request.schemaId);
        const schema = schemaFromText(request.format, held.length > 0 ? held.join('') + request.text : request.text);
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
