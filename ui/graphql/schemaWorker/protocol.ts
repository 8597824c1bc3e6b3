// Messages between the page and the schema worker. The worker builds and
// validates its own copy of each schema the page loads, under the id the page
// gave it, and checks queries against it.

export type SchemaFormat = 'introspection' | 'sdl';

/** A problem in a query, by zero-based line and character, as graphql-language-service reports it. */
export interface WireDiagnostic {
  startLine: number;
  startCharacter: number;
  endLine: number;
  endCharacter: number;
  severity: 'error' | 'warning' | 'info';
  message: string;
}

export type SchemaWorkRequest =
  /** A piece of a schema's text; its 'load' brings the last piece. */
  | { id: number; type: 'part'; schemaId: number; text: string }
  | { id: number; type: 'load'; schemaId: number; format: SchemaFormat; text: string }
  | { id: number; type: 'lint'; schemaId: number; query: string };

export type SchemaWorkReply =
  | { id: number; ok: true; diagnostics?: WireDiagnostic[] }
  | { id: number; ok: false; error: string; /** The worker holds no schema of that id (never loaded, failed or dropped). */ missing?: boolean };
