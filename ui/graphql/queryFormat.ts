// Prettify of queries and variables. graphql's printer drops comments, so a
// query that has any goes through prettier's GraphQL printer instead, loaded
// on first use.
import * as graphqlLib from 'graphql';
import { formatJsonText } from '../requests/jsonText';

export type FormatOutcome = { ok: true; text: string } | { ok: false; message: string };

function hasComments(document: { loc?: { startToken: { next: unknown; kind: string } } }, commentKind: string): boolean {
  type Token = { next: Token | null; kind: string };
  for (let token = document.loc?.startToken as Token | undefined | null; token; token = token.next) {
    if (token.kind === commentKind) return true;
  }
  return false;
}

export async function prettifyQuery(text: string): Promise<FormatOutcome> {
  const { parse, print, TokenKind } = graphqlLib;
  let document;
  try {
    document = parse(text);
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : String(error) };
  }
  if (!hasComments(document as never, TokenKind.COMMENT)) return { ok: true, text: print(document) };
  const [prettier, graphqlPlugin] = await Promise.all([import('prettier/standalone'), import('prettier/plugins/graphql')]);
  const formatted = await prettier.format(text, { parser: 'graphql', plugins: [graphqlPlugin] });
  return { ok: true, text: formatted.replace(/\n$/, '') };
}

/** Two-space JSON, numbers kept digit for digit; null when the text is not JSON. */
export function formatVariables(text: string): string | null {
  return formatJsonText(text, 2);
}
