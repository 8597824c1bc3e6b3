// The query editor's GraphQL support: cm6-graphql's language, completion and
// jump, with its checks of the query run by the schema worker a pause after
// typing, not on the page's thread at every keystroke.
import { linter, type Diagnostic } from '@codemirror/lint';
import type { Extension, Text } from '@codemirror/state';
import { completion, getSchema, graphqlLanguageSupport, jump, schemaStateField, stateExtensions } from 'cm6-graphql';
import type { WireDiagnostic } from './schemaWorker/protocol';
import { lintQuery } from './schemaWorker/schemaWorkerClient';

/** Quiet time after the last edit before the query is checked. */
export const LINT_DELAY_MS = 500;

function offsetOf(doc: Text, line: number, character: number): number {
  if (line < 0) return 0;
  if (line >= doc.lines) return doc.length;
  const at = doc.line(line + 1);
  return Math.min(at.to, at.from + Math.max(0, character));
}

/** Ranges as the editor marks them: at least one character, within the text. */
export function toEditorDiagnostics(doc: Text, found: readonly WireDiagnostic[]): Diagnostic[] {
  return found.map((item) => {
    const from = Math.min(offsetOf(doc, item.startLine, item.startCharacter), doc.length);
    let to = Math.min(Math.max(from + 1, offsetOf(doc, item.endLine, item.endCharacter - 1)), doc.length);
    if (to <= from) to = Math.min(from + 1, doc.length);
    return { from: Math.min(from, to), to, severity: item.severity, message: item.message };
  });
}

const queryLinter = linter(
  async (view) => {
    const schema = getSchema(view.state);
    if (!schema) return [];
    const doc = view.state.doc;
    return toEditorDiagnostics(doc, await lintQuery(schema, doc.toString()));
  },
  {
    delay: LINT_DELAY_MS,
    needsRefresh: (update) => update.startState.field(schemaStateField) !== update.state.field(schemaStateField),
  },
);

/** One instance per editor; new schemas go in through cm6-graphql's updateSchema. */
export function graphqlEditing(): Extension[] {
  return [graphqlLanguageSupport(), completion, jump, stateExtensions(undefined), queryLinter];
}
