import { useMemo, useState } from 'react';
import { IconChevronDown, IconChevronRight } from '../../shell/icons';
import { firstNonBlank } from '../bodyFormat';

interface GraphQLError {
  message?: unknown;
  path?: unknown;
  locations?: Array<{ line?: unknown; column?: unknown }>;
}

/** Text bodies above this are not read for errors (a parse in the page would cost more than the banner is worth). */
export const GRAPHQL_ERRORS_MAX_TEXT = 1 << 20;

/** The `errors` of a GraphQL answer: an object body, or a small JSON text body. */
export function graphqlErrorsOf(body: unknown): GraphQLError[] {
  let value = body;
  if (typeof body === 'string') {
    if (body.length > GRAPHQL_ERRORS_MAX_TEXT || firstNonBlank(body) !== '{' || !body.includes('"errors"')) return [];
    try {
      value = JSON.parse(body);
    } catch {
      return [];
    }
  }
  if (typeof value !== 'object' || value === null) return [];
  const errors = (value as { errors?: unknown }).errors;
  return Array.isArray(errors) && errors.length > 0 ? (errors as GraphQLError[]) : [];
}

export function GraphQLErrorsBanner({ body }: { body: unknown }) {
  const errors = useMemo(() => graphqlErrorsOf(body), [body]);
  const [open, setOpen] = useState(true);
  if (errors.length === 0) return null;
  return (
    <div className="tv-resp-gql-banner" data-testid="graphql-errors-banner">
      <button type="button" className="tv-resp-gql-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? <IconChevronDown size={12} /> : <IconChevronRight size={12} />}
        GraphQL returned {errors.length} error{errors.length === 1 ? '' : 's'}
      </button>
      {open && (
        <ul className="tv-resp-gql-list">
          {errors.map((error, index) => {
            const path = Array.isArray(error?.path) ? error.path : [];
            const location = Array.isArray(error?.locations) ? error.locations[0] : undefined;
            return (
              <li key={index}>
                <div>{String(error?.message ?? '')}</div>
                {path.length > 0 && <div className="tv-resp-muted">Path: {path.join(' → ')}</div>}
                {location && (
                  <div className="tv-resp-muted">
                    Location: line {String(location.line)}, col {String(location.column)}
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
