// Which operation of a GraphQL document runs, and whether it is a
// subscription. A document that does not parse (a half-typed edit) is read
// token by token, so the answer holds steady while the user types.
import { Kind, Lexer, parse, Source, TokenKind } from 'graphql';

interface OperationHead {
  operation: string;
  name: string | null;
}

function operationsByParse(text: string): OperationHead[] | null {
  try {
    const document = parse(text, { noLocation: true });
    const heads: OperationHead[] = [];
    for (const definition of document.definitions) {
      if (definition.kind === Kind.OPERATION_DEFINITION) heads.push({ operation: definition.operation, name: definition.name?.value ?? null });
    }
    return heads;
  } catch {
    return null;
  }
}

const OPERATION_KEYWORDS = new Set(['query', 'mutation', 'subscription']);

/** Top-level definitions as far as the lexer gets; strings and comments are never keywords. */
function operationsByTokens(text: string): OperationHead[] {
  const heads: OperationHead[] = [];
  const lexer = new Lexer(new Source(text));
  let depth = 0;
  // Between a definition's keyword and the brace that opens its body.
  let inHead = false;
  // The operation whose name may come next, or a fragment's name to skip.
  let awaitingName: OperationHead | 'fragment' | null = null;
  try {
    for (let token = lexer.advance(); token.kind !== TokenKind.EOF; token = lexer.advance()) {
      const kind = token.kind;
      if (kind === TokenKind.BRACE_L || kind === TokenKind.PAREN_L || kind === TokenKind.BRACKET_L) {
        if (depth === 0 && kind === TokenKind.BRACE_L) {
          if (!inHead) heads.push({ operation: 'query', name: null });
          inHead = false;
        }
        depth += 1;
        awaitingName = null;
      } else if (kind === TokenKind.BRACE_R || kind === TokenKind.PAREN_R || kind === TokenKind.BRACKET_R) {
        depth = Math.max(0, depth - 1);
      } else if (depth === 0 && kind === TokenKind.NAME) {
        const word = token.value ?? '';
        if (awaitingName === 'fragment') {
          awaitingName = null;
        } else if (awaitingName) {
          // Any name right after the keyword is the operation's own, even "subscription".
          awaitingName.name = word;
          awaitingName = null;
        } else if (!inHead && OPERATION_KEYWORDS.has(word)) {
          awaitingName = { operation: word, name: null };
          heads.push(awaitingName);
          inHead = true;
        } else if (!inHead && word === 'fragment') {
          awaitingName = 'fragment';
          inHead = true;
        }
      } else {
        awaitingName = null;
      }
    }
  } catch {
    // An unterminated string or a stray character: what came before it stands.
  }
  return heads;
}

/** The operation that runs: the one named, else the only one; null when several could. */
function runningOperation(heads: OperationHead[], operationName?: string | null): OperationHead | null {
  if (operationName) {
    const named = heads.find((head) => head.name === operationName);
    if (named) return named;
  }
  return heads.length === 1 ? heads[0] : null;
}

/**
 * True when the operation that runs is a subscription: the one that
 * `operationName` names, else the only one; with several and no name, any.
 */
export function isSubscriptionQuery(text: string | null | undefined, operationName?: string | null): boolean {
  if (typeof text !== 'string' || text.trim() === '') return false;
  const heads = operationsByParse(text) ?? operationsByTokens(text);
  const running = runningOperation(heads, operationName);
  if (running) return running.operation === 'subscription';
  return heads.some((head) => head.operation === 'subscription');
}
