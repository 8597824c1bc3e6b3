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
  /** Without text: the introspection answer of that id's split, parsed once for both sides. */
  | { id: number; type: 'load'; schemaId: number; format: SchemaFormat; text?: string }
  /** Parses an introspection answer and answers it in pieces, the page parsing a piece a turn. */
  | { id: number; type: 'split'; schemaId: number; text: string }
  | { id: number; type: 'lint'; schemaId: number; query: string };

export type SchemaWorkReply =
  | {
      id: number;
      ok: true;
      diagnostics?: WireDiagnostic[];
      /** A split's answer: the JSON of the answer with no types, then of its types, a slice a piece. */
      pieces?: string[];
    }
  | { id: number; ok: false; error: string; /** The worker holds no schema of that id (never loaded, failed or dropped). */ missing?: boolean };
